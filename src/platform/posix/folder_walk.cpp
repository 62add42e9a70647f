/*
 * Lists a folder, classifies its entries, reads their size, time and identity, and deletes them.
 * Except for file_size and the folder opened in list_folder, the calls look at a path with lstat,
 * so a symbolic link is described as itself and not as its target. The kind found by list_folder
 * or entry_kind is what remove_entry needs to pick the right system call. Failures travel through
 * the caller's error code, and functions that call error.clear() first leave no stale value
 * behind.
 */
#include "platform/folder_walk.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brinmoor::platform {
namespace {

namespace fs = std::filesystem;

std::error_code last_error() { return {errno, std::generic_category()}; }

EntryKind kind_of(mode_t mode) {
  if (S_ISLNK(mode)) return EntryKind::link;
  if (S_ISDIR(mode)) return EntryKind::folder;
  if (S_ISREG(mode)) return EntryKind::file;
  return EntryKind::other;
}

// readdir's type byte uses DT_ constants, not mode bits, so it needs its own mapping. DT_UNKNOWN
// would end up as `other` here, which is why list_folder handles it beforehand.
EntryKind kind_of(unsigned char type) {
  switch (type) {
    case DT_LNK:
      return EntryKind::link;
    case DT_DIR:
      return EntryKind::folder;
    case DT_REG:
      return EntryKind::file;
    default:
      return EntryKind::other;
  }
}

}  // namespace

EntryKind entry_kind(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0) return kind_of(status.st_mode);
  // ENOTDIR means a parent in the path is not a folder, so nothing can exist there. Other
  // failures, such as a denied lookup, leave existence open and give `other`.
  return errno == ENOENT || errno == ENOTDIR ? EntryKind::none : EntryKind::other;
}

std::vector<FolderEntry> list_folder(const fs::path& folder, std::error_code& error) {
  error.clear();
  std::vector<FolderEntry> entries;
  DIR* stream = ::opendir(folder.c_str());
  if (stream == nullptr) {
    error = last_error();
    return entries;
  }
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. On
    // failure the entries gathered so far are still returned, along with the error.
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      if (errno != 0) error = last_error();
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    fs::path path = folder / name;
    // Some file systems do not report a type with the name; only then is the extra lstat spent.
    const EntryKind kind = entry->d_type == DT_UNKNOWN ? entry_kind(path) : kind_of(entry->d_type);
    entries.push_back({std::move(path), kind});
  }
  ::closedir(stream);
  return entries;
}

// Unlike the lstat calls around it, this follows a link to its target; on failure the result is
// the largest uint64 value, not zero.
std::uint64_t file_size(const fs::path& path, std::error_code& error) { return fs::file_size(path, error); }

std::int64_t modified_time(const fs::path& path, std::error_code& error) {
  error.clear();
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    error = last_error();
    return 0;
  }
  return status.st_mtime;
}

// Device and inode together identify a folder however its path is spelled; an inode number alone
// can repeat on another device. A failure gives {0, 0} with `error` set.
std::pair<std::uint64_t, std::uint64_t> folder_identity(const fs::path& folder, std::error_code& error) {
  error.clear();
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0) {
    error = last_error();
    return {};
  }
  return {status.st_dev, status.st_ino};
}

void remove_entry(const fs::path& path, EntryKind kind, std::error_code& error) {
  error.clear();
  const auto remove = [&] {
    return kind == EntryKind::folder ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
  };
  if (remove() == 0) return;
  if (errno == EACCES || errno == EPERM) {
    // A folder closed to writing keeps its entries until its owner opens it.
    open_up_folder(path.parent_path());
    if (remove() == 0) return;
  }
  // errno comes from the latest removal attempt, since a retry overwrites what open_up_folder
  // left. An entry that is already gone counts as removed.
  if (errno != ENOENT) error = last_error();
}

// The owner's full rights added to the folder.
void open_up_folder(const fs::path& folder) {
  struct stat status {};
  // The S_ISDIR test on an lstat result matters because chmod follows links: without it, a link
  // here would change its target's mode.
  if (::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    ::chmod(folder.c_str(), status.st_mode | S_IRWXU);
  }
}

}  // namespace brinmoor::platform
