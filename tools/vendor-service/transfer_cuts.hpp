#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

namespace vendor {

// A test's order to drop download connections after a number of body bytes:
// the next download only, or every one until the service is reset.
class TransferCuts {
 public:
  void set(std::uint64_t after_bytes, bool every);
  // Where to cut the download that starts now, if anywhere; uses up a cut
  // that was meant for one download.
  std::optional<std::uint64_t> take();
  nlohmann::ordered_json state_json() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::optional<std::uint64_t> after_bytes_;
  bool every_ = false;
};

}  // namespace vendor
