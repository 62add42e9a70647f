#pragma once
// The system's own text for a failure the tests cause on purpose, as the code
// under test passes it on: an errno value's text here, a Windows system error
// code's on Windows.

#include <string>
#include <system_error>

namespace brinmoor::testing {

// Windows system error codes (winerror.h) the tests meet.
inline constexpr int windows_file_not_found = 2;
inline constexpr int windows_access_denied = 5;
inline constexpr int windows_sharing_violation = 32;

inline std::string system_error_text([[maybe_unused]] std::errc here, [[maybe_unused]] int on_windows) {
#ifdef _WIN32
  return std::system_category().message(on_windows);
#else
  return std::make_error_code(here).message();
#endif
}

}  // namespace brinmoor::testing
