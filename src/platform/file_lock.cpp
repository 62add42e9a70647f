#include "platform/file_lock.hpp"

#include <utility>

namespace brinmoor::platform {

std::expected<FileLock, std::string> FileLock::acquire(const std::filesystem::path& path) {
  auto held = take(path, true);
  if (!held) return std::unexpected(held.error());
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): a take that waits holds the lock or fails
  return std::move(**held);
}

std::expected<std::optional<FileLock>, std::string> FileLock::try_acquire(const std::filesystem::path& path) {
  return take(path, false);
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

}  // namespace brinmoor::platform
