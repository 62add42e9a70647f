#pragma once
#include <functional>
#include <string_view>

#include "lib/command_table.hpp"
#include "lib/worker_pool.hpp"

namespace brinmoor {

// Routes one call to its command: immediate commands run on the calling
// (event) thread, background ones on the worker pool. `reply` receives the
// result exactly once, on whichever thread the command ended.
class Dispatcher {
 public:
  using Reply = std::function<void(CommandResult)>;

  Dispatcher(const CommandTable& table, WorkerPool& pool, ChannelSink& sink)
      : table_(table), pool_(pool), sink_(sink) {}

  void dispatch(std::string_view name, Json args, Reply reply);

 private:
  const CommandTable& table_;
  WorkerPool& pool_;
  ChannelSink& sink_;
};

// Calls of the form "plugin:…" reach the window shell's own facilities; only
// the shell's open operation is allowed.
bool is_allowed_call(std::string_view name);

}  // namespace brinmoor
