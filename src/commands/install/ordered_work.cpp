/*
 * Threads draw indexes from one shared counter and report failures to a shared record that keeps
 * the one with the lowest index. A worker stops when the indexes run out or when its index lies
 * above a recorded failure.
 */
#include "commands/install/ordered_work.hpp"

#include <atomic>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace brinmoor::install {
namespace {

class FirstFailure {
 public:
  void record(std::size_t index, std::string message) {
    std::lock_guard lock(mutex_);
    if (index < index_) {
      index_ = index;
      message_ = std::move(message);
    }
  }
  bool before(std::size_t index) {
    std::lock_guard lock(mutex_);
    return index_ < index;
  }
  std::optional<std::string> message() {
    std::lock_guard lock(mutex_);
    return message_;
  }

 private:
  std::mutex mutex_;
  std::size_t index_ = std::numeric_limits<std::size_t>::max();
  std::optional<std::string> message_;
};

}  // namespace

std::expected<void, std::string> run_in_index_order(std::size_t count, unsigned workers,
                                                    const IndexedTask& task) {
  std::atomic<std::size_t> next = 0;
  FirstFailure failure;
  const auto work = [&](unsigned worker) {
    for (;;) {
      const std::size_t index = next.fetch_add(1);
      // The comparison is strict, so an index below the failed one still runs and may replace it:
      // if 5 fails and then 3, the message of 3 is returned.
      if (index >= count || failure.before(index)) return;
      if (auto done = task(worker, index); !done) failure.record(index, std::move(done.error()));
    }
  };
  {
    // Leaving this block joins the helpers, so the failure is read only after every task has
    // ended.
    std::vector<std::jthread> helpers;
    for (unsigned worker = 1; worker < workers && worker < count; ++worker)
      helpers.emplace_back(work, worker);
    work(0);
  }
  if (auto message = failure.message()) return std::unexpected(std::move(*message));
  return {};
}

}  // namespace brinmoor::install
