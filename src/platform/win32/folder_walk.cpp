/*
 * Lists folders, tells what kind of entry a path names, reads sizes, times and identities, and
 * removes entries. A link is treated as an entry of its own and not as what it leads to, so a
 * caller that goes by the kinds from list_folder or entry_kind doesn't walk or delete through one.
 * Functions with an error parameter clear it first and set it on failure, so their results count
 * only while it is clear. Removal goes through retry_while_held, because other programs may hold
 * an entry for a moment.
 */
#include "platform/folder_walk.hpp"

#include <windows.h>

#include "platform/win32/extended_path.hpp"
#include "platform/win32/held_retry.hpp"
#include "platform/win32/links.hpp"

namespace brinmoor::platform {
namespace {

namespace fs = std::filesystem;

std::error_code error_of(DWORD code) { return {static_cast<int>(code), std::system_category()}; }

bool is_missing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// The link test comes first because a link to a folder carries the folder attribute too, and would
// otherwise be walked like a real folder.
EntryKind kind_of(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::folder;
  return EntryKind::file;
}

void clear_read_only_mark(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
}

// A handle on the entry itself, a link included, for reading its attributes.
HANDLE open_itself(const std::wstring& path) {
  // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS, and
  // FILE_FLAG_OPEN_REPARSE_POINT stops it from following a link.
  return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

EntryKind entry_kind(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(win32::extended_path(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return kind_of(attributes);
  // An entry that is there but can't be looked at, for example for lack of access, is other and
  // not none, so callers don't take it for absent.
  return is_missing(::GetLastError()) ? EntryKind::none : EntryKind::other;
}

std::vector<FolderEntry> list_folder(const fs::path& folder, std::error_code& error) {
  error.clear();
  std::vector<FolderEntry> entries;
  WIN32_FIND_DATAW found;
  // FindExInfoBasic leaves out the short 8.3 names, which nothing here reads, and the large fetch
  // asks for more entries per query.
  const HANDLE search = ::FindFirstFileExW((win32::extended_path(folder) + L"\\*").c_str(), FindExInfoBasic,
                                           &found, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    // Only an empty drive root has not even "." to list.
    if (::GetLastError() != ERROR_FILE_NOT_FOUND) error = error_of(::GetLastError());
    return entries;
  }
  // Entries are built on the path as the caller gave it, not on its extended form. The separator
  // is added only where missing, so "C:\" gives "C:\a".
  std::wstring prefix = folder.native();
  if (!prefix.ends_with(L'\\') && !prefix.ends_with(L'/')) prefix += L'\\';
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    entries.push_back({fs::path(prefix + found.cFileName), kind_of(found.dwFileAttributes)});
  } while (::FindNextFileW(search, &found));
  // The loop ends both at the last entry and on a failure, and the last error tells them apart.
  // After a failure the entries found so far are still returned.
  if (::GetLastError() != ERROR_NO_MORE_FILES) error = error_of(::GetLastError());
  ::FindClose(search);
  return entries;
}

std::uint64_t file_size(const fs::path& path, std::error_code& error) {
  error.clear();
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(win32::extended_path(path).c_str(), GetFileExInfoStandard, &data)) {
    error = error_of(::GetLastError());
    return 0;
  }
  // Windows gives the size in two 32-bit halves: high 1 and low 5 make 4294967301 bytes.
  return std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
}

std::int64_t modified_time(const fs::path& path, std::error_code& error) {
  error.clear();
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(win32::extended_path(path).c_str(), GetFileExInfoStandard, &data)) {
    error = error_of(::GetLastError());
    return 0;
  }
  // A FILETIME counts 100-nanosecond steps from 1601-01-01.
  constexpr std::int64_t steps_per_second = 10'000'000;
  constexpr std::int64_t seconds_from_1601_to_1970 = 11'644'473'600;
  const auto steps = static_cast<std::int64_t>(std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32 |
                                               data.ftLastWriteTime.dwLowDateTime);
  // For example, 116444736010000000 steps are 11644473601 seconds from 1601, which gives 1, one
  // second into 1970.
  return steps / steps_per_second - seconds_from_1601_to_1970;
}

// The volume serial number and the file index together tell whether two paths lead to the same
// folder. Given a link, this answers for the link itself. On failure both are 0 and mean nothing
// without the error.
std::pair<std::uint64_t, std::uint64_t> folder_identity(const fs::path& folder, std::error_code& error) {
  error.clear();
  const HANDLE handle = open_itself(win32::extended_path(folder));
  if (handle == INVALID_HANDLE_VALUE) {
    error = error_of(::GetLastError());
    return {};
  }
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = ::GetFileInformationByHandle(handle, &information);
  if (!known) error = error_of(::GetLastError());
  ::CloseHandle(handle);
  return {information.dwVolumeSerialNumber,
          std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow};
}

bool win32::system_follows_link(const fs::path& link) {
  const HANDLE handle = open_itself(win32::extended_path(link));
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = ::GetFileInformationByHandle(handle, &information);
  ::CloseHandle(handle);
  // A link opened as itself still shows the reparse attribute. If it is gone, the handle is on the
  // target, so the system followed the link.
  return known && (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// A link to a folder is removed as a folder is: the link goes, what it
// leads to stays.
void remove_entry(const fs::path& path, EntryKind kind, std::error_code& error) {
  error.clear();
  // Checked before anything is touched, since on such a system the removal would hit the target.
  if (kind == EntryKind::link && win32::system_follows_link(path)) {
    error = followed_link_error();
    return;
  }
  const std::wstring name = win32::extended_path(path);
  const bool as_folder =
      kind == EntryKind::folder ||
      (kind == EntryKind::link && (::GetFileAttributesW(name.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0);
  const auto remove = [&] {
    return as_folder ? ::RemoveDirectoryW(name.c_str()) : ::DeleteFileW(name.c_str());
  };
  // A read-only mark also makes a removal fail with a denied access, so the mark is cleared and
  // the removal tried once more before the error counts as one worth waiting for.
  const DWORD cause = win32::retry_while_held([&]() -> DWORD {
    if (remove()) return ERROR_SUCCESS;
    if (::GetLastError() != ERROR_ACCESS_DENIED) return ::GetLastError();
    clear_read_only_mark(name);
    return remove() ? ERROR_SUCCESS : ::GetLastError();
  });
  // An entry that is already gone counts as removed.
  if (cause != ERROR_SUCCESS && !is_missing(cause)) error = error_of(cause);
}

// Windows lists and empties a folder whatever its read-only mark says.
void open_up_folder(const fs::path&) {}

}  // namespace brinmoor::platform
