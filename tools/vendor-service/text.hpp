#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vendor {

namespace text_detail {

inline void append(std::string& out, std::string_view part) { out += part; }
inline void append(std::string& out, char part) { out += part; }
template <std::integral Number>
requires(!std::same_as<Number, char> && !std::same_as<Number, bool>) void append(std::string& out,
                                                                                 Number part) {
  out += std::to_string(part);
}

}  // namespace text_detail

// Joins text and whole numbers into one string.
template <typename... Parts>
std::string concat(const Parts&... parts) {
  std::string out;
  (text_detail::append(out, parts), ...);
  return out;
}

// Lower-case hexadecimal digits of the bytes.
std::string hex_lower(const unsigned char* bytes, std::size_t count);

// The bytes that standard base64 text (with padding) stands for; nothing
// when the text is not base64.
std::optional<std::string> base64_decode(std::string_view text);

// The time now in UTC as ISO 8601 with milliseconds, e.g. 2024-05-01T12:00:00.123Z.
std::string utc_timestamp();

// When the file at `path` was last written, as an HTTP date
// ("Sun, 06 Nov 1994 08:49:37 GMT"); empty when that cannot be read.
std::string http_date(const std::filesystem::path& path);

}  // namespace vendor
