#pragma once
#include <atomic>

namespace brinmoor {

// Guards against a second manager update while one is running.
class UpdateFlag {
 public:
  // Sets the flag; false when it was already set.
  bool try_set() { return !set_.exchange(true); }
  void clear() { set_.store(false); }

 private:
  std::atomic<bool> set_ = false;
};

// The one flag of this process, clear at start.
UpdateFlag& process_update_flag();

}  // namespace brinmoor
