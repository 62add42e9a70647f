/*
 * Repeats an attempt while its error is one that may pass, within a fixed budget of sleep.
 */
#include "platform/win32/held_retry.hpp"

#include <algorithm>

namespace brinmoor::platform::win32 {
namespace {

bool may_pass_soon(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

}  // namespace

DWORD retry_while_held(const std::function<DWORD()>& attempt) {
  constexpr DWORD budget_ms = 2000;
  DWORD waited_ms = 0;
  DWORD pause_ms = 50;
  for (;;) {
    const DWORD error = attempt();
    if (!may_pass_soon(error) || waited_ms >= budget_ms) return error;
    // The pauses run 50, 100, 200, 400 and 800 ms, then 450, cut to end at 2000.
    const DWORD pause = std::min(pause_ms, budget_ms - waited_ms);
    ::Sleep(pause);
    waited_ms += pause;
    pause_ms *= 2;
  }
}

}  // namespace brinmoor::platform::win32
