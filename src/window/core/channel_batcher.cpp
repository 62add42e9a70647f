/*
 * Collects channel items under a mutex and delivers them as one JSON array per scheduled flush.
 */
#include "window/core/channel_batcher.hpp"

namespace brinmoor {

void ChannelBatcher::message(std::uint64_t channel, std::uint64_t index, const Json& payload) {
  queue(Json{{"id", channel}, {"index", index}, {"message", payload}});
}

void ChannelBatcher::end(std::uint64_t channel, std::uint64_t count) {
  queue(Json{{"id", channel}, {"end", count}});
}

void ChannelBatcher::queue(Json item) {
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(item));
    if (scheduled_) return;
    scheduled_ = true;
  }
  // Posted after the lock is released, so a `post_` that runs the flush immediately does not
  // deadlock on `mutex_`.
  post_([this] { flush(); });
}

void ChannelBatcher::flush() {
  Json batch = Json::array();
  {
    std::lock_guard lock(mutex_);
    for (auto& item : pending_) batch.push_back(std::move(item));
    pending_.clear();
    // Reset under the same lock that empties the list, so an item queued after this point
    // schedules a new flush.
    scheduled_ = false;
  }
  deliver_(json_text(batch));
}

}  // namespace brinmoor
