// The manager on Windows: one window showing the interface in a WebView2
// control, answering its commands.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands/update/app_exit.hpp"
#include "lib/build_config.hpp"
#include "lib/command_table.hpp"
#include "lib/crash.hpp"
#include "lib/log.hpp"
#include "lib/thread_name.hpp"
#include "platform/platform.hpp"
#include "platform/win32/system_text.hpp"
#include "window/webview2/main_window.hpp"

namespace {

constexpr const char* runtime_page = "https://developer.microsoft.com/microsoft-edge/webview2/";

// A message box where someone can see it. In a session without a visible
// desktop (a service, a remote job) there is nobody to answer it, so none is
// shown; where no window can be made at all, the call fails at once.
void tell_the_user(const std::string& text) {
  USEROBJECTFLAGS flags{};
  if (GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof(flags), nullptr) &&
      (flags.dwFlags & WSF_VISIBLE) == 0)
    return;
  const auto wide = brinmoor::platform::win32::widen(text);
  const auto title = brinmoor::platform::win32::widen(brinmoor::config::product_name);
  if (!wide || !title) return;
  MessageBoxW(nullptr, wide->c_str(), title->c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// The window cannot be shown: says why in the log, on standard error and in
// a message box, and ends with status 1.
[[noreturn]] void give_up(const std::string& logged, const std::string& told) {
  brinmoor::log::error(brinmoor::log::app, logged);
  std::fprintf(stderr, "%s\n", logged.c_str());
  std::fflush(stderr);
  tell_the_user(told);
  std::fflush(stdout);
  std::_Exit(1);
}

[[noreturn]] void runtime_missing(const std::string& reason) {
  give_up("the WebView2 runtime is missing: " + reason + "; get it from " + runtime_page,
          std::string(brinmoor::config::product_name) +
              " needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.\n\n"
              "Get the Evergreen runtime from " +
              runtime_page + " and start the manager again.");
}

[[noreturn]] void window_failed(const std::string& reason) {
  give_up("the window could not be opened: " + reason,
          std::string(brinmoor::config::product_name) + " could not open its window:\n\n" + reason);
}

DWORD main_thread = 0;

// A finished manager update asks the application to end; the request comes
// from a worker thread and is carried out by the message loop.
std::expected<void, std::string> request_exit(int code) {
  if (PostThreadMessageW(main_thread, WM_QUIT, static_cast<WPARAM>(code), 0) == 0)
    return std::unexpected(brinmoor::platform::win32::last_error_text());
  return {};
}

std::expected<std::string, std::string> web_view_data_folder() {
  auto local = brinmoor::platform::local_app_data_dir();
  if (!local) return std::unexpected(local.error());
  const char separator = brinmoor::platform::path_separator();
  return *local + separator + brinmoor::config::app_identifier + separator + "WebView2";
}

}  // namespace

int main(int argc, char**) {
  brinmoor::install_crash_hook();
  brinmoor::set_thread_name("main");
  if (argc != 1) {
    std::fputs("brinmoor-manager takes no arguments\n", stderr);
    return 2;
  }
  if (auto started = brinmoor::log::start(); !started) {
    brinmoor::panic("failed to start logging: " + started.error());
  }
  main_thread = GetCurrentThreadId();
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) window_failed("COM could not be started");

  auto loader = brinmoor::webview2::load_loader();
  if (!loader) runtime_missing(loader.error());
  auto runtime = brinmoor::webview2::installed_runtime_version(*loader);
  if (!runtime) runtime_missing(runtime.error());

  const brinmoor::CommandTable table = brinmoor::make_command_table();
  auto files = brinmoor::UiFiles::load(brinmoor::embedded_ui_files);
  if (!files) brinmoor::panic("the application could not be run: " + files.error());
  auto data_folder = web_view_data_folder();
  if (!data_folder) window_failed(data_folder.error());

  brinmoor::set_app_exit_handler(request_exit);
  auto window = brinmoor::webview2::MainWindow::open(table, *files, *loader, *data_folder, window_failed);
  if (!window) window_failed(window.error());
  brinmoor::log::info(brinmoor::log::app,
                      std::string("manager starting | version=") + brinmoor::config::version +
                          " | platform=" + brinmoor::config::system_name + " | webview2=" + *runtime);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Background commands may still be running: end at once rather than tear
  // down objects they are using.
  std::fflush(stdout);
  std::_Exit(static_cast<int>(message.wParam));
}
