#pragma once
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "lib/command_table.hpp"
#include "window/core/ui_files.hpp"

namespace brinmoor {

// What a host's start hands to its window.
struct WindowStart {
  bool automated = false;  // a test build driven by WebKitWebDriver
  CommandTable table;
  UiFiles files;
};

// The two steps a host fills in; both run on the main thread.
struct HostStartSteps {
  // Right after logging has started, so the toolkit's own messages reach the
  // log (may be empty).
  std::function<void()> after_logging;
  // Claims the user's one manager window: false when another launch holds it
  // and has been asked to come to the front, an error when no claim could be
  // made at all (the window then opens all the same: a second beats none).
  std::function<std::expected<bool, std::string>()> claim_window;
};

// The start both hosts share, in this order: the crash hook, the main
// thread's name, the arguments (none; a test build also takes
// "--automation"), logging, `steps.after_logging`, the one-window claim, the
// command table and the interface files. A launch that ends here gets its
// exit status: 2 for arguments, 0 when another window was brought forward.
// A failure to log or to load the interface files is a crash.
std::expected<WindowStart, int> start_window_host(int argc, char** argv, const HostStartSteps& steps);

// The line that says the window is up: "manager starting | version=… |
// platform=…", followed by `details` (" | webview2=…").
void log_manager_starting(std::string_view details = {});

}  // namespace brinmoor
