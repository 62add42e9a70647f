#pragma once
#include <cstdint>
#include <string>

namespace brinmoor::diagnostics {

// "2026-12-17 23:59:01" for a time in seconds since 1970-01-01 UTC.
std::string utc_text(std::int64_t seconds_since_1970);

// "20261217-235901", for file names.
std::string utc_compact_text(std::int64_t seconds_since_1970);

}  // namespace brinmoor::diagnostics
