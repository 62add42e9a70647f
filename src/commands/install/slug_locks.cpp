/*
 * Gives one holder at a time the turn on a slug: first among the threads of this process, through
 * a set guarded by a mutex, then among processes, through a lock file. Held gives both back when
 * it is destroyed.
 */
#include "commands/install/slug_locks.hpp"

#include <system_error>
#include <utility>

#include "commands/install/cache_paths.hpp"

namespace brinmoor::install {

SlugLocks::Held::Held(Held&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      slug_(std::move(other.slug_)),
      across_processes_(std::move(other.across_processes_)) {
  other.across_processes_.reset();
}

SlugLocks::Held::~Held() {
  if (owner_ == nullptr) return;
  // The file lock goes first, so a thread woken by release does not find the file still locked by
  // this one.
  across_processes_.reset();
  owner_->release(slug_);
}

// Threads wait here rather than on the file lock alone, so they stay ordered
// on systems whose file locks belong to the whole process.
std::expected<SlugLocks::Held, std::string> SlugLocks::acquire(const std::string& slug) {
  {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return !held_.contains(slug); });
    held_.insert(slug);
  }
  // Made before the steps that can fail, so that its destructor releases the slug on every early
  // return below.
  Held held(*this, slug);
  auto file = plugin_lock_file(slug);
  if (!file) return std::unexpected("failed to lock plug-in cache: " + file.error());
  std::error_code error;
  std::filesystem::create_directories(file->parent_path(), error);
  if (error) return std::unexpected("failed to lock plug-in cache: " + error.message());
  auto locked = platform::FileLock::acquire(*file);
  if (!locked) return std::unexpected("failed to lock plug-in cache: " + locked.error());
  held.across_processes_.emplace(std::move(*locked));
  return held;
}

void SlugLocks::release(const std::string& slug) {
  {
    std::lock_guard lock(mutex_);
    held_.erase(slug);
  }
  released_.notify_all();
}

}  // namespace brinmoor::install
