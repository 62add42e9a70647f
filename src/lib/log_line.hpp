#pragma once
// Pieces of the log line, written into any text that has append(string_view):
// a std::string, or a FixedText on the fatal-signal path.

#include <charconv>
#include <chrono>
#include <string_view>

#include "lib/log.hpp"

namespace brinmoor::log {

constexpr std::string_view level_text(Level level) {
  switch (level) {
    case Level::error:
      return "ERROR";
    case Level::warn:
      return "WARN";
    case Level::info:
      return "INFO";
    case Level::debug:
      return "DEBUG";
    case Level::trace:
      return "TRACE";
  }
  return "INFO";
}

// `value` in decimal, with leading zeros up to `width` digits.
template <class Text>
void append_decimal(Text& out, unsigned long long value, std::size_t width = 1) {
  char digits[24];
  auto* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const auto length = static_cast<std::size_t>(end - digits);
  for (std::size_t padding = length; padding < width; ++padding) out.append("0");
  out.append(std::string_view(digits, length));
}

// `text` with its control characters (C0 and DEL) written as escapes: "\n",
// "\r" and "\t" by name, the others as "\xHH". A message then never ends its
// line early, so no text that reaches the log can start a line of its own.
template <class Text>
void append_escaped(Text& out, std::string_view text) {
  std::size_t plain_from = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte != 0x7F) continue;
    out.append(text.substr(plain_from, at - plain_from));
    plain_from = at + 1;
    if (byte == '\n') {
      out.append("\\n");
    } else if (byte == '\r') {
      out.append("\\r");
    } else if (byte == '\t') {
      out.append("\\t");
    } else {
      constexpr std::string_view digits = "0123456789abcdef";
      const char escape[] = {'\\', 'x', digits[byte >> 4], digits[byte & 0xF]};
      out.append(std::string_view(escape, sizeof escape));
    }
  }
  out.append(text.substr(plain_from));
}

// "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] ", the time in UTC to the second.
template <class Text>
void append_record_head(Text& out, std::chrono::system_clock::time_point time, std::string_view target,
                        Level level) {
  using namespace std::chrono;
  const auto second = floor<seconds>(time);
  const auto day = floor<days>(second);
  const year_month_day date(day);
  const hh_mm_ss clock(second - day);
  out.append("[");
  append_decimal(out, static_cast<unsigned long long>(static_cast<int>(date.year())), 4);
  out.append("-");
  append_decimal(out, static_cast<unsigned>(date.month()), 2);
  out.append("-");
  append_decimal(out, static_cast<unsigned>(date.day()), 2);
  out.append("][");
  append_decimal(out, static_cast<unsigned long long>(clock.hours().count()), 2);
  out.append(":");
  append_decimal(out, static_cast<unsigned long long>(clock.minutes().count()), 2);
  out.append(":");
  append_decimal(out, static_cast<unsigned long long>(clock.seconds().count()), 2);
  out.append("][");
  out.append(target);
  out.append("][");
  out.append(level_text(level));
  out.append("] ");
}

}  // namespace brinmoor::log
