#pragma once
// Fatal signals (an invalid memory access, an illegal instruction, an
// arithmetic fault, abort): the crash path's way in.

namespace brinmoor::platform {

// Runs on the crashing thread inside the signal handler, so it may do only
// async-signal-safe work. `signal_name` is e.g. "SIGSEGV"; `description` says
// what the signal means.
using FatalSignalReporter = void (*)(const char* signal_name, const char* description) noexcept;

// Takes over SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT. On one of them:
// `report`, then the handler that was in force for that signal when it was a
// function of its own, then the process ends with `exit_status`. Also gives
// the calling thread a separate signal stack, so that its stack overflowing is
// reported too.
// Where the system has a file-size limit signal, it is ignored instead: a
// write past the limit then fails with its own error, which the command that
// wrote reports, rather than ending the process without a word.
void install_fatal_signal_handlers(FatalSignalReporter report, int exit_status);

}  // namespace brinmoor::platform
