#include "platform/volumes.hpp"

#include <windows.h>

#include "platform/folder_walk.hpp"
#include "platform/win32/extended_path.hpp"
#include "platform/win32/held_retry.hpp"
#include "platform/win32/links.hpp"
#include "platform/win32/system_text.hpp"

namespace brinmoor::platform {
namespace {

bool is_sharing_error(DWORD code) { return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION; }

// A loaded plug-in binary cannot be opened for writing while it is mapped,
// whatever sharing the opener offers.
bool file_in_use(const std::filesystem::path& file) {
  const HANDLE handle = ::CreateFileW(win32::extended_path(file).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    ::CloseHandle(handle);
    return false;
  }
  return is_sharing_error(::GetLastError());
}

// Whether another handle on the file was opened without delete sharing, as a
// program that loaded it holds it.
bool file_held_against_delete(const std::filesystem::path& file) {
  const HANDLE handle = ::CreateFileW(win32::extended_path(file).c_str(), DELETE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    ::CloseHandle(handle);
    return false;
  }
  return is_sharing_error(::GetLastError());
}

// Whether a file under `folder` (never through a link) is held as `held` says.
bool folder_holds(const std::filesystem::path& folder, bool (*held)(const std::filesystem::path&)) {
  if (entry_kind(folder) != EntryKind::folder) return false;
  bool found = false;
  walk_tree(folder, {.before = [&](const FolderEntry& entry) {
              found = entry.kind == EntryKind::file && held(entry.path);
              return found ? Visit::stop : Visit::go_on;
            }});
  return found;
}

}  // namespace

std::expected<VolumeSpace, std::string> volume_space(const std::filesystem::path& folder) {
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) {
    return std::unexpected(win32::last_error_text());
  }
  std::wstring volume(folder.native().size() + 2, L'\0');
  if (!::GetVolumePathNameW(folder.c_str(), volume.data(), static_cast<DWORD>(volume.size()))) {
    return std::unexpected(win32::last_error_text());
  }
  volume.resize(volume.find(L'\0'));
  return VolumeSpace{std::filesystem::path(volume), available.QuadPart};
}

void rename_path(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) {
  error.clear();
  // Windows refuses to rename a folder while a file inside it is open; Wine
  // renames it anyway. The files are asked first, so the folder of a loaded
  // plug-in stays where it is on both.
  if (entry_kind(from) == EntryKind::link && win32::system_follows_link(from)) {
    error = followed_link_error();
    return;
  }
  const DWORD cause = win32::retry_while_held([&]() -> DWORD {
    if (folder_holds(from, file_held_against_delete)) return ERROR_SHARING_VIOLATION;
    if (::MoveFileExW(win32::extended_path(from).c_str(), win32::extended_path(to).c_str(),
                      MOVEFILE_REPLACE_EXISTING)) {
      return ERROR_SUCCESS;
    }
    return ::GetLastError();
  });
  if (cause != ERROR_SUCCESS) error.assign(static_cast<int>(cause), std::system_category());
}

// A folder held open itself refuses with a sharing violation; one with a
// file open inside refuses with "access denied", as a read-only folder
// does, so then the files are asked one by one.
bool held_by_another_program(const std::filesystem::path& path, const std::error_code& error) {
  if (error.category() != std::system_category()) return false;
  const auto code = static_cast<DWORD>(error.value());
  if (is_sharing_error(code)) return true;
  if (code != ERROR_ACCESS_DENIED) return false;
  if (entry_kind(path) == EntryKind::file) return file_in_use(path);
  return folder_holds(path, file_in_use);
}

}  // namespace brinmoor::platform
