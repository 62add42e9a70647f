#pragma once
#include <condition_variable>
#include <expected>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/file_lock.hpp"

namespace brinmoor::install {

// Keeps two installs of the same plug-in, in this process or in another
// (a second window, the runner), from filling the same cache and extraction
// folders and staging the same bundles at once; installs of different
// plug-ins go on in parallel.
class SlugLocks {
 public:
  class Held {
   public:
    Held(SlugLocks& owner, std::string slug) : owner_(&owner), slug_(std::move(slug)) {}
    ~Held();
    Held(Held&& other) noexcept;
    Held& operator=(Held&&) = delete;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    friend class SlugLocks;
    SlugLocks* owner_;
    std::string slug_;
    std::optional<platform::FileLock> across_processes_;
  };

  // Waits until no other thread of this process holds `slug`, then until no
  // other process holds the lock file of `slug`; holds both until the result
  // is destroyed.
  [[nodiscard]] std::expected<Held, std::string> acquire(const std::string& slug);

 private:
  void release(const std::string& slug);

  std::mutex mutex_;
  std::condition_variable released_;
  std::set<std::string, std::less<>> held_;
};

}  // namespace brinmoor::install
