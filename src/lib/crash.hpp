#pragma once
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brinmoor {

// The exit status of a crash that ends the process.
inline constexpr int crash_exit_status = 101;

// What panic() throws on any thread but the main one, once the crash line has
// been written; what() is the crash message. The dispatcher turns it into the
// failed call's error. Should it escape its thread, the process ends as for
// any uncaught exception, without a second crash line.
class Panic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where a crash line is kept besides the log (panic.log); none when HOME is unset.
std::optional<std::string> crash_log_file();

// Call first thing in main(), on the main thread: takes the crash handlers in
// force (uncaught exceptions, fatal signals) and puts the host's crash hook in
// their place; the hook writes the crash line and then chains to them.
void install_crash_hook();

// A crash: writes the crash line to the log and to panic.log. On the main
// thread the process then ends with crash_exit_status; on any other thread it
// throws Panic, which fails the running background command.
[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());

}  // namespace brinmoor
