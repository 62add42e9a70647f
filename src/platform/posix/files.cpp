#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/files.hpp"

namespace brinmoor::platform {
namespace {

std::string last_error() { return std::strerror(errno); }

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

// One write of 2 MiB or more lets Linux give the file 2 MiB pages of cache,
// and where those are scarce (a virtual machine that hands free memory back
// to its host) getting them costs ten times the copy: 300 MiB written at once
// took 0.7 s, written a megabyte at a time 0.05 s.
constexpr std::size_t largest_write = std::size_t{1} << 20;

}  // namespace

std::expected<OutputFile, std::string> OutputFile::create(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(last_error());
  return OutputFile(fd);
}

OutputFile::OutputFile(OutputFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

OutputFile::~OutputFile() {
  if (handle_ >= 0) ::close(fd_of(handle_));
}

std::expected<void, std::string> OutputFile::write(std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_of(handle_), bytes.data(), std::min(bytes.size(), largest_write));
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<void, std::string> OutputFile::sync() {
  if (::fsync(fd_of(handle_)) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<void, std::string> OutputFile::close() {
  const int fd = fd_of(std::exchange(handle_, -1));
  if (::close(fd) != 0) return std::unexpected(last_error());
  return {};
}

namespace {

// Makes a rename durable. The new content is already in place when this runs,
// so a file system that cannot sync folders is no failure.
void sync_folder_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::expected<void, std::string> write_file_durably(const std::string& path, std::string_view bytes) {
  const std::string temporary = path + ".tmp";
  auto written = write_file_synced(
      temporary, std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) written = std::unexpected(last_error());
  if (!written) {
    ::unlink(temporary.c_str());
    return written;
  }
  sync_folder_of(path);
  return {};
}

std::expected<std::string, std::string> read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const std::string cause = last_error();
      ::close(fd);
      return std::unexpected(cause);
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

std::expected<InputFile, std::string> InputFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  return InputFile(fd);
}

InputFile::InputFile(InputFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

InputFile::~InputFile() {
  if (handle_ >= 0) ::close(fd_of(handle_));
}

std::expected<void, std::string> InputFile::read_all(ByteBuffer& buffer) {
  const off_t end = ::lseek(fd_of(handle_), 0, SEEK_END);
  const off_t start = end < 0 ? -1 : ::lseek(fd_of(handle_), 0, SEEK_SET);
  // Sized from the file where it can be; a file that grows meanwhile still
  // reads to its end.
  if (end > 0 && start == 0) {
    if (auto reserved = buffer.reserve(buffer.size() + static_cast<std::size_t>(end) + 1); !reserved) {
      return reserved;
    }
  }
  for (;;) {
    if (buffer.spare().empty()) {
      if (auto grown = buffer.reserve(buffer.capacity() * 2 + 4096); !grown) return grown;
    }
    const auto room = buffer.spare();
    const ssize_t got = ::read(fd_of(handle_), room.data(), room.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (got == 0) return {};
    buffer.commit(static_cast<std::size_t>(got));
  }
}

std::expected<std::size_t, std::string> InputFile::read(std::span<unsigned char> room) {
  for (;;) {
    const ssize_t got = ::read(fd_of(handle_), room.data(), room.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

}  // namespace brinmoor::platform
