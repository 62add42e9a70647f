#include "commands/install/slug_locks.hpp"

namespace brinmoor::install {

SlugLocks::Held SlugLocks::acquire(const std::string& slug) {
  std::unique_lock lock(mutex_);
  released_.wait(lock, [&] { return !held_.contains(slug); });
  held_.insert(slug);
  return Held(*this, slug);
}

void SlugLocks::release(const std::string& slug) {
  {
    std::lock_guard lock(mutex_);
    held_.erase(slug);
  }
  released_.notify_all();
}

}  // namespace brinmoor::install
