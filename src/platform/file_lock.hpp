#pragma once
// An exclusive lock held through an open file, so that separate processes
// (two windows, a window and the runner) take turns. Threads of one process
// that each take the lock wait for one another as well.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace brinmoor::platform {

class FileLock {
 public:
  // Opens `path` (created when missing) and waits until no one else holds
  // its lock.
  static std::expected<FileLock, std::string> acquire(const std::filesystem::path& path);
  // The same without waiting: nothing when someone else holds the lock.
  static std::expected<std::optional<FileLock>, std::string> try_acquire(const std::filesystem::path& path);

  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  static std::expected<std::optional<FileLock>, std::string> take(const std::filesystem::path& path,
                                                                  bool wait);
  std::intptr_t handle_;  // the system's file handle; closing it releases the lock
};

}  // namespace brinmoor::platform
