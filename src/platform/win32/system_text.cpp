/*
 * Converts text between UTF-8 and UTF-16 and turns system error codes into readable messages. Both
 * conversions call the system twice, first to measure and then to fill a string of exactly that
 * size. The error texts pass through `narrow`, so they come out as UTF-8 as well.
 */
#include "platform/win32/system_text.hpp"

#include <climits>

namespace brinmoor::platform::win32 {

std::optional<std::wstring> widen(std::string_view text) {
  // The system call treats a length of zero as an error, so empty text is answered before it.
  if (text.empty()) return std::wstring();
  // The length parameter is an int; a larger size would not survive the cast below.
  if (text.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(text.size());
  // With no output buffer the call returns the number of UTF-16 units needed. The explicit length
  // keeps a terminator out of the count: a euro sign, three bytes in UTF-8, gives 1. Invalid input
  // gives 0.
  const int needed = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (needed <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), needed);
  return wide;
}

std::optional<std::string> narrow(std::wstring_view text) {
  if (text.empty()) return std::string();
  if (text.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(text.size());
  const int needed =
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::nullopt;
  std::string utf8(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, utf8.data(), needed, nullptr,
                        nullptr);
  return utf8;
}

std::string error_text(DWORD code) {
  wchar_t* message = nullptr;
  // The system allocates the buffer and stores its address in `message`, hence the cast and the
  // LocalFree below. Inserts such as %1 are left as they are, since no arguments are passed for
  // them.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::optional<std::string> text;
  if (length > 0) text = narrow(std::wstring_view(message, length));
  ::LocalFree(message);
  if (!text || text->empty()) return "system error " + std::to_string(code);
  // "Access is denied.\r\n" becomes "Access is denied", which fits into a longer sentence.
  while (!text->empty() &&
         (text->back() == '\n' || text->back() == '\r' || text->back() == ' ' || text->back() == '.')) {
    text->pop_back();
  }
  return *text;
}

// Call this straight after the failing call, because another system call in between may replace
// the thread's error code.
std::string last_error_text() { return error_text(::GetLastError()); }

std::expected<std::wstring, std::string> widen_for_call(std::string_view text) {
  auto wide = widen(text);
  if (!wide) return std::unexpected(std::string("not valid UTF-8"));
  return std::move(*wide);
}

}  // namespace brinmoor::platform::win32
