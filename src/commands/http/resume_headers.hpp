#pragma once
// What a response head says about asking for the rest of its body later.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brinmoor::http {

// The headers of one response head that resuming depends on.
struct ResumeHeaders {
  bool accepts_byte_ranges = false;  // Accept-Ranges: bytes
  std::string etag;
  std::string last_modified;
  std::string content_range;

  // Takes in one header line of the head; other lines are ignored.
  void read_line(std::string_view line);

  // The If-Range value that asks for the rest of this very content: the
  // strong ETag, else the Last-Modified date. Nothing when the server offers
  // no byte ranges or no validator, and the body cannot be resumed.
  std::optional<std::string> if_range() const;
};

// "bytes FIRST-LAST/COMPLETE" ("*" for an unknown complete length).
struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::optional<std::uint64_t> complete;
};

std::optional<ContentRange> parse_content_range(std::string_view value);

}  // namespace brinmoor::http
