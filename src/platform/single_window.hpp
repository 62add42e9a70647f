#pragma once
// One manager window per user data folder. The first launch holds a lock
// file in the folder and listens on a local socket beside it; a later launch
// finds the lock held and, through the socket, asks the first to present its
// window instead of opening a second one. Launches with other data folders
// (other users, or test sandboxes) do not see each other.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace brinmoor::platform {

class WindowClaim {
 public:
  // Claims `folder` for this process's window. Returns the claim when no
  // other process holds it; `on_present` then runs, on a thread of its own,
  // each time a later launch asks. Returns nothing when another process holds
  // it and has been asked to present its window.
  static std::expected<std::unique_ptr<WindowClaim>, std::string> claim(const std::filesystem::path& folder,
                                                                        std::function<void()> on_present);
  ~WindowClaim();
  WindowClaim(const WindowClaim&) = delete;
  WindowClaim& operator=(const WindowClaim&) = delete;

  struct Listener;

 private:
  explicit WindowClaim(std::unique_ptr<Listener> listener);
  std::unique_ptr<Listener> listener_;
};

}  // namespace brinmoor::platform
