// brinmoor-invoke NAME [JSON_ARGS]: runs one host command through the same
// command table, argument reading and worker pool as the window, and prints
// "ok <json>" or "err <text>". A development and test tool. Every line it
// prints is valid UTF-8, whatever bytes an error text quotes.
//
// brinmoor-invoke --list: prints the command table, one line per command: its
// name, then its argument keys in reading order, separated by spaces.

#include <cstdio>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/crash.hpp"
#include "lib/dispatcher.hpp"
#include "lib/log.hpp"
#include "lib/thread_name.hpp"
#include "lib/utf8.hpp"
#include "platform/platform.hpp"

namespace {

class PrintingChannelSink : public brinmoor::ChannelSink {
 public:
  void message(std::uint64_t channel, std::uint64_t index, const brinmoor::Json& payload) override {
    std::lock_guard lock(mutex_);
    std::cout << "channel " << channel << ' ' << index << ' ' << brinmoor::json_text(payload) << '\n'
              << std::flush;
  }
  void end(std::uint64_t channel, std::uint64_t count) override {
    std::lock_guard lock(mutex_);
    std::cout << "channel " << channel << " end " << count << '\n' << std::flush;
  }

 private:
  std::mutex mutex_;
};

// The window's pool leaves its threads detached, as closing the window ends
// the process whatever they do. Here the process ends as soon as the answer
// is printed, and a worker still unwinding then races the libraries' exit
// handlers (OpenSSL frees the locks its thread-exit cleanup takes), so the
// workers are waited for.
class JoiningWorkerPool : public brinmoor::WorkerPool {
 public:
  JoiningWorkerPool() = default;
  JoiningWorkerPool(const JoiningWorkerPool&) = delete;
  JoiningWorkerPool& operator=(const JoiningWorkerPool&) = delete;
  ~JoiningWorkerPool() override {
    const std::lock_guard lock(mutex_);
    for (std::thread& thread : threads_) thread.join();
  }

  void run(std::function<void()> task) override {
    const std::lock_guard lock(mutex_);
    const std::string name = "worker-" + std::to_string(threads_.size() + 1);
    threads_.emplace_back([name, task = std::move(task)] {
      brinmoor::set_thread_name(name);
      task();
    });
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

void print_table(const brinmoor::CommandTable& table) {
  for (const auto& [name, command] : table.rows()) {
    std::cout << name;
    for (const std::string& key : command.arguments) std::cout << ' ' << key;
    std::cout << '\n';
  }
  std::cout << std::flush;
}

}  // namespace

// An exception out of main is a bug; the crash hook installed first writes the
// crash line for it as std::terminate runs.
int main(int argc, char** raw_argv) {  // NOLINT(bugprone-exception-escape)
  brinmoor::install_crash_hook();
  const std::vector<std::string> argv = brinmoor::platform::program_arguments(argc, raw_argv);
  brinmoor::set_thread_name("main");
  if (argc == 2 && argv[1] == "--list") {
    print_table(brinmoor::make_command_table());
    return 0;
  }
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: brinmoor-invoke NAME [JSON_ARGS] | brinmoor-invoke --list\n";
    return 2;
  }
  brinmoor::Json args = brinmoor::Json::object();
  if (argc == 3) {
    try {
      args = brinmoor::Json::parse(argv[2]);
    } catch (const brinmoor::Json::exception& e) {
      std::cerr << "JSON_ARGS is not JSON: " << brinmoor::to_valid_utf8(e.what()) << '\n';
      return 2;
    }
  }
  if (auto started = brinmoor::log::start(); !started) {
    brinmoor::panic("failed to start logging: " + started.error());
  }

  const brinmoor::CommandTable table = brinmoor::make_command_table();
  PrintingChannelSink sink;  // outlives the workers, which may still write to it
  JoiningWorkerPool pool;
  brinmoor::Dispatcher dispatcher(table, pool, sink);

  std::promise<brinmoor::CommandResult> done;
  dispatcher.dispatch(argv.at(1), std::move(args),
                      [&done](brinmoor::CommandResult result) { done.set_value(std::move(result)); });
  const brinmoor::CommandResult result = done.get_future().get();
  if (result) {
    std::cout << "ok " << brinmoor::json_text(*result) << '\n' << std::flush;
    return 0;
  }
  std::cout << "err " << brinmoor::to_valid_utf8(result.error()) << '\n' << std::flush;
  return 1;
}
