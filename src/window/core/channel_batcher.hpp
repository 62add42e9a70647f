#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "lib/progress_channel.hpp"

namespace brinmoor {

// Channel messages from any thread, gathered and handed to the page once per
// turn of the window's event loop: the first message of a turn asks
// `post_to_event_loop` to run a flush there, and the flush passes every
// message gathered so far to `deliver` as one JSON array of
// {"id", "index", "message"} and {"id", "end"} items.
class ChannelBatcher : public ChannelSink {
 public:
  using Post = std::function<void(std::function<void()>)>;
  using Deliver = std::function<void(const std::string& batch)>;

  ChannelBatcher(Post post_to_event_loop, Deliver deliver)
      : post_(std::move(post_to_event_loop)), deliver_(std::move(deliver)) {}

  void message(std::uint64_t channel, std::uint64_t index, const Json& payload) override;
  void end(std::uint64_t channel, std::uint64_t count) override;

 private:
  void queue(Json item);
  void flush();

  Post post_;
  Deliver deliver_;
  std::mutex mutex_;
  std::vector<Json> pending_;
  bool scheduled_ = false;
};

}  // namespace brinmoor
