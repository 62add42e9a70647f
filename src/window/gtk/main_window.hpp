#pragma once
#include <memory>

#include "lib/dispatcher.hpp"
#include "window/core/ui_files.hpp"

namespace brinmoor {

// The window "main": a GTK window holding the web view that shows the
// interface, served from the embedded files under brinmoor://localhost/.
// Calls from the page go through `dispatcher`; replies and channel messages
// from worker threads are handed back to the GTK main thread.
class MainWindow {
 public:
  // With `automated`, the web view is driven by WebKitWebDriver (test builds).
  MainWindow(const CommandTable& table, const UiFiles& files, bool automated);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  void show();
  // Brings the window to the front (a second launch asked for it).
  void present();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace brinmoor
