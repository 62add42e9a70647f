#pragma once

#include <deque>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace vendor {

// The most recent requests the service answered, for tests to read back.
class RequestLog {
 public:
  void record(nlohmann::ordered_json entry);
  nlohmann::ordered_json entries() const;
  void clear();

 private:
  static constexpr std::size_t kLimit = 2000;
  mutable std::mutex mutex_;
  std::deque<nlohmann::ordered_json> entries_;
};

}  // namespace vendor
