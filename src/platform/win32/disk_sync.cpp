#include "platform/disk_sync.hpp"

#include <windows.h>

#include "platform/win32/extended_path.hpp"
#include "platform/win32/system_text.hpp"

namespace brinmoor::platform {

// Windows has no write-ahead hint for a closed file.
void start_flush_to_disk(const std::filesystem::path&) {}

// FlushFileBuffers needs a handle with write access.
std::expected<void, std::string> flush_file_to_disk(const std::filesystem::path& path) {
  const HANDLE file = ::CreateFileW(win32::extended_path(path).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(win32::last_error_text());
  const bool flushed = ::FlushFileBuffers(file) != 0;
  const DWORD cause = ::GetLastError();
  ::CloseHandle(file);
  if (!flushed) return std::unexpected(win32::error_text(cause));
  return {};
}

// NTFS journals folder entries itself; there is no folder flush to ask for.
std::expected<void, std::string> flush_folder_to_disk(const std::filesystem::path&) { return {}; }

}  // namespace brinmoor::platform
