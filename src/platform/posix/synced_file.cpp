/*
 * Replaces a file's contents in place through one descriptor: truncate, write until nothing is
 * left, flush, close. A failure midway leaves the file truncated or partly written.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/synced_file.hpp"

namespace brinmoor::platform {

std::expected<void, std::string> write_file_synced(const std::filesystem::path& path,
                                                   std::span<const unsigned char> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(std::strerror(errno));
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      // The text is taken before close, which may overwrite errno.
      const std::string cause = std::strerror(errno);
      ::close(fd);
      return std::unexpected(cause);
    }
    // Drops what was accepted: if 4 of 10 bytes were written, the next call starts at byte 4 with
    // 6 left.
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  ::fsync(fd);
  if (::close(fd) != 0 && errno != EINTR) return std::unexpected(std::strerror(errno));
  return {};
}

}  // namespace brinmoor::platform
