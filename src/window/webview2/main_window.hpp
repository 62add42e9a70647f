#pragma once
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "lib/dispatcher.hpp"
#include "window/core/ui_files.hpp"
#include "window/webview2/loader.hpp"

namespace brinmoor::webview2 {

// What the window reports to the program: the web view could not be made
// (`failed`), or it ended and could not be brought back (`lost`). Both run on
// the window's thread with the reason.
struct WindowFailures {
  std::function<void(const std::string&)> failed;
  std::function<void(const std::string&)> lost;
};

// The window "main": a top-level window holding a WebView2 control that
// shows the interface from the embedded files under brinmoor://localhost/.
// Everything here runs on the thread that created it, the one running the
// message loop; replies and channel messages from workers are posted to it.
class MainWindow {
 public:
  // Opens the window and starts creating the web view in it, with its
  // profile in `user_data_folder`.
  static std::expected<std::unique_ptr<MainWindow>, std::string> open(const CommandTable& table,
                                                                      const UiFiles& files,
                                                                      const Loader& loader,
                                                                      const std::string& user_data_folder,
                                                                      WindowFailures failures);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Brings the window to the front.
  void present();
  // Closes the window from any thread, as the user would; the message loop
  // then ends with `exit_code`.
  std::expected<void, std::string> close(int exit_code);
  HWND handle() const;

  struct State;

 private:
  explicit MainWindow(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace brinmoor::webview2
