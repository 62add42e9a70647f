// logging_helper MODE [ARG]: starts the crash hook and the log the way the
// programs do, then does what MODE says. The logging tests run it as a child
// process, because crashes end it and the log is process-wide.
//
// Before crashing at a place of its own it prints "place FILE:LINE:COLUMN".

#ifdef _WIN32
#include <windows.h>
#else
#include <glib.h>
#endif

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <source_location>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lib/build_config.hpp"
#include "lib/crash.hpp"
#include "lib/dispatcher.hpp"
#include "lib/log.hpp"
#include "lib/thread_name.hpp"
#include "platform/paths.hpp"
#include "platform/platform.hpp"
#ifndef _WIN32
#include "window/gtk/glib_log.hpp"
#endif

namespace {

using brinmoor::Json;

[[noreturn]] void panic_here(const std::string& message,
                             std::source_location where = std::source_location::current()) {
  std::cout << "place " << where.file_name() << ':' << where.line() << ':' << where.column() << std::endl;
  brinmoor::panic(message, where);
}

void start_logging() {
  if (auto started = brinmoor::log::start(); !started)
    brinmoor::panic("failed to start logging: " + started.error());
}

class NullSink : public brinmoor::ChannelSink {
 public:
  void message(std::uint64_t, std::uint64_t, const Json&) override {}
  void end(std::uint64_t, std::uint64_t) override {}
};

int panic_in_background_command() {
  brinmoor::CommandTable table;
  table.add(
      "explode", brinmoor::CommandKind::background, {},
      [](const brinmoor::CommandArgs&) -> brinmoor::CommandResult { panic_here("the command blew up"); });
  brinmoor::WorkerPool pool;
  NullSink sink;
  brinmoor::Dispatcher dispatcher(table, pool, sink);
  std::promise<brinmoor::CommandResult> done;
  dispatcher.dispatch("explode", Json::object(),
                      [&done](brinmoor::CommandResult result) { done.set_value(std::move(result)); });
  const brinmoor::CommandResult result = done.get_future().get();
  std::cout << (result ? "ok " + result->dump() : "err " + result.error()) << std::endl;
  brinmoor::log::info(brinmoor::log::app, "still running after the crashed command");
  return 0;
}

// Eight threads write 300 long lines each, all at once.
int log_from_threads() {
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 8; ++thread) {
    threads.emplace_back([thread] {
      const std::string padding(400, static_cast<char>('a' + thread));
      for (int line = 0; line < 300; ++line) {
        brinmoor::log::info(brinmoor::log::commands, "thread " + std::to_string(thread) + " line " +
                                                         std::to_string(line) + " " + padding);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  return 0;
}

// Logs a line, stops the log, logs another, then removes the log folder
// (which on Windows fails while the file is open) and prints the outcome.
int stop_then_remove_the_log_folder() {
  brinmoor::log::info(brinmoor::log::app, "before the stop");
  brinmoor::log::stop();
  brinmoor::log::info(brinmoor::log::app, "after the stop");
  const auto folder = brinmoor::platform::local_app_data_dir();
  if (!folder) return 3;
  std::error_code error;
  std::filesystem::remove_all(brinmoor::platform::utf8_path(
                                  brinmoor::platform::join_path(*folder, {brinmoor::config::app_identifier})),
                              error);
  std::cout << "removed: " << (error ? error.message() : "yes") << std::endl;
  return 0;
}

// The system's own report of the fault NAME (SIGFPE, SIGILL, or here
// SIGBUS), raised by hand: the signal, or on Windows the structured exception.
int raise_fault(const std::string& name) {
#ifdef _WIN32
  const std::map<std::string, DWORD> exceptions{{"SIGFPE", EXCEPTION_INT_DIVIDE_BY_ZERO},
                                                {"SIGILL", EXCEPTION_ILLEGAL_INSTRUCTION}};
  ::RaiseException(exceptions.at(name), EXCEPTION_NONCONTINUABLE, 0, nullptr);
#else
  const std::map<std::string, int> signals{{"SIGFPE", SIGFPE}, {"SIGBUS", SIGBUS}, {"SIGILL", SIGILL}};
  std::raise(signals.at(name));
#endif
  return 0;
}

volatile bool keep_recursing = true;

// Recursion without end, each call with a frame the compiler cannot drop.
int overflow_the_stack(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (!keep_recursing) return frame[0];
  return overflow_the_stack(depth + 1) + frame[0];
}

// GLib exists here with the GTK window, on Linux only.
#ifndef _WIN32
int pass_glib_messages() {
  brinmoor::route_glib_messages_to_log();
  g_log("Gtk", G_LOG_LEVEL_WARNING, "gtk warning %d", 1);
  g_log("WebKit", G_LOG_LEVEL_CRITICAL, "webkit critical");
  g_log("GLib", G_LOG_LEVEL_MESSAGE, "glib message");
  g_log("GLib", G_LOG_LEVEL_INFO, "glib info");
  g_log("GLib", G_LOG_LEVEL_DEBUG, "glib debug");
  g_log(nullptr, G_LOG_LEVEL_WARNING, "warning without a domain");
  return 0;
}

#endif

// Texts quoting bytes that are not UTF-8 (a Latin-1 é, a lone 0xFF), through
// each way into the log, the last one a crash.
[[noreturn]] void log_invalid_text() {
  brinmoor::log::info(brinmoor::log::commands, "notes: Am\xE9liorations");
#ifndef _WIN32
  brinmoor::route_glib_messages_to_log();
  g_log("Gtk", G_LOG_LEVEL_WARNING, "cannot open \xFF.txt");
#endif
  panic_here("gave up on caf\xE9");
}

}  // namespace

int main(int argc, char** argv) {
  brinmoor::install_crash_hook();
  brinmoor::set_thread_name("main");
  const std::string mode = argc > 1 ? argv[1] : "";
  const std::string argument = argc > 2 ? argv[2] : "";

  if (mode == "panic-before-logging") panic_here("crashed before the log was started");
  start_logging();
  if (mode == "start-only") return 0;
  if (mode == "panic-main") panic_here("the main thread gave up");
  if (mode == "panic-unnamed-thread") {
    std::thread([] { panic_here("a thread nobody named gave up"); }).join();
  }
  if (mode == "panic-in-background-command") return panic_in_background_command();
  if (mode == "throw-exception") throw std::runtime_error(argument.empty() ? "nobody caught this" : argument);
  if (mode == "throw-non-text") throw 42;
  if (mode == "invalid-memory-access") {
    int* volatile nowhere = nullptr;
    *nowhere = 1;
  }
  if (mode == "illegal-instruction") __builtin_trap();
  if (mode == "stack-overflow") return overflow_the_stack(0);
  if (mode == "abort") std::abort();
  if (mode == "raise") return raise_fault(argument);
  if (mode == "log-from-threads") return log_from_threads();
  if (mode == "stop-then-remove-the-folder") return stop_then_remove_the_log_folder();
  if (mode == "log-invalid-text") log_invalid_text();
#ifndef _WIN32
  if (mode == "glib") return pass_glib_messages();
#endif
  std::cerr << "unknown mode " << mode << '\n';
  return 2;
}
