#include "platform/fatal_signals.hpp"

#include <windows.h>

#include <csignal>

namespace brinmoor::platform {
namespace {

struct FatalException {
  DWORD code;
  const char* name;
  const char* description;
};

// Windows reports faults as structured exceptions; each is named after the
// signal that means the same on the other systems, so the crash line reads
// alike everywhere.
constexpr FatalException fatal_exceptions[] = {
    {EXCEPTION_ACCESS_VIOLATION, "SIGSEGV", "invalid memory access"},
    {EXCEPTION_IN_PAGE_ERROR, "SIGSEGV", "invalid memory access"},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "SIGSEGV", "invalid memory access"},
    {EXCEPTION_STACK_OVERFLOW, "SIGSEGV", "invalid memory access"},
    {EXCEPTION_DATATYPE_MISALIGNMENT, "SIGBUS", "bus error"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "SIGILL", "illegal instruction"},
    {EXCEPTION_PRIV_INSTRUCTION, "SIGILL", "illegal instruction"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "SIGFPE", "arithmetic fault"},
    {EXCEPTION_INT_OVERFLOW, "SIGFPE", "arithmetic fault"},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, "SIGFPE", "arithmetic fault"},
    {EXCEPTION_FLT_INVALID_OPERATION, "SIGFPE", "arithmetic fault"},
    {EXCEPTION_FLT_OVERFLOW, "SIGFPE", "arithmetic fault"},
    {EXCEPTION_FLT_UNDERFLOW, "SIGFPE", "arithmetic fault"},
    {EXCEPTION_FLT_INEXACT_RESULT, "SIGFPE", "arithmetic fault"},
    {EXCEPTION_FLT_DENORMAL_OPERAND, "SIGFPE", "arithmetic fault"},
    {EXCEPTION_FLT_STACK_CHECK, "SIGFPE", "arithmetic fault"},
};

FatalSignalReporter reporter = nullptr;
int crash_exit_status = 1;
using SignalHandler = void (*)(int);
SignalHandler earlier_abort_handler = SIG_DFL;

[[noreturn]] void end_process() {
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(crash_exit_status));
  __builtin_unreachable();
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* exception) {
  const DWORD code = exception->ExceptionRecord->ExceptionCode;
  const char* name = "EXCEPTION";
  const char* description = "unhandled exception";
  for (const auto& known : fatal_exceptions) {
    if (known.code == code) {
      name = known.name;
      description = known.description;
      break;
    }
  }
  reporter(name, description);
  end_process();
}

// abort() raises SIGABRT through the C runtime; the process ends here, before
// the runtime's own abort message.
void on_abort(int number) {
  reporter("SIGABRT", "aborted");
  if (earlier_abort_handler != SIG_DFL && earlier_abort_handler != SIG_IGN &&
      earlier_abort_handler != SIG_ERR) {
    earlier_abort_handler(number);
  }
  end_process();
}

}  // namespace

void install_fatal_signal_handlers(FatalSignalReporter report, int exit_status) {
  reporter = report;
  crash_exit_status = exit_status;
  // Room on this thread's stack for the handler once the stack has overflowed.
  ULONG guarantee = 64 * 1024;
  ::SetThreadStackGuarantee(&guarantee);
  // No error dialog in the way of the crash report.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  ::SetUnhandledExceptionFilter(on_unhandled_exception);
  earlier_abort_handler = std::signal(SIGABRT, on_abort);
}

}  // namespace brinmoor::platform
