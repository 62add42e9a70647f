#pragma once
// Times as texts, in UTC.

#include <chrono>
#include <cstdint>
#include <string>

namespace brinmoor {

// "2026-12-17 23:59:01" for a time in seconds since 1970-01-01 UTC.
std::string utc_text(std::int64_t seconds_since_1970);

// "20261217-235901", for file names.
std::string utc_compact_text(std::int64_t seconds_since_1970);

// "2026-01-31T12:00:00.000Z", as the interface writes `installed_at`.
std::string utc_iso_text(std::chrono::sys_time<std::chrono::milliseconds> time);

}  // namespace brinmoor
