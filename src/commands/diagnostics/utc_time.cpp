/*
 * Formats a count of seconds since 1970 as UTC text, in a readable form and a compact one, both
 * built from the same zero-padded parts.
 */
#include "commands/diagnostics/utc_time.hpp"

#include <chrono>

namespace brinmoor::diagnostics {
namespace {

// `width` is a minimum: 7 at width 2 gives "07", and a longer number is not cut.
std::string padded(long long value, std::size_t width) {
  std::string text = std::to_string(value);
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

struct Parts {
  std::string year, month, day, hours, minutes, seconds;
};

Parts parts_of(std::int64_t seconds_since_1970) {
  using namespace std::chrono;
  const sys_seconds time{seconds{seconds_since_1970}};
  // Rounds down rather than towards zero, so times before 1970 work too: -1 falls on 1969-12-31,
  // leaving 86,399 seconds, or 23:59:59.
  const auto day = floor<days>(time);
  const year_month_day date(day);
  const hh_mm_ss clock(time - day);
  return {padded(static_cast<int>(date.year()), 4),     padded(static_cast<unsigned>(date.month()), 2),
          padded(static_cast<unsigned>(date.day()), 2), padded(clock.hours().count(), 2),
          padded(clock.minutes().count(), 2),           padded(clock.seconds().count(), 2)};
}

}  // namespace

std::string utc_text(std::int64_t seconds_since_1970) {
  const Parts p = parts_of(seconds_since_1970);
  return p.year + "-" + p.month + "-" + p.day + " " + p.hours + ":" + p.minutes + ":" + p.seconds;
}

// Fixed-width parts from year to second make names sort by time as plain text.
std::string utc_compact_text(std::int64_t seconds_since_1970) {
  const Parts p = parts_of(seconds_since_1970);
  return p.year + p.month + p.day + "-" + p.hours + p.minutes + p.seconds;
}

}  // namespace brinmoor::diagnostics
