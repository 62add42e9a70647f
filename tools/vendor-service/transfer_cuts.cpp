/*
 * Holds at most one pending cut under a mutex; a newer order replaces an older one.
 */
#include "transfer_cuts.hpp"

namespace vendor {

void TransferCuts::set(std::uint64_t after_bytes, bool every) {
  std::lock_guard lock(mutex_);
  after_bytes_ = after_bytes;
  every_ = every;
}

std::optional<std::uint64_t> TransferCuts::take() {
  std::lock_guard lock(mutex_);
  const auto cut = after_bytes_;
  if (!every_) after_bytes_.reset();
  return cut;
}

nlohmann::ordered_json TransferCuts::state_json() const {
  std::lock_guard lock(mutex_);
  // JSON null means no cut is pending, which is also the state after take() has used up a single
  // one.
  if (!after_bytes_) return nullptr;
  return {{"afterBytes", *after_bytes_}, {"every", every_}};
}

void TransferCuts::clear() {
  std::lock_guard lock(mutex_);
  after_bytes_.reset();
  every_ = false;
}

}  // namespace vendor
