/*
 * Starts other programs, opens folders and files for the user, and names threads. spawn_detached
 * and open_folder both end in start, which builds one command line and launches it without
 * waiting, while open_with_default_handler leaves the choice of program to the shell. Success
 * means that the launch was accepted, and says nothing about how the program fares afterwards.
 */
#include <windows.h>
// After windows.h, which it builds on.
#include <objbase.h>
#include <shellapi.h>

#include <string>

#include "platform/platform.hpp"
#include "platform/win32/command_line.hpp"
#include "platform/win32/system_text.hpp"

namespace brinmoor::platform {
namespace {

std::expected<std::wstring, std::string> windows_folder_program(const wchar_t* name) {
  wchar_t folder[MAX_PATH + 1];
  const UINT length = ::GetWindowsDirectoryW(folder, MAX_PATH + 1);
  // When the buffer is too small, the call answers the size it needs, so a length above MAX_PATH
  // means that the buffer holds no usable path.
  if (length == 0 || length > MAX_PATH) return std::unexpected(win32::last_error_text());
  return std::wstring(folder, length) + L'\\' + name;
}

std::expected<void, std::string> start(const std::wstring& program, const std::vector<std::string>& args) {
  auto command_line = win32::command_line(program, args);
  if (!command_line) return std::unexpected(command_line.error());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // With no separate program name, Windows takes the program from the start of the command line.
  // CreateProcessW may write into that text, so it must be a buffer that can be changed.
  if (!::CreateProcessW(nullptr, command_line->data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        nullptr, nullptr, &startup, &started)) {
    return std::unexpected(win32::last_error_text());
  }
  // Nothing waits for the program; the handles are not needed.
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
  return {};
}

}  // namespace

std::expected<void, std::string> spawn_detached(const std::string& program,
                                                const std::vector<std::string>& args) {
  auto wide_program = win32::widen_for_call(program);
  if (!wide_program) return std::unexpected(wide_program.error());
  return start(*wide_program, args);
}

std::expected<void, std::string> open_folder(const std::string& path) {
  // The full path keeps Windows from searching other folders for a program of that name.
  auto explorer = windows_folder_program(L"explorer.exe");
  if (!explorer) return std::unexpected(explorer.error());
  return start(*explorer, {path});
}

std::expected<void, std::string> open_with_default_handler(const std::string& target) {
  auto wide_target = win32::widen_for_call(target);
  if (!wide_target) return std::unexpected(wide_target.error());
  // The shell may hand the request to COM objects; it asks for COM on the
  // calling thread.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW request{};
  request.cbSize = sizeof request;
  // SEE_MASK_NOASYNC makes the call finish its work before it returns, which matters because COM
  // is released right after. SEE_MASK_FLAG_NO_UI keeps the shell from showing its own error box,
  // as the error goes to the caller.
  request.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  request.lpFile = wide_target->c_str();
  request.nShow = SW_SHOWNORMAL;
  const bool opened = ::ShellExecuteExW(&request);
  // Read before CoUninitialize, which may change it.
  const DWORD error = ::GetLastError();
  // Each successful CoInitializeEx needs its counterpart, also when COM was already set up on this
  // thread. It fails if the thread uses another COM mode, and then there is nothing to undo.
  if (SUCCEEDED(com)) ::CoUninitialize();
  if (!opened) return std::unexpected(win32::error_text(error));
  return {};
}

void set_os_thread_name(const std::string& name) {
  using DescribeFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  // Present from Windows 10 version 1607 on.
  static const auto describe = [] {
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    return kernel == nullptr ? nullptr
                             : reinterpret_cast<DescribeFunction>(reinterpret_cast<void (*)()>(
                                   ::GetProcAddress(kernel, "SetThreadDescription")));
  }();
  if (describe == nullptr) return;
  // A name that can't be converted leaves the thread as it was.
  if (const auto wide = win32::widen(name)) describe(::GetCurrentThread(), wide->c_str());
}

}  // namespace brinmoor::platform
