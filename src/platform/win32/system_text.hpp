#pragma once
// Text as the Windows API takes it (UTF-16) and as the rest of the program
// keeps it (UTF-8), and the system's error messages.

#include <windows.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brinmoor::platform::win32 {

// UTF-8 to UTF-16; invalid UTF-8 gives nothing.
std::optional<std::wstring> widen(std::string_view text);

// UTF-16 to UTF-8; unpaired surrogates give nothing.
std::optional<std::string> narrow(std::wstring_view text);

// The system's message for an error code, in UTF-8, without the line end.
std::string error_text(DWORD code);

// The message for GetLastError().
std::string last_error_text();

// `text` as UTF-16 for a call, with the failure as an error text.
std::expected<std::wstring, std::string> widen_for_call(std::string_view text);

}  // namespace brinmoor::platform::win32
