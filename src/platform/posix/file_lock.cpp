#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brinmoor::platform {

// flock locks belong to the open file description, so two opens of the same
// file, in one process or in two, exclude each other; the system drops the
// lock when its holder ends, however it ends.
std::expected<std::optional<FileLock>, std::string> FileLock::take(const std::filesystem::path& path,
                                                                   bool wait) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  const int operation = LOCK_EX | (wait ? 0 : LOCK_NB);
  int locked = ::flock(fd, operation);
  while (locked != 0 && errno == EINTR) locked = ::flock(fd, operation);
  if (locked != 0) {
    const int cause = errno;
    ::close(fd);
    if (cause == EWOULDBLOCK) return std::nullopt;
    return std::unexpected(std::string(std::strerror(cause)));
  }
  return FileLock(fd);
}

FileLock::~FileLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace brinmoor::platform
