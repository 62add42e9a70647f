#pragma once
#include <atomic>
#include <functional>

namespace brinmoor {

// Runs background commands. Every task gets a thread of its own, so a stalled
// download never holds up another command; the threads are detached because
// closing the window ends the process whatever they are doing.
class WorkerPool {
 public:
  virtual ~WorkerPool() = default;
  virtual void run(std::function<void()> task);

 private:
  std::atomic<unsigned> next_worker_ = 1;
};

}  // namespace brinmoor
