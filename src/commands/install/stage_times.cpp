/*
 * Sums the time spent under each stage name, in order of first use, and writes the sums out as one
 * line.
 */
#include "commands/install/stage_times.hpp"

#include <algorithm>

namespace brinmoor::install {

void StageTimes::add(std::string_view name, Clock::duration spent) {
  const auto known = std::ranges::find(stages_, name, &std::pair<std::string, Clock::duration>::first);
  if (known != stages_.end()) {
    known->second += spent;
  } else {
    stages_.emplace_back(name, spent);
  }
}

std::string StageTimes::text() const {
  std::string text;
  for (const auto& [name, spent] : stages_) {
    if (!text.empty()) text += ", ";
    text += name;
    text += ' ';
    // Cut to whole milliseconds only after summing, so two spans of 0.6 ms show as 1 ms.
    text += std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(spent).count());
    text += " ms";
  }
  return text;
}

}  // namespace brinmoor::install
