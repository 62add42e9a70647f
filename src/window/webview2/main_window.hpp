#pragma once
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "lib/dispatcher.hpp"
#include "window/core/ui_files.hpp"
#include "window/webview2/loader.hpp"

namespace brinmoor::webview2 {

// The window "main": a top-level window holding a WebView2 control that
// shows the interface from the embedded files under brinmoor://localhost/.
// Everything here runs on the thread that created it, the one running the
// message loop; replies and channel messages from workers are posted to it.
class MainWindow {
 public:
  // Opens the window and starts creating the web view in it, with its
  // profile in `user_data_folder`. When that fails later, `on_failure` runs
  // on the window's thread with the reason.
  static std::expected<std::unique_ptr<MainWindow>, std::string> open(
      const CommandTable& table, const UiFiles& files, const Loader& loader,
      const std::string& user_data_folder, std::function<void(const std::string&)> on_failure);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Runs `work` on the window's thread, from any thread.
  void post(std::function<void()> work);
  // Brings the window to the front.
  void present();

  struct State;

 private:
  explicit MainWindow(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace brinmoor::webview2
