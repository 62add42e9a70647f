#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_copy.hpp"

namespace brinmoor::platform {
namespace {

std::string last_error() { return std::strerror(errno); }

// The rest of `in` appended to `out` through a buffer, for file systems the
// kernel cannot copy between by itself.
std::expected<void, std::string> copy_through_buffer(int in, int out) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got == 0) return {};
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t written = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (written < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(last_error());
      }
      done += written;
    }
  }
}

// The whole of `in` from its current position on, copied by the kernel; a
// short copy is continued, so the call that fails names the cause.
std::expected<void, std::string> copy_content(int in, int out) {
  constexpr std::size_t most_per_call = std::size_t{1} << 30;
  bool copied_any = false;
  for (;;) {
    const ssize_t sent = ::sendfile(out, in, nullptr, most_per_call);
    if (sent == 0) return {};
    if (sent > 0) {
      copied_any = true;
      continue;
    }
    if (errno == EINTR) continue;
    if (!copied_any && (errno == EINVAL || errno == ENOSYS)) return copy_through_buffer(in, out);
    return std::unexpected(last_error());
  }
}

}  // namespace

std::expected<void, std::string> copy_file(const std::filesystem::path& from,
                                           const std::filesystem::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return std::unexpected(last_error());
  struct stat source {};
  if (::fstat(in, &source) != 0) {
    const std::string cause = last_error();
    ::close(in);
    return std::unexpected(cause);
  }
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IWUSR);
  if (out < 0) {
    const std::string cause = last_error();
    ::close(in);
    return std::unexpected(cause);
  }
  // The source's permissions exactly, whatever the umask or an earlier file had.
  std::expected<void, std::string> copied;
  if (::fchmod(out, source.st_mode & 07777) != 0) copied = std::unexpected(last_error());
  if (copied) copied = copy_content(in, out);
  ::close(in);
  // Some file systems report a failed write only when the file is closed.
  if (::close(out) != 0 && copied) copied = std::unexpected(last_error());
  return copied;
}

// `linkat` without flags takes a symbolic link at `from` as itself, never as
// what it leads to.
std::expected<void, std::string> link_file(const std::filesystem::path& from,
                                           const std::filesystem::path& to) {
  if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) return std::unexpected(last_error());
  return {};
}

}  // namespace brinmoor::platform
