/*
 * Turns a time into UTC text by splitting it into zero-padded strings, which the public functions
 * join with different separators. Times in whole seconds are widened to milliseconds and take the
 * same path.
 */
#include "lib/utc_time.hpp"

namespace brinmoor {
namespace {

std::string padded(long long value, std::size_t width) {
  std::string text = std::to_string(value);
  // Pads but never cuts: 7 at width 2 gives "07", while 12345 at width 4 stays whole.
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

struct Parts {
  std::string year, month, day, hours, minutes, seconds, milliseconds;
};

Parts parts_of(std::chrono::sys_time<std::chrono::milliseconds> time) {
  using namespace std::chrono;
  // Rounding down rather than towards zero keeps the time of day non-negative before 1970: -1
  // second becomes day -1 at 23:59:59.
  const auto day = floor<days>(time);
  const year_month_day date(day);
  const hh_mm_ss clock(time - day);
  return {padded(static_cast<int>(date.year()), 4),     padded(static_cast<unsigned>(date.month()), 2),
          padded(static_cast<unsigned>(date.day()), 2), padded(clock.hours().count(), 2),
          padded(clock.minutes().count(), 2),           padded(clock.seconds().count(), 2),
          padded(clock.subseconds().count(), 3)};
}

Parts parts_of(std::int64_t seconds_since_1970) {
  return parts_of(std::chrono::sys_seconds{std::chrono::seconds{seconds_since_1970}});
}

}  // namespace

std::string utc_text(std::int64_t seconds_since_1970) {
  const Parts p = parts_of(seconds_since_1970);
  return p.year + "-" + p.month + "-" + p.day + " " + p.hours + ":" + p.minutes + ":" + p.seconds;
}

std::string utc_compact_text(std::int64_t seconds_since_1970) {
  const Parts p = parts_of(seconds_since_1970);
  return p.year + p.month + p.day + "-" + p.hours + p.minutes + p.seconds;
}

std::string utc_iso_text(std::chrono::sys_time<std::chrono::milliseconds> time) {
  const Parts p = parts_of(time);
  return p.year + "-" + p.month + "-" + p.day + "T" + p.hours + ":" + p.minutes + ":" + p.seconds + "." +
         p.milliseconds + "Z";
}

}  // namespace brinmoor
