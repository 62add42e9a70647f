/*
 * Turns bytes, base64 text and clock times into the strings the service stores and sends. The
 * functions share no state, and each builds its result from its arguments or the clock alone.
 * Failure shows in the result: base64_decode gives nothing for bad input, and http_date an empty
 * string.
 */
#include "text.hpp"

#include <chrono>
#include <ctime>

namespace vendor {

std::string hex_lower(const unsigned char* bytes, std::size_t count) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string hex;
  hex.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0x0f];
  }
  return hex;
}

std::optional<std::string> base64_decode(std::string_view text) {
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  // Padding counts as zero bits while decoding and is cut off at the end. "TWE=" has one padding
  // character: its values 19, 22, 4 and 0 make the bytes 'M', 'a' and 0, and the resize leaves
  // "Ma". A '=' anywhere earlier is not in the alphabet and is refused.
  const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  std::string bytes;
  std::uint32_t group = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::uint32_t value = 0;
    if (at < text.size() - padding) {
      const auto found = kAlphabet.find(text[at]);
      if (found == std::string_view::npos) return std::nullopt;
      value = static_cast<std::uint32_t>(found);
    }
    group = (group << 6) | value;
    if (at % 4 == 3) {
      bytes += static_cast<char>(group >> 16);
      bytes += static_cast<char>((group >> 8) & 0xff);
      bytes += static_cast<char>(group & 0xff);
      group = 0;
    }
  }
  bytes.resize(bytes.size() - padding);
  return bytes;
}

std::string utc_timestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char buffer[32];
  const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &parts);
  std::string stamp(buffer, length);
  stamp += '.';
  // strftime has no fractions of a second, so the three digits are added by hand, with leading
  // zeros: 7 ms gives ".007".
  stamp += static_cast<char>('0' + millis / 100);
  stamp += static_cast<char>('0' + millis / 10 % 10);
  stamp += static_cast<char>('0' + millis % 10);
  stamp += 'Z';
  return stamp;
}

std::string http_date(const std::filesystem::path& path) {
  std::error_code error;
  const auto written = std::filesystem::last_write_time(path, error);
  if (error) return {};
  // The file clock may count from another epoch, so its time is converted to system time first.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char buffer[40];
  // The C locale's names are the ones HTTP dates use.
  return {buffer, std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &parts)};
}

}  // namespace vendor
