/*
 * Keeps the newest kLimit entries under a mutex, dropping the oldest when a new one exceeds the
 * limit. Readers get a copy that later requests do not change.
 */
#include "request_log.hpp"

namespace vendor {

void RequestLog::record(nlohmann::ordered_json entry) {
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
  if (entries_.size() > kLimit) entries_.pop_front();
}

nlohmann::ordered_json RequestLog::entries() const {
  std::lock_guard lock(mutex_);
  auto list = nlohmann::ordered_json::array();
  for (const auto& entry : entries_) list.push_back(entry);
  return list;
}

void RequestLog::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

}  // namespace vendor
