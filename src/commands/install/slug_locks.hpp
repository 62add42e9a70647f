#pragma once
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

namespace brinmoor::install {

// Keeps two installs of the same plug-in from filling the same cache and
// extraction folders at once; installs of different plug-ins go on in
// parallel.
class SlugLocks {
 public:
  class Held {
   public:
    Held(SlugLocks& owner, std::string slug) : owner_(owner), slug_(std::move(slug)) {}
    ~Held() { owner_.release(slug_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    SlugLocks& owner_;
    std::string slug_;
  };

  // Waits until no other holder has `slug`, then holds it until the result
  // is destroyed.
  [[nodiscard]] Held acquire(const std::string& slug);

 private:
  void release(const std::string& slug);

  std::mutex mutex_;
  std::condition_variable released_;
  std::set<std::string, std::less<>> held_;
};

}  // namespace brinmoor::install
