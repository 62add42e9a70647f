#pragma once
#include <cstdint>
#include <mutex>

#include "lib/json.hpp"

namespace brinmoor {

// Carries channel messages to the page (the window) or to standard output
// (the headless runner). Called from any thread.
class ChannelSink {
 public:
  virtual ~ChannelSink() = default;
  virtual void message(std::uint64_t channel, std::uint64_t index, const Json& payload) = 0;
  virtual void end(std::uint64_t channel, std::uint64_t count) = 0;
};

// The host side of a page channel: numbers messages from 0 and sends the end
// marker, carrying the count, when released.
class ProgressChannel {
 public:
  ProgressChannel(ChannelSink& sink, std::uint64_t id) : sink_(sink), id_(id) {}
  ~ProgressChannel() { sink_.end(id_, next_index_); }
  ProgressChannel(const ProgressChannel&) = delete;
  ProgressChannel& operator=(const ProgressChannel&) = delete;

  void send(const Json& payload) {
    std::lock_guard lock(mutex_);
    sink_.message(id_, next_index_++, payload);
  }
  std::uint64_t id() const { return id_; }

 private:
  ChannelSink& sink_;
  std::uint64_t id_;
  std::mutex mutex_;
  std::uint64_t next_index_ = 0;
};

}  // namespace brinmoor
