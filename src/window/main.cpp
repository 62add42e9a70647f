// The manager: one window showing the interface, answering its commands.

#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "commands/update/app_exit.hpp"
#include "lib/build_config.hpp"
#include "lib/command_table.hpp"
#include "lib/crash.hpp"
#include "lib/log.hpp"
#include "lib/thread_name.hpp"
#include "platform/paths.hpp"
#include "platform/platform.hpp"
#include "platform/single_window.hpp"
#include "window/glib_log.hpp"
#include "window/main_window.hpp"
#include "window/ui_files.hpp"

namespace {

// The program takes no arguments; a test build also takes "--automation".
bool read_arguments(int argc, char** argv, bool& automated) {
  automated = false;
  if (argc == 1) return true;
#ifdef BRINMOOR_AUTOMATION
  if (argc == 2 && std::string_view(argv[1]) == "--automation") {
    automated = true;
    return true;
  }
#endif
  (void)argv;
  return false;
}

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

// Claims the user's local application-data folder (the one the log lives in)
// for this window. Nothing comes back when a manager window already runs for
// it: that one has been brought to the front and this launch is done.
std::expected<std::unique_ptr<brinmoor::platform::WindowClaim>, std::string> claim_local_data_folder() {
  auto local = brinmoor::platform::local_app_data_dir();
  if (!local) return std::unexpected(local.error());
  const std::filesystem::path folder =
      brinmoor::platform::utf8_path(*local) / brinmoor::config::app_identifier;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(error.message());
  return brinmoor::platform::WindowClaim::claim(folder, present_on_main_loop);
}

}  // namespace

int main(int argc, char** argv) {
  brinmoor::install_crash_hook();
  brinmoor::set_thread_name("main");
  bool automated = false;
  if (!read_arguments(argc, argv, automated)) {
    std::fputs("brinmoor-manager takes no arguments\n", stderr);
    return 2;
  }
  // Logging first, so that a display that cannot be opened and GTK's own
  // warnings while starting are in the log too.
  if (auto started = brinmoor::log::start(); !started) {
    brinmoor::panic("failed to start logging: " + started.error());
  }
  brinmoor::route_glib_messages_to_log();
  auto claim = claim_local_data_folder();
  if (claim && *claim == nullptr) {
    brinmoor::log::info(brinmoor::log::app, "manager window already open; brought it to the front");
    return 0;
  }
  // Without a claim the window still opens: a second window beats none.
  if (!claim)
    brinmoor::log::warn(brinmoor::log::app, "failed to claim the local data folder: " + claim.error());
  if (!gtk_init_check(nullptr, nullptr)) {
    brinmoor::panic("the application could not be run: cannot open the display");
  }
  const brinmoor::CommandTable table = brinmoor::make_command_table();
  auto files = brinmoor::UiFiles::load();
  if (!files) brinmoor::panic("the application could not be run: " + files.error());

  brinmoor::set_app_exit_handler(request_exit);
  brinmoor::MainWindow window(table, *files, automated);
  main_window = &window;
  window.show();
  brinmoor::log::info(brinmoor::log::app, std::string("manager starting | version=") +
                                              brinmoor::config::version +
                                              " | platform=" + brinmoor::config::system_name);
  gtk_main();

  // Background commands may still be running: end at once rather than tear
  // down objects they are using.
  std::fflush(stdout);
  std::_Exit(exit_code);
}
