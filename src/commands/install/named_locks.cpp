#include "commands/install/named_locks.hpp"

#include <system_error>
#include <utility>

namespace brinmoor::install {

NamedLocks::Held::Held(Held&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      name_(std::move(other.name_)),
      across_processes_(std::move(other.across_processes_)) {
  other.across_processes_.reset();
}

NamedLocks::Held::~Held() {
  if (owner_ == nullptr) return;
  across_processes_.reset();
  owner_->release(name_);
}

// Threads wait here rather than on the file lock alone, so they stay ordered
// on systems whose file locks belong to the whole process.
std::expected<NamedLocks::Held, std::string> NamedLocks::acquire(const std::string& name,
                                                                 const std::filesystem::path& lock_file) {
  {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return !held_.contains(name); });
    held_.insert(name);
  }
  Held held(*this, name);
  std::error_code error;
  std::filesystem::create_directories(lock_file.parent_path(), error);
  if (error) return std::unexpected(error.message());
  auto locked = platform::FileLock::acquire(lock_file);
  if (!locked) return std::unexpected(locked.error());
  held.across_processes_.emplace(std::move(*locked));
  return held;
}

void NamedLocks::release(const std::string& name) {
  {
    std::lock_guard lock(mutex_);
    held_.erase(name);
  }
  released_.notify_all();
}

}  // namespace brinmoor::install
