#include "platform/volumes.hpp"

#include <windows.h>

#include "platform/win32/system_text.hpp"

namespace brinmoor::platform {
namespace {

bool is_sharing_error(DWORD code) { return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION; }

// A loaded plug-in binary cannot be opened for writing while it is mapped,
// whatever sharing the opener offers.
bool file_in_use(const std::filesystem::path& file) {
  const HANDLE handle =
      ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    ::CloseHandle(handle);
    return false;
  }
  return is_sharing_error(::GetLastError());
}

// Whether another handle on the file was opened without delete sharing, as a
// program that loaded it holds it.
bool file_held_against_delete(const std::filesystem::path& file) {
  const HANDLE handle =
      ::CreateFileW(file.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    ::CloseHandle(handle);
    return false;
  }
  return is_sharing_error(::GetLastError());
}

// Windows refuses to rename a folder while a file inside it is open; Wine
// renames it anyway. The files are asked first, so the folder of a loaded
// plug-in stays where it is on both.
bool folder_holds_a_held_file(const std::filesystem::path& folder) {
  std::error_code walk_error;
  if (!std::filesystem::is_directory(folder, walk_error)) return false;
  for (std::filesystem::recursive_directory_iterator entries(folder, walk_error), end;
       !walk_error && entries != end; entries.increment(walk_error)) {
    std::error_code kind_error;
    if (entries->is_regular_file(kind_error) && file_held_against_delete(entries->path())) return true;
  }
  return false;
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
  if (folder_holds_a_held_file(from)) {
    error.assign(ERROR_SHARING_VIOLATION, std::system_category());
    return;
  }
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    error.assign(static_cast<int>(::GetLastError()), std::system_category());
  }
}

// A folder held open itself refuses with a sharing violation; one with a
// file open inside refuses with "access denied", as a read-only folder
// does, so then the files are asked one by one.
bool held_by_another_program(const std::filesystem::path& path, const std::error_code& error) {
  if (error.category() != std::system_category()) return false;
  const auto code = static_cast<DWORD>(error.value());
  if (is_sharing_error(code)) return true;
  if (code != ERROR_ACCESS_DENIED) return false;
  std::error_code walk_error;
  if (!std::filesystem::is_directory(path, walk_error)) return file_in_use(path);
  for (std::filesystem::recursive_directory_iterator entries(path, walk_error), end;
       !walk_error && entries != end; entries.increment(walk_error)) {
    std::error_code kind_error;
    if (entries->is_regular_file(kind_error) && file_in_use(entries->path())) return true;
  }
  return false;
}

}  // namespace brinmoor::platform
