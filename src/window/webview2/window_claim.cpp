/*
 * Keeps the manager to one window by holding a lock file open: the sharing mode, not the file's
 * existence, decides who is first, so a file left behind blocks nobody. The holder writes its
 * window handle into the file as decimal text; a launch that is refused reads it and posts a
 * registered message to that window.
 */
#include "window/webview2/window_claim.hpp"

#include <charconv>
#include <cstdint>

#include "platform/win32/system_text.hpp"

namespace brinmoor::webview2 {
namespace {

std::expected<std::wstring, std::string> lock_path(const std::string& folder) {
  auto wide = platform::win32::widen_for_call(folder);
  if (!wide) return std::unexpected(wide.error());
  // A folder that is already there counts as success. Only the last part of the path is made, so
  // its parent must exist.
  if (!CreateDirectoryW(wide->c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return std::unexpected("cannot make " + folder + ": " + platform::win32::last_error_text());
  return *wide + L"\\window.lock";
}

// The first window, from the handle its launch wrote; asked to come forward.
void ask_first_window(const std::wstring& path) {
  // Write sharing must be granted here, since the holder has the file open for writing; without it
  // this open would fail too.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  char text[32] = {};
  DWORD read = 0;
  const BOOL got = ReadFile(file, text, sizeof(text) - 1, &read, nullptr);
  CloseHandle(file);
  std::uintptr_t value = 0;
  // A new file not yet written to gives an empty range, which from_chars reports as an error, so
  // no window is asked.
  if (!got || std::from_chars(text, text + read, value).ec != std::errc()) return;
  const HWND window = reinterpret_cast<HWND>(value);
  DWORD owner = 0;
  if (!IsWindow(window) || GetWindowThreadProcessId(window, &owner) == 0) return;
  // This launch is the foreground program: it lets the first take its place.
  AllowSetForegroundWindow(owner);
  PostMessageW(window, present_window_message(), 0, 0);
}

}  // namespace

UINT present_window_message() {
  // Windows gives the same number to each process that registers this text, so both launches agree
  // on it.
  static const UINT message = RegisterWindowMessageW(L"BrinmoorManagerPresentWindow");
  return message;
}

std::expected<std::unique_ptr<WindowClaim>, std::string> WindowClaim::claim(const std::string& folder) {
  auto path = lock_path(folder);
  if (!path) return std::unexpected(path.error());
  // Others may read the handle but not open it for writing while it is held.
  const HANDLE file = CreateFileW(path->c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) return std::unique_ptr<WindowClaim>(new WindowClaim(file));
  // A sharing violation means another launch holds the file; other errors are real failures.
  if (GetLastError() != ERROR_SHARING_VIOLATION)
    return std::unexpected("cannot open window.lock: " + platform::win32::last_error_text());
  ask_first_window(*path);
  return nullptr;
}

WindowClaim::~WindowClaim() { CloseHandle(file_); }

std::expected<void, std::string> WindowClaim::announce(HWND window) {
  char text[32];
  // Handle 0x1A2B becomes the four characters 6699, without a terminating zero.
  const auto end = std::to_chars(text, text + sizeof(text), reinterpret_cast<std::uintptr_t>(window)).ptr;
  const auto length = static_cast<DWORD>(end - text);
  DWORD written = 0;
  // Cuts the file to nothing first, so a shorter number leaves no digits of an older one behind.
  if (SetFilePointer(file_, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !SetEndOfFile(file_) ||
      !WriteFile(file_, text, length, &written, nullptr) || written != length || !FlushFileBuffers(file_))
    return std::unexpected("cannot write window.lock: " + platform::win32::last_error_text());
  return {};
}

}  // namespace brinmoor::webview2
