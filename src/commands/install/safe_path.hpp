#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace brinmoor::install {

// The archive entry name as a path relative to the extraction folder, or
// nothing when it could land outside: a NUL anywhere, a leading separator,
// a drive or device prefix, or a ".." that climbs above the top at any point;
// nothing too when a name in it is one Windows would not store as that name
// (`is_name_windows_holds`), on every system alike. Slash and backslash both
// separate. A safe name comes back exactly as stored.
std::optional<std::string> safe_relative_path(std::string_view name);

}  // namespace brinmoor::install
