#pragma once
// Files written by appending: the log file, and the crash path's writes, which
// may run inside a signal handler and so take no locks and allocate nothing.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace brinmoor::platform {

// An open file as the operating system knows it.
using FileHandle = std::intptr_t;
inline constexpr FileHandle no_file = -1;

// A file opened for appending, created when missing. Other programs may read,
// write or delete it while it is open; every write lands at its current end.
class AppendFile {
 public:
  static std::expected<AppendFile, std::string> open(const std::string& path);

  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();

  std::expected<std::uint64_t, std::string> size() const;
  std::expected<void, std::string> append(std::string_view text);
  FileHandle handle() const noexcept { return handle_; }

 private:
  explicit AppendFile(FileHandle handle) : handle_(handle) {}
  FileHandle handle_ = no_file;
};

FileHandle standard_output() noexcept;
FileHandle standard_error() noexcept;

// Writes all of `text` to standard output or standard error. A reader that
// has gone away makes the write fail; it never ends the process.
bool write_to_stream(FileHandle stream, std::string_view text) noexcept;

// The rest is async-signal-safe.

// Writes all of `text`, repeating interrupted and short writes.
bool write_all(FileHandle file, std::string_view text) noexcept;

// Creates the folder `path` and its missing parents; failures are ignored.
void create_folders(const char* path) noexcept;

// Opens `path` for appending (creating it), writes `text` in one write and
// closes it again; failures are ignored.
void append_to_file(const char* path, std::string_view text) noexcept;

}  // namespace brinmoor::platform
