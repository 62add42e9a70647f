#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "lib/progress_channel.hpp"

namespace brinmoor::testing {

// Keeps what a command sent into its progress channels, from any thread.
class RecordingSink : public ChannelSink {
 public:
  void message(std::uint64_t channel, std::uint64_t index, const Json& payload) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(payload);
    events_.push_back("channel " + std::to_string(channel) + " " + std::to_string(index) + " " +
                      payload.dump());
  }
  void end(std::uint64_t channel, std::uint64_t count) override {
    std::lock_guard lock(mutex_);
    events_.push_back("channel " + std::to_string(channel) + " end " + std::to_string(count));
  }
  // The payloads of the messages, in the order they came.
  std::vector<Json> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // Messages and end markers: "channel C I PAYLOAD" and "channel C end COUNT".
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Json> messages_;
  std::vector<std::string> events_;
};

}  // namespace brinmoor::testing
