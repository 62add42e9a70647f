#pragma once
// One manager window per user, as on Linux. The first launch holds the file
// `window.lock` in its local data folder (LocalAppData/<identifier>) open for
// writing and, once its window exists, writes the window's handle into it;
// a later launch finds the file held, reads the handle and asks that window
// to come to the front. Launches with another LocalAppData do not meet.

#include <windows.h>

#include <expected>
#include <memory>
#include <string>

namespace brinmoor::webview2 {

// The message a later launch posts to the first window.
UINT present_window_message();

class WindowClaim {
 public:
  // The claim, or nothing when another launch holds it (its window, when it
  // has one yet, has been asked to come forward).
  static std::expected<std::unique_ptr<WindowClaim>, std::string> claim(const std::string& folder);
  ~WindowClaim();
  WindowClaim(const WindowClaim&) = delete;
  WindowClaim& operator=(const WindowClaim&) = delete;

  // Tells later launches which window to bring forward.
  std::expected<void, std::string> announce(HWND window);

 private:
  explicit WindowClaim(HANDLE file) : file_(file) {}
  HANDLE file_;
};

}  // namespace brinmoor::webview2
