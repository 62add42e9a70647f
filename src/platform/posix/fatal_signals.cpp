/*
 * Reports a fatal signal and then ends the process. install_fatal_signal_handlers() fills the
 * shared state (reporter, exit status, alternate stack, earlier actions), which on_fatal_signal()
 * later reads to call the reporter, then the handler that was there before, and finally _exit.
 */
#include "platform/fatal_signals.hpp"

#include <unistd.h>

#include <array>
#include <csignal>

namespace brinmoor::platform {
namespace {

struct FatalSignal {
  int number;
  const char* name;
  const char* description;
};

constexpr std::array<FatalSignal, 5> fatal_signals{{
    {SIGSEGV, "SIGSEGV", "invalid memory access"},
    {SIGBUS, "SIGBUS", "bus error"},
    {SIGFPE, "SIGFPE", "arithmetic fault"},
    {SIGILL, "SIGILL", "illegal instruction"},
    {SIGABRT, "SIGABRT", "aborted"},
}};

FatalSignalReporter reporter = nullptr;
int crash_exit_status = 1;
std::array<struct sigaction, fatal_signals.size()> earlier_actions{};
// The handler runs on this memory, since after a stack overflow the normal stack has no room left
// for it.
alignas(16) std::array<char, std::size_t{64} * 1024> alternate_stack{};

void chain_to_earlier(std::size_t index, int number, siginfo_t* info, void* context) {
  const struct sigaction& earlier = earlier_actions[index];
  // The flag tells which of the two handler members is valid. SIG_DFL and SIG_IGN are markers
  // rather than functions, so they are not called and control returns to the _exit.
  if ((earlier.sa_flags & SA_SIGINFO) != 0) {
    if (earlier.sa_sigaction != nullptr) earlier.sa_sigaction(number, info, context);
  } else if (earlier.sa_handler != SIG_DFL && earlier.sa_handler != SIG_IGN) {
    earlier.sa_handler(number);
  }
}

void on_fatal_signal(int number, siginfo_t* info, void* context) {
  // The process is ending: a closed standard output must not end it sooner,
  // before the crash file is written.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
  for (std::size_t index = 0; index < fatal_signals.size(); ++index) {
    if (fatal_signals[index].number != number) continue;
    reporter(fatal_signals[index].name, fatal_signals[index].description);
    chain_to_earlier(index, number, info, context);
  }
  ::_exit(crash_exit_status);
}

}  // namespace

void install_fatal_signal_handlers(FatalSignalReporter report, int exit_status) {
  // Set before the handlers go in, because a signal may arrive as soon as the first one is
  // installed. The handler calls the reporter unchecked, so it must not be null.
  reporter = report;
  crash_exit_status = exit_status;

  stack_t stack{};
  stack.ss_sp = alternate_stack.data();
  stack.ss_size = alternate_stack.size();
  ::sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_sigaction = on_fatal_signal;
  // SA_RESETHAND: a fault inside the handler itself ends the process instead
  // of coming back here.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  ::sigemptyset(&action.sa_mask);
  for (std::size_t index = 0; index < fatal_signals.size(); ++index) {
    ::sigaction(fatal_signals[index].number, &action, &earlier_actions[index]);
  }

  // With SIGXFSZ ignored, a write past the file size limit fails with EFBIG instead of ending the
  // process.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace brinmoor::platform
