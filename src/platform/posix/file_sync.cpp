/*
 * Replaces a file's content so that a failure on the way leaves the old file in place. The new
 * bytes go to a temporary file and are synced, a rename puts that file over the target, and the
 * folder is synced last. Renaming before the sync could leave an incomplete file under the real
 * name after a power loss.
 */
#include "platform/file_sync.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace brinmoor::platform {
namespace {

std::string fault_text(int fault) { return std::system_category().message(fault); }

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fault_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, std::string> write_synced(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(fault_text(errno));
  auto written = write_all(fd, bytes);
  // Each step keeps the first error, and the descriptor is closed in every case.
  if (written && ::fsync(fd) != 0) written = std::unexpected(fault_text(errno));
  if (::close(fd) != 0 && written) written = std::unexpected(fault_text(errno));
  return written;
}

// "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
std::string folder_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the rename itself durable. The new content is already in place when
// this runs, so a file system that cannot sync folders is no failure.
void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::expected<void, std::string> write_file_durably(const std::string& path, std::string_view bytes) {
  // It lies beside the target because rename cannot cross file systems.
  const std::string temporary = path + ".tmp";
  auto written = write_synced(temporary, bytes);
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
    // The cause is read before unlink() can overwrite errno.
    written = std::unexpected(fault_text(errno));
  }
  if (!written) {
    ::unlink(temporary.c_str());
    return written;
  }
  sync_folder(folder_of(path));
  return {};
}

}  // namespace brinmoor::platform
