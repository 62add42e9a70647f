/*
 * Reads the response headers that decide whether a broken download can go on. read_line() gathers
 * the values line by line, if_range() picks a validator from them for the next request, and
 * parse_content_range() takes apart the range a resumed response claims to hold.
 */
#include "commands/http/resume_headers.hpp"

#include <algorithm>
#include <charconv>

namespace brinmoor::http {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits: "12x" stops before the end, while "-1" and a value above 64
  // bits give an error.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

void ResumeHeaders::read_line(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view name = line.substr(0, colon);
  // Only the first colon splits the line, so the colons in the time of a Last-Modified value stay
  // in it.
  const std::string_view value = trimmed(line.substr(colon + 1));
  if (same_ignoring_case(name, "accept-ranges")) {
    accepts_byte_ranges = same_ignoring_case(value, "bytes");
  } else if (same_ignoring_case(name, "etag")) {
    etag = value;
  } else if (same_ignoring_case(name, "last-modified")) {
    last_modified = value;
  } else if (same_ignoring_case(name, "content-range")) {
    content_range = value;
  }
}

std::optional<std::string> ResumeHeaders::if_range() const {
  if (!accepts_byte_ranges) return std::nullopt;
  // A weak ETag ("W/...") may stay the same while bytes change.
  if (etag.starts_with('"') && etag.size() >= 2 && etag.ends_with('"')) return etag;
  // Reached with a weak, unquoted or missing ETag; the date is then the only validator left.
  if (!last_modified.empty()) return last_modified;
  return std::nullopt;
}

std::optional<ContentRange> parse_content_range(std::string_view value) {
  constexpr std::string_view unit = "bytes ";
  if (!value.starts_with(unit)) return std::nullopt;
  value.remove_prefix(unit.size());
  const std::size_t dash = value.find('-');
  const std::size_t slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
  // For "bytes 500-999/1200" the three numbers are 500, 999 and 1200.
  const auto first = number(value.substr(0, dash));
  const auto last = number(value.substr(dash + 1, slash - dash - 1));
  const std::string_view complete_text = value.substr(slash + 1);
  const auto complete = complete_text == "*" ? std::nullopt : number(complete_text);
  // An absent complete length is accepted only when it was written as "*"; "0-9/abc" also leaves
  // it empty, but is refused.
  if (!first || !last || *last < *first || (complete_text != "*" && !complete)) return std::nullopt;
  // Positions count from 0, so the last one must stay below the complete length: 0-999/1000
  // passes, 0-1000/1000 does not.
  if (complete && *last >= *complete) return std::nullopt;
  return ContentRange{*first, *last, complete};
}

}  // namespace brinmoor::http
