/*
 * Starts a detached, numbered thread for each task; the thread owns the task and names itself
 * before running it.
 */
#include "lib/worker_pool.hpp"

#include <string>
#include <thread>

#include "lib/thread_name.hpp"

namespace brinmoor {

void WorkerPool::run(std::function<void()> task) {
  const std::string name = "worker-" + std::to_string(next_worker_++);
  std::thread([name, task = std::move(task)] {
    set_thread_name(name);
    task();
  }).detach();
}

}  // namespace brinmoor
