/*
 * Brings files and folders to disk through fsync, or merely starts the writing without reporting a
 * result.
 */
#include "platform/disk_sync.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brinmoor::platform {
namespace {

std::expected<void, std::string> flush(const std::filesystem::path& path, int flags, bool folder) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  const int synced = ::fsync(fd);
  // Kept before close(), which may overwrite errno.
  const int cause = errno;
  ::close(fd);
  // EINVAL or ENOTSUP from a folder means its file system cannot sync folders and counts as
  // success; for a file it is an error.
  if (synced != 0 && (!folder || (cause != EINVAL && cause != ENOTSUP))) {
    return std::unexpected(std::string(std::strerror(cause)));
  }
  return {};
}

}  // namespace

// Length 0 reaches to the end of the file. This gives no durability by itself.
void start_flush_to_disk(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  ::close(fd);
}

std::expected<void, std::string> flush_file_to_disk(const std::filesystem::path& path) {
  return flush(path, O_RDONLY, false);
}

std::expected<void, std::string> flush_folder_to_disk(const std::filesystem::path& path) {
  return flush(path, O_RDONLY | O_DIRECTORY, true);
}

}  // namespace brinmoor::platform
