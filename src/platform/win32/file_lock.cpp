#include "platform/file_lock.hpp"

#include <windows.h>

#include "platform/win32/extended_path.hpp"
#include "platform/win32/system_text.hpp"

namespace brinmoor::platform {

// A byte-range lock on the whole file through its handle: a second handle,
// in this process or another, is refused or waits; the system drops the
// lock when its holder ends, however it ends.
std::expected<std::optional<FileLock>, std::string> FileLock::take(const std::filesystem::path& path,
                                                                   bool wait) {
  const HANDLE file = ::CreateFileW(win32::extended_path(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(win32::last_error_text());
  OVERLAPPED whole_file{};
  const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (!::LockFileEx(file, flags, 0, MAXDWORD, MAXDWORD, &whole_file)) {
    const DWORD cause = ::GetLastError();
    ::CloseHandle(file);
    if (cause == ERROR_LOCK_VIOLATION) return std::nullopt;
    return std::unexpected(win32::error_text(cause));
  }
  return FileLock(reinterpret_cast<std::intptr_t>(file));
}

FileLock::~FileLock() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace brinmoor::platform
