/*
 * Appends text to files and streams through plain descriptors. An AppendFile owns one descriptor;
 * its append(), write_to_stream() and append_to_file() all hand their text to write_all(), which
 * leaves the cause of a failure in errno for the caller to read at once. create_folders() and
 * append_to_file() work without allocating and report no failure.
 */
#include "platform/append_file.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <system_error>

namespace brinmoor::platform {
namespace {

// The log and the crash file say what the user did and where things live:
// readable by this account only.
constexpr mode_t private_file_mode = 0600;
// O_APPEND puts each write at the end the file has at that moment, even when another descriptor
// has added to it; O_CLOEXEC keeps the descriptor out of programs started later.
constexpr int append_flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;

int descriptor(FileHandle file) { return static_cast<int>(file); }

std::string last_error() { return std::error_code(errno, std::generic_category()).message(); }

}  // namespace

std::expected<AppendFile, std::string> AppendFile::open(const std::string& path) {
  const int fd = ::open(path.c_str(), append_flags, private_file_mode);
  if (fd < 0) return std::unexpected(last_error());
  return AppendFile(fd);
}

// The source is left with no_file, so only one of the two destructors closes the descriptor.
AppendFile::AppendFile(AppendFile&& other) noexcept : handle_(other.handle_) { other.handle_ = no_file; }

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != no_file) ::close(descriptor(handle_));
    handle_ = other.handle_;
    other.handle_ = no_file;
  }
  return *this;
}

AppendFile::~AppendFile() {
  if (handle_ != no_file) ::close(descriptor(handle_));
}

std::expected<std::uint64_t, std::string> AppendFile::size() const {
  struct stat status {};
  if (::fstat(descriptor(handle_), &status) != 0) return std::unexpected(last_error());
  return static_cast<std::uint64_t>(status.st_size);
}

std::expected<void, std::string> AppendFile::append(std::string_view text) {
  if (!write_all(handle_, text)) return std::unexpected(last_error());
  return {};
}

// SIGPIPE stays blocked on this thread for the write, and one that the write
// raised is taken back, so that a closed pipe only fails the write. Ignoring
// SIGPIPE process-wide instead would pass on to the programs the manager starts.
bool write_to_stream(FileHandle stream, std::string_view text) noexcept {
  sigset_t pipe_signal;
  sigset_t previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  // A SIGPIPE that was already pending did not come from this write, so it is noted here and left
  // pending below.
  sigset_t pending;
  ::sigpending(&pending);
  const bool pending_before = sigismember(&pending, SIGPIPE) == 1;

  const bool written = write_all(stream, text);
  if (!written && errno == EPIPE && !pending_before) {
    // A zero timeout takes the pending signal without waiting. This has to come before the old
    // mask is restored, because unblocking would deliver the signal.
    const timespec no_wait{};
    while (::sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return written;
}

FileHandle standard_output() noexcept { return STDOUT_FILENO; }
FileHandle standard_error() noexcept { return STDERR_FILENO; }

bool write_all(FileHandle file, std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t written = ::write(descriptor(file), text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take only part of the text; the loop goes on with what is left.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void create_folders(const char* path) noexcept {
  char partial[4096];
  std::size_t length = 0;
  for (const char* at = path; *at != '\0'; ++at) {
    // One byte stays free for the terminator, so at most 4095 characters fit; a longer path ends
    // here with only the parents met so far attempted.
    if (length + 1 >= sizeof partial) return;
    // At each slash the part before it is created: "/a/b" makes "/a" here and "/a/b" after the
    // loop. The length check skips the leading slash, and a folder that exists merely makes mkdir
    // fail, which is ignored.
    if (*at == '/' && length > 0) {
      partial[length] = '\0';
      ::mkdir(partial, 0777);
    }
    partial[length++] = *at;
  }
  partial[length] = '\0';
  ::mkdir(partial, 0777);
}

void append_to_file(const char* path, std::string_view text) noexcept {
  const int fd = ::open(path, append_flags, private_file_mode);
  if (fd < 0) return;
  write_all(fd, text);
  ::close(fd);
}

}  // namespace brinmoor::platform
