// Channel messages from many threads reach the page in batches, one per turn
// of the event loop, none lost, none twice, each channel in order.

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <map>
#include <numeric>
#include <thread>

#include "window/core/channel_batcher.hpp"

namespace brinmoor {
namespace {

// An event loop the test turns by hand.
struct EventLoop {
  // Guards tasks, which workers add to while the test thread takes them out. batches has no lock:
  // it relies on the batcher delivering only from posted tasks, which run on the thread that calls
  // turn().
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  std::vector<Json> batches;

  ChannelBatcher::Post post() {
    // The function keeps a pointer to this loop, so the loop has to outlive the batcher; both
    // tests declare it first.
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex);
      tasks.push_back(std::move(task));
    };
  }
  ChannelBatcher::Deliver deliver() {
    return [this](const std::string& batch) { batches.push_back(Json::parse(batch)); };
  }
  std::size_t pending() {
    std::lock_guard lock(mutex);
    return tasks.size();
  }
  // Runs what was posted before this turn began.
  void turn() {
    // The tasks are taken out under the lock but run without it. A task that posts again would
    // otherwise lock the same mutex twice and hang.
    std::deque<std::function<void()>> now;
    {
      std::lock_guard lock(mutex);
      now.swap(tasks);
    }
    for (auto& task : now) task();
  }
};

// The inner block ends the channel before the loop turns, so its end mark goes into the same
// batch. Messages count from 0 and the end mark carries their number: indexes 0 and 1, then end 2.
TEST(ChannelBatcher, GathersATurnsMessagesIntoOneBatchAndSchedulesAgainAfterIt) {
  EventLoop loop;
  ChannelBatcher batcher(loop.post(), loop.deliver());
  {
    ProgressChannel channel(batcher, 3);
    channel.send(Json{{"percent", 10}});
    channel.send(Json{{"percent", 20}});
  }
  EXPECT_EQ(loop.pending(), 1U) << "one flush per turn, however many messages";
  loop.turn();
  ASSERT_EQ(loop.batches.size(), 1U);
  EXPECT_EQ(loop.batches[0], Json::parse(R"([{"id":3,"index":0,"message":{"percent":10}},
                                             {"id":3,"index":1,"message":{"percent":20}},
                                             {"id":3,"end":2}])"));
  // An end without any message, sent directly to the batcher, is enough to schedule a flush.
  batcher.end(4, 0);
  EXPECT_EQ(loop.pending(), 1U) << "a message after a flush schedules the next one";
  loop.turn();
  ASSERT_EQ(loop.batches.size(), 2U);
  EXPECT_EQ(loop.batches[1], Json::parse(R"([{"id":4,"end":0}])"));
}

// Four threads send 500 messages each while the test thread keeps turning the loop, so sends and
// flushes overlap.
TEST(ChannelBatcher, LosesAndRepeatsNothingWhenWorkersSendWhileTheLoopTurns) {
  EventLoop loop;
  ChannelBatcher batcher(loop.post(), loop.deliver());
  constexpr int workers = 4;
  constexpr int messages = 500;
  std::atomic<int> running = workers;
  std::vector<std::jthread> threads;
  for (int worker = 0; worker < workers; ++worker) {
    threads.emplace_back([&, worker] {
      {
        ProgressChannel channel(batcher, static_cast<std::uint64_t>(worker));
        for (int index = 0; index < messages; ++index) channel.send(Json(index));
      }
      // Counted down after the block has destroyed the channel, so at zero every message and end
      // mark has been handed to the batcher.
      --running;
    });
  }
  while (running > 0) loop.turn();
  // Joins the threads. The turn after it delivers what was posted between the last turn of the
  // loop above and the end of the workers.
  threads.clear();
  loop.turn();
  EXPECT_EQ(loop.pending(), 0U);

  std::map<std::uint64_t, std::vector<int>> seen;
  std::map<std::uint64_t, std::uint64_t> ends;
  for (const Json& batch : loop.batches) {
    EXPECT_FALSE(batch.empty()) << "a flush without messages";
    for (const Json& item : batch) {
      const auto id = item["id"].get<std::uint64_t>();
      if (item.contains("end")) {
        ends[id] = item["end"].get<std::uint64_t>();
      } else {
        // Each worker sends its loop counter, so a message has to equal its own index.
        EXPECT_EQ(item["index"], item["message"]);
        seen[id].push_back(item["message"].get<int>());
      }
    }
  }
  // Comparing with the full row 0 to 499 finds a lost, a repeated and a misplaced message in one
  // check.
  std::vector<int> in_order(messages);
  std::iota(in_order.begin(), in_order.end(), 0);
  for (std::uint64_t id = 0; id < workers; ++id) {
    EXPECT_EQ(seen[id], in_order) << "channel " << id;
    EXPECT_EQ(ends[id], static_cast<std::uint64_t>(messages)) << "channel " << id;
  }
}

}  // namespace
}  // namespace brinmoor
