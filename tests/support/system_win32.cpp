/*
 * Gives the tests environment access, memory figures, child processes and held files on Windows.
 * Text given as UTF-8 passes through wide() on its way into the environment or a program name, and
 * run_process joins environment_block() with a quoted command line. The holding fixtures keep file
 * handles open with narrow share modes, so other opens fail until the destructors close them.
 * Apart from set_env, which reports nothing, system calls that a result depends on mostly end in
 * an exception with the system's error text.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/paths.hpp"
#include "platform/win32/command_line.hpp"
#include "platform/win32/system_text.hpp"
#include "support/system.hpp"
#include "support/test_support.hpp"

namespace brinmoor::testing {
namespace {

// UTF-8 to UTF-16, where the three-byte form of a surrogate (ED A0 80 to
// ED BF BF, which UTF-8 forbids) stands for that one UTF-16 unit: so a test
// can give the environment a value that is not text to Windows either.
std::wstring wide(const std::string& text) {
  std::wstring result;
  std::size_t start = 0;
  // Has no end condition because the pass with at == text.size() converts the remaining text and
  // returns. Ordinary stretches are converted whole, between one surrogate and the next.
  for (std::size_t at = 0;; ++at) {
    // The second byte decides: ED 9F BF is the ordinary character U+D7FF, while from ED A0 on the
    // bytes encode a surrogate.
    const bool surrogate = at + 2 < text.size() && static_cast<unsigned char>(text[at]) == 0xED &&
                           static_cast<unsigned char>(text[at + 1]) >= 0xA0;
    if (!surrogate && at < text.size()) continue;
    auto converted = platform::win32::widen(std::string_view(text).substr(start, at - start));
    if (!converted) throw std::invalid_argument("not valid UTF-8: " + text);
    result += *converted;
    if (!surrogate) return result;
    // Puts the payload bits of the last two bytes under 0xD000. For ED A0 80 that is 0xD000 |
    // (0x20 << 6) | 0 = 0xD800.
    result += static_cast<wchar_t>(0xD000 | ((text[at + 1] & 0x3F) << 6) | (text[at + 2] & 0x3F));
    start = at + 3;
    // With the loop's own increment this moves past all three bytes, to the new start.
    at += 2;
  }
}

// Variable names are compared without regard to case.
struct NameOrder {
  // Makes "Path" and "PATH" the same key, so a change replaces the inherited variable instead of
  // adding a second one, and gives the order in which the block is written.
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](wchar_t x, wchar_t y) {
      return std::towupper(x) < std::towupper(y);
    });
  }
};

// This process's environment with `changes` applied, as a sorted block.
std::wstring environment_block(const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::wstring, std::wstring, NameOrder> merged;
  wchar_t* current = ::GetEnvironmentStringsW();
  // The block is a run of NUL-terminated strings closed by an empty one, so each step skips the
  // text and its NUL.
  for (const wchar_t* entry = current; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    const std::wstring text = entry;
    // Names may start with "=" (the per-drive current folders).
    const auto equals = text.find(L'=', 1);
    // For "=C:=C:\dir" the search from index 1 gives the name "=C:" and the value "C:\dir".
    if (equals != std::wstring::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  ::FreeEnvironmentStringsW(current);
  for (const auto& [name, value] : changes) {
    if (value) {
      merged[wide(name)] = wide(*value);
    } else {
      merged.erase(wide(name));
    }
  }
  std::wstring block;
  for (const auto& [name, value] : merged) block += name + L'=' + value + L'\0';
  // Each entry already ends in a NUL; this further one marks the end of the block.
  block += L'\0';
  return block;
}

}  // namespace

void set_env(const std::string& name, const std::optional<std::string>& value) {
  ::SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr);
}

std::optional<std::string> get_env(const std::string& name) {
  const std::wstring wide_name = wide(name);
  ::SetLastError(ERROR_SUCCESS);
  const DWORD needed = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  // Zero alone does not prove that the variable is missing, so the error code decides. It was
  // cleared before the call so that an older error cannot be taken for this one.
  if (needed == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  // The size asked for counts the closing NUL, the length returned by the second call does not:
  // "abc" needs 4 and returns 3, and resize() cuts the rest.
  std::wstring value(needed, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
  value.resize(length);
  return platform::win32::narrow(value);
}

// The test prefix's shell-folder setting for LocalAppData is this variable
// (scripts/test-windows sets both), so each test program and the programs it
// starts have a folder of their own: the setting itself belongs to the whole
// account, which test programs running side by side share.
constexpr const char* local_app_data_variable = "BRINMOOR_TEST_LOCAL_APP_DATA";
constexpr const wchar_t* shell_folders_key =
    LR"(Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders)";

std::optional<std::string> local_app_data_setting() {
  wchar_t setting[64] = {};
  DWORD size = sizeof setting;
  // RRF_NOEXPAND returns the text with its percent signs, so it can be compared with the
  // variable's name itself. A value of another type, or one too long for the buffer, makes the
  // call fail and counts as not matching.
  const bool names_variable =
      ::RegGetValueW(HKEY_CURRENT_USER, shell_folders_key, L"Local AppData",
                     RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, setting, &size) == ERROR_SUCCESS &&
      platform::win32::narrow(setting) == "%" + std::string(local_app_data_variable) + "%";
  auto folder = get_env(local_app_data_variable);
  // Throws where a missing setting might be expected as nullopt, so here the result always holds a
  // folder.
  if (!names_variable || !folder) {
    throw std::runtime_error(std::string("LocalAppData is not moved by ") + local_app_data_variable +
                             ": run the tests through scripts/test-windows");
  }
  return folder;
}

// Changes the variable for this process and the programs it starts later; the registry value that
// names it is left alone.
void set_local_app_data_setting(const std::optional<std::string>& folder) {
  set_env(local_app_data_variable, folder);
}

// Wine's own system library exports its version; Windows' does not.
bool under_wine() {
  // ntdll.dll is loaded in every process, and GetModuleHandleW takes no reference, so there is
  // nothing to free.
  const HMODULE system_library = ::GetModuleHandleW(L"ntdll.dll");
  return system_library != nullptr && ::GetProcAddress(system_library, "wine_get_version") != nullptr;
}

std::filesystem::path this_program() {
  std::wstring path(32768, L'\0');
  // Goes in as the buffer's capacity and comes back as the path's length without the NUL.
  DWORD size = static_cast<DWORD>(path.size());
  if (!::QueryFullProcessImageNameW(::GetCurrentProcess(), 0, path.data(), &size)) {
    throw std::runtime_error("QueryFullProcessImageNameW failed: " + platform::win32::last_error_text());
  }
  path.resize(size);
  return path;
}

namespace {

PROCESS_MEMORY_COUNTERS memory_counters() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) {
    throw std::runtime_error("GetProcessMemoryInfo failed: " + platform::win32::last_error_text());
  }
  return counters;
}

}  // namespace

std::uint64_t peak_memory_bytes() { return memory_counters().PeakWorkingSetSize; }

std::uint64_t resident_memory_bytes() { return memory_counters().WorkingSetSize; }

ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::optional<std::string>>& env,
                          StandardOutput output) {
  // TRUE makes both pipe ends inheritable. The read end loses that again right after, since only
  // the write end is meant for the child.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inheritable, 0)) throw std::runtime_error("pipe failed");
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  // Closed before the child starts, so its writes meet a pipe without a reader. The null handle
  // then skips the reading and the later closing.
  if (output == StandardOutput::unread) {
    ::CloseHandle(read_end);
    read_end = nullptr;
  }

  // The child's standard error is this process's, so its complaints show.
  HANDLE error_copy = nullptr;
  ::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_ERROR_HANDLE), ::GetCurrentProcess(),
                    &error_copy, 0, TRUE, DUPLICATE_SAME_ACCESS);

  // Only these are inherited, so that programs started at the same time by
  // other threads do not keep the pipe open.
  SIZE_T attribute_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_size);
  // The first call, made without a list, only reports the size needed. The storage has to live
  // until the list is deleted, after CreateProcessW.
  std::vector<unsigned char> attribute_storage(attribute_size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
  ::InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_size);
  // Handles in this list must themselves be inheritable: write_end is by its security attributes,
  // error_copy by the TRUE given to DuplicateHandle. The list refers to this array, so it must
  // stay alive until the process is created. Without an error handle the count is 1, which leaves
  // the null entry out.
  HANDLE inherited[] = {write_end, error_copy};
  ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                              (error_copy == nullptr ? 1 : 2) * sizeof(HANDLE), nullptr, nullptr);

  STARTUPINFOEXW startup{};
  // The size of the extended structure, as EXTENDED_STARTUPINFO_PRESENT requires.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nullptr;
  startup.StartupInfo.hStdOutput = write_end;
  startup.StartupInfo.hStdError = error_copy;
  startup.lpAttributeList = attributes;

  auto command_line =
      platform::win32::command_line(wide(argv.at(0)), std::vector<std::string>(argv.begin() + 1, argv.end()));
  if (!command_line) throw std::invalid_argument(command_line.error());
  std::wstring block = environment_block(env);
  PROCESS_INFORMATION started{};
  // With no application name given, the program is taken from the command line, which must be a
  // writable buffer because CreateProcessW may modify it. Inheritance has to be TRUE even though
  // the attribute list narrows it down.
  const bool ok = ::CreateProcessW(nullptr, command_line->data(), nullptr, nullptr, TRUE,
                                   CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, block.data(),
                                   nullptr, &startup.StartupInfo, &started);
  ::DeleteProcThreadAttributeList(attributes);
  ::CloseHandle(write_end);
  if (error_copy != nullptr) ::CloseHandle(error_copy);
  if (!ok) {
    if (read_end != nullptr) ::CloseHandle(read_end);
    throw std::runtime_error("cannot start " + argv.at(0) + ": " + platform::win32::last_error_text());
  }
  ::CloseHandle(started.hThread);
  ProcessResult result;
  if (read_end != nullptr) {
    char buffer[4096];
    DWORD got = 0;
    // Ends when the last write end closes, which makes ReadFile fail; this process closed its own
    // above. The output is drained before the wait, as a child blocked on a full pipe would never
    // exit.
    while (::ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0)
      result.output.append(buffer, got);
    ::CloseHandle(read_end);
  }
  ::WaitForSingleObject(started.hProcess, INFINITE);
  DWORD exit_code = 0;
  ::GetExitCodeProcess(started.hProcess, &exit_code);
  ::CloseHandle(started.hProcess);
  // A crash code turns negative here: 0xC0000005 becomes -1073741819.
  result.exit_code = static_cast<int>(exit_code);
  return result;
}

}  // namespace brinmoor::testing

namespace brinmoor::testing {

// Windows has no small disk to mount: tests that need one skip.
SmallDisk::SmallDisk(const std::filesystem::path& folder, const std::string&) : folder_(folder) {}

SmallDisk::~SmallDisk() = default;

HeldFolder::HeldFolder(const std::filesystem::path& folder) : folder_(folder) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    // Sharing only reads lets others read the file, but refuses opening it to write, delete or
    // rename while the handle is open.
    const HANDLE handle = ::CreateFileW(entry.path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      throw std::runtime_error("cannot hold " + platform::path_text(entry.path()) + ": " +
                               platform::win32::last_error_text());
    }
    handles_.push_back(reinterpret_cast<std::intptr_t>(handle));
  }
}

HeldFolder::~HeldFolder() {
  for (const auto handle : handles_) ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

// A folder without regular files, even in its subfolders, gives no handles and so does not count
// as held.
bool HeldFolder::held() const { return !handles_.empty(); }

UnreadableFile::UnreadableFile(const std::filesystem::path& path) : path_(path) {
  // Created first, since OPEN_EXISTING below needs the file to be there.
  write_file(path, "held");
  // Share mode 0 refuses every further open, even for reading, with the sharing violation whose
  // text error_text() returns.
  const HANDLE handle =
      ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot hold " + platform::path_text(path) + ": " +
                             platform::win32::last_error_text());
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
}

UnreadableFile::~UnreadableFile() {
  ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  // The handle is closed before this point, because the file could not be removed while it was
  // open without delete sharing.
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

std::string UnreadableFile::error_text() { return std::system_category().message(ERROR_SHARING_VIOLATION); }

}  // namespace brinmoor::testing
