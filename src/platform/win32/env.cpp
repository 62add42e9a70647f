#include <string>

#include "platform/platform.hpp"
#include "platform/win32/system_text.hpp"

namespace brinmoor::platform {

std::optional<std::string> env(std::string_view name) {
  const auto wide_name = win32::widen(name);
  if (!wide_name) return std::nullopt;
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length =
        ::GetEnvironmentVariableW(wide_name->c_str(), value.data(), static_cast<DWORD>(value.size()));
    // Zero is both "unset" and "empty"; either way there is no value to use.
    if (length == 0) return std::nullopt;
    if (length < value.size()) {
      value.resize(length);
      return win32::narrow(value);
    }
    value.resize(length);  // the size asked for includes the terminating null
  }
}

char path_separator() { return '\\'; }

}  // namespace brinmoor::platform
