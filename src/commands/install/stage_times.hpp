#pragma once
// How long each step of one install took, for the log line that ends it.

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brinmoor::install {

class StageTimes {
 public:
  using Clock = std::chrono::steady_clock;

  // Adds `spent` to the stage `name`; a stage not met before goes last.
  void add(std::string_view name, Clock::duration spent);

  // "name 12 ms, other 3 ms", in the order the stages were first met.
  std::string text() const;

 private:
  std::vector<std::pair<std::string, Clock::duration>> stages_;
};

// Times one step into `times`, when there is a record to keep: the time from
// construction to `stop()` or the end of the scope, whichever comes first.
class StageTimer {
 public:
  StageTimer(StageTimes* times, std::string_view name) : times_(times), name_(name) {}
  ~StageTimer() { stop(); }
  StageTimer(const StageTimer&) = delete;
  StageTimer& operator=(const StageTimer&) = delete;

  void stop() {
    if (times_ != nullptr) times_->add(name_, StageTimes::Clock::now() - start_);
    times_ = nullptr;
  }

 private:
  StageTimes* times_;
  std::string_view name_;
  StageTimes::Clock::time_point start_ = StageTimes::Clock::now();
};

}  // namespace brinmoor::install
