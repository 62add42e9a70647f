#pragma once
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/file_lock.hpp"

namespace brinmoor::install {

// Turns taken on a name, by the threads of this process and by other
// processes (a second window, the runner) alike: installs of one plug-in,
// so that they do not fill the same cache and extraction folders at once,
// and placements of one bundle name, so that they do not share its staging
// and backup folders. Different names go on in parallel.
class NamedLocks {
 public:
  class Held {
   public:
    Held(NamedLocks& owner, std::string name) : owner_(&owner), name_(std::move(name)) {}
    ~Held();
    Held(Held&& other) noexcept;
    Held& operator=(Held&&) = delete;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    friend class NamedLocks;
    NamedLocks* owner_;
    std::string name_;
    std::optional<platform::FileLock> across_processes_;
  };

  // Waits until no other thread of this process holds `name`, then until no
  // other process holds `lock_file` (made with its folder when missing);
  // holds both until the result is destroyed.
  [[nodiscard]] std::expected<Held, std::string> acquire(const std::string& name,
                                                         const std::filesystem::path& lock_file);

 private:
  void release(const std::string& name);

  std::mutex mutex_;
  std::condition_variable released_;
  std::set<std::string, std::less<>> held_;
};

}  // namespace brinmoor::install
