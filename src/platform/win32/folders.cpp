#include <windows.h>
// After windows.h, which it builds on.
#include <shlobj.h>

#include <string>

#include "platform/platform.hpp"
#include "platform/win32/system_text.hpp"

namespace brinmoor::platform {
namespace {

std::string without_trailing_separator(std::string path) {
  // "C:\" keeps its separator: without it, it names the current folder of C:.
  while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

}  // namespace

std::expected<std::string, std::string> local_app_data_dir() {
  wchar_t* folder = nullptr;
  // Not verified: the folder may not exist yet, and the log creates what it needs below it.
  const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DONT_VERIFY, nullptr, &folder);
  if (FAILED(result)) {
    ::CoTaskMemFree(folder);
    return std::unexpected("the LocalAppData folder is unknown: " +
                           win32::error_text(static_cast<DWORD>(result)));
  }
  auto text = win32::narrow(folder);
  ::CoTaskMemFree(folder);
  if (!text) return std::unexpected(std::string("the LocalAppData folder is not valid Unicode"));
  return without_trailing_separator(std::move(*text));
}

// The temporary folder of this account. GetTempPath2W (newer systems) gives
// processes running as SYSTEM a folder of their own; elsewhere both answer
// from TMP, TEMP or USERPROFILE.
std::expected<std::string, std::string> temp_dir() {
  using TempPathFunction = DWORD(WINAPI*)(DWORD, LPWSTR);
  static const auto get_temp_path = [] {
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const auto newer = kernel == nullptr ? nullptr
                                         : reinterpret_cast<TempPathFunction>(reinterpret_cast<void (*)()>(
                                               ::GetProcAddress(kernel, "GetTempPath2W")));
    return newer != nullptr ? newer : &::GetTempPathW;
  }();
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = get_temp_path(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) {
    return std::unexpected("the temporary folder is unknown: " + win32::last_error_text());
  }
  auto text = win32::narrow(std::wstring_view(buffer, length));
  if (!text) return std::unexpected(std::string("the temporary folder is not valid Unicode"));
  return without_trailing_separator(std::move(*text));
}

std::expected<std::string, std::string> current_exe_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::unexpected(win32::last_error_text());
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(buffer.size() * 2);  // truncated
  }
  auto text = win32::narrow(buffer);
  if (!text) return std::unexpected(std::string("the program path is not valid Unicode"));
  return std::move(*text);
}

}  // namespace brinmoor::platform
