/*
 * Turns panic() calls, uncaught exceptions and fatal signals into one crash line each, sent to the
 * log and to the crash file. The hook must be installed first, on the main thread, because it
 * records that thread's id, the file names for the signal path and the earlier terminate handler.
 * Ordinary paths build their text in std::string, while the signal path uses fixed buffers. A
 * shared atomic flag keeps the terminate and signal handlers silent once another ending has begun.
 */
#include "lib/crash.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "lib/build_config.hpp"
#include "lib/fixed_text.hpp"
#include "lib/log.hpp"
#include "lib/log_line.hpp"
#include "lib/thread_name.hpp"
#include "lib/utf8.hpp"
#include "platform/append_file.hpp"
#include "platform/fatal_signals.hpp"
#include "platform/paths.hpp"
#include "platform/platform.hpp"

namespace brinmoor {
namespace {

constexpr std::string_view unknown_place = "<unknown>";

// Until the hook is installed this equals no running thread's id, so panic() would throw even on
// the main thread.
std::thread::id main_thread;
std::terminate_handler earlier_terminate_handler = nullptr;

// Set by the first crash that ends the process. The abort() at the end of the
// terminate chain raises SIGABRT, which must not add a second crash line.
std::atomic<bool> process_ending{false};

// Worked out when the hook is installed, because the signal path can neither
// read the environment nor allocate.
std::string signal_crash_folder;
std::string signal_crash_file;

// $HOME/Library/Logs/<app identifier>, when HOME is set.
std::optional<std::string> crash_folder() {
  const auto home = platform::env("HOME");
  if (!home) return std::nullopt;
  return platform::join_path(*home, {"Library", "Logs", config::app_identifier});
}

std::string crash_file(const std::string& folder) { return platform::join_path(folder, {"panic.log"}); }

}  // namespace

std::optional<std::string> crash_log_file() {
  if (const auto folder = crash_folder()) return crash_file(*folder);
  return std::nullopt;
}

namespace {

// "[PANIC] epoch=<seconds> | thread='<name>' | at <place> | <message>\n"
template <class Text>
void append_crash_line(Text& out, std::string_view place, std::string_view message) {
  using namespace std::chrono;
  // A clock set before 1970 gives a negative count, written as 0 because append_decimal takes
  // unsigned values.
  const auto epoch = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  out.append("[PANIC] epoch=");
  log::append_decimal(out, epoch < 0 ? 0 : static_cast<unsigned long long>(epoch));
  out.append(" | thread='");
  out.append(thread_name_view());
  out.append("' | at ");
  out.append(place);
  out.append(" | ");
  log::append_escaped(out, message);
  out.append("\n");
}

// The standard report on standard error.
template <class Text>
void append_report(Text& out, std::string_view place, std::string_view message) {
  // Unlike in the crash line, the message goes in unescaped here, so its line breaks stay real
  // ones.
  out.append("thread '");
  out.append(thread_name_view());
  out.append("' crashed at ");
  out.append(place);
  out.append(": ");
  out.append(message);
  out.append("\n");
}

// Drops trailing spaces, tabs and line ends, because the log adds its own newline and would turn
// this one into a visible escape. "a\n" gives "a"; a text of nothing but blanks gives an empty
// view.
std::string_view without_line_end(std::string_view line) {
  const auto end = line.find_last_not_of(" \t\r\n");
  return end == std::string_view::npos ? std::string_view() : line.substr(0, end + 1);
}

// The crash file is text like the log: the message may quote any bytes.
void write_crash_line(std::string_view place, std::string_view message) {
  std::string line;
  append_crash_line(line, place, to_valid_utf8(message));
  log::error(log::app, without_line_end(line));
  if (const auto folder = crash_folder()) {
    platform::create_folders(folder->c_str());
    platform::append_to_file(crash_file(*folder).c_str(), line);
  }
}

void report_on_standard_error(std::string_view place, std::string_view message) {
  std::string report;
  append_report(report, place, to_valid_utf8(message));
  platform::write_to_stream(platform::standard_error(), report);
}

// The uncaught exception's text; nothing for a Panic, whose line is written.
std::optional<std::string> uncaught_message() {
  // Null here means terminate was called for another reason than an exception, such as the
  // destruction of a joinable thread. Otherwise the rethrow below recovers the type; Panic must be
  // caught before std::exception, its base, or its line would be written twice.
  const std::exception_ptr current = std::current_exception();
  if (!current) return "std::terminate called without an active exception";
  try {
    std::rethrow_exception(current);
  } catch (const Panic&) {
    return std::nullopt;
  } catch (const std::exception& error) {
    return error.what();
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    return text;
  } catch (...) {
    return "<non-string panic payload>";
  }
}

[[noreturn]] void on_terminate() {
  // The exchange gives back the old value, so a single caller sees false and writes the line.
  if (!process_ending.exchange(true)) {
    if (const auto message = uncaught_message()) write_crash_line(unknown_place, *message);
  }
  // The earlier handler is expected not to return; _Exit covers a null handler or one that does.
  if (earlier_terminate_handler != nullptr) earlier_terminate_handler();
  std::_Exit(crash_exit_status);
}

// Runs inside a signal handler, so both texts are built on the stack and cut at 4096 bytes.
void on_fatal_signal(const char* signal_name, const char* description) noexcept {
  if (process_ending.exchange(true)) return;
  FixedText<4096> line;
  append_crash_line(line, signal_name, description);
  log::write_from_signal_handler(log::Level::error, log::app, without_line_end(line.view()));
  if (!signal_crash_file.empty()) {
    platform::create_folders(signal_crash_folder.c_str());
    platform::append_to_file(signal_crash_file.c_str(), line.view());
  }
  FixedText<4096> report;
  append_report(report, signal_name, description);
  platform::write_all(platform::standard_error(), report.view());
}

}  // namespace

void install_crash_hook() {
  main_thread = std::this_thread::get_id();
  // The names are filled in before the handlers go in, since the signal path only reads them and
  // skips the crash file while they are empty.
  if (const auto folder = crash_folder()) {
    signal_crash_folder = *folder;
    signal_crash_file = crash_file(*folder);
  }
  earlier_terminate_handler = std::set_terminate(on_terminate);
  platform::install_fatal_signal_handlers(on_fatal_signal, crash_exit_status);
}

void panic(std::string_view message, std::source_location where) {
  const std::string place = std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" +
                            std::to_string(where.column());
  // The flag stays clear here, because the process may live on and a later fatal crash must still
  // be reported.
  if (std::this_thread::get_id() != main_thread) {
    write_crash_line(place, message);
    throw Panic(std::string(message));
  }
  process_ending = true;
  write_crash_line(place, message);
  report_on_standard_error(place, message);
  // _Exit need not flush stdio buffers, so pending standard output is pushed out by hand.
  std::fflush(stdout);
  std::_Exit(crash_exit_status);
}

}  // namespace brinmoor
