#pragma once
#include <windows.h>

#include <functional>

namespace brinmoor::platform::win32 {

// Runs `attempt`, which answers ERROR_SUCCESS or the error it met, again
// while it fails for a file held open or a denied access: antivirus programs
// and the search indexer open each new file for a moment. The pauses grow
// from 50 ms, about two seconds in all; then the last error is the answer.
// Other errors are answered at once.
DWORD retry_while_held(const std::function<DWORD()>& attempt);

}  // namespace brinmoor::platform::win32
