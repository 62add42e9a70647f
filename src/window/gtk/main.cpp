// The manager on Linux: one GTK window showing the interface in a WebKitGTK
// web view, answering its commands.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "commands/update/app_exit.hpp"
#include "lib/build_config.hpp"
#include "lib/crash.hpp"
#include "lib/log.hpp"
#include "lib/web_view_version.hpp"
#include "platform/paths.hpp"
#include "platform/platform.hpp"
#include "platform/single_window.hpp"
#include "window/core/start_up.hpp"
#include "window/gtk/glib_log.hpp"
#include "window/gtk/main_window.hpp"

namespace {

std::atomic<int> exit_code = 0;

// A finished manager update asks the application to end; the request comes
// from a worker thread and is carried out on the main loop.
std::expected<void, std::string> request_exit(int code) {
  exit_code = code;
  const auto quit = [](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  };
  if (g_idle_add(quit, nullptr) == 0) return std::unexpected("the main loop did not accept the request");
  return {};
}

brinmoor::MainWindow* main_window = nullptr;  // touched on the main thread only

// A later launch asked for the window: it is brought to the front on the
// main loop, where the window lives.
void present_on_main_loop() {
  const auto present = [](gpointer) -> gboolean {
    if (main_window != nullptr) main_window->present();
    brinmoor::log::info(brinmoor::log::app, "window presented for a second launch");
    return G_SOURCE_REMOVE;
  };
  g_idle_add(present, nullptr);
}

std::unique_ptr<brinmoor::platform::WindowClaim> claim;

// Claims the user's local application-data folder (the one the log lives in)
// for this window.
std::expected<bool, std::string> claim_local_data_folder() {
  auto local = brinmoor::platform::local_app_data_dir();
  if (!local) return std::unexpected(local.error());
  const std::filesystem::path folder =
      brinmoor::platform::utf8_path(*local) / brinmoor::config::app_identifier;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(error.message());
  auto claimed = brinmoor::platform::WindowClaim::claim(folder, present_on_main_loop);
  if (!claimed) return std::unexpected(claimed.error());
  claim = std::move(*claimed);
  return claim != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  auto start = brinmoor::start_window_host(
      argc, argv,
      {.after_logging = brinmoor::route_glib_messages_to_log, .claim_window = claim_local_data_folder});
  if (!start) return start.error();
  if (!gtk_init_check(nullptr, nullptr)) {
    brinmoor::panic("the application could not be run: cannot open the display");
  }
  brinmoor::set_app_exit_handler(request_exit);
  brinmoor::MainWindow window(start->table, start->files, start->automated);
  main_window = &window;
  window.show();
  brinmoor::set_web_view_version("WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
                                 std::to_string(webkit_get_minor_version()) + "." +
                                 std::to_string(webkit_get_micro_version()));
  brinmoor::log_manager_starting();
  gtk_main();

  // Background commands may still be running: end at once rather than tear
  // down objects they are using.
  std::fflush(stdout);
  std::_Exit(exit_code);
}
