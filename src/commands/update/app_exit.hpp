#pragma once
#include <expected>
#include <functional>
#include <string>

namespace brinmoor {

// Asks the application to end with an exit code. Called from a worker thread:
// a window's handler has to hand the request over to its main thread.
using AppExitHandler = std::function<std::expected<void, std::string>(int exit_code)>;

// Replaces the handler. Until one is set, requests are accepted and ignored,
// which suits the headless runner: it prints the result and exits by itself.
void set_app_exit_handler(AppExitHandler handler);

// Passes the request to the handler; when it cannot be delivered, logs why and
// ends the process at once with `exit_code`.
void end_application(int exit_code);

}  // namespace brinmoor
