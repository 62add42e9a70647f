// The manager on Windows: one window showing the interface in a WebView2
// control, answering its commands.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands/update/app_exit.hpp"
#include "lib/build_config.hpp"
#include "lib/crash.hpp"
#include "lib/log.hpp"
#include "lib/web_view_version.hpp"
#include "platform/platform.hpp"
#include "platform/win32/system_text.hpp"
#include "window/core/start_up.hpp"
#include "window/webview2/main_window.hpp"
#include "window/webview2/window_claim.hpp"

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

// The web view ended and could not be brought back: the crash path, after
// telling the user.
[[noreturn]] void web_view_lost(const std::string& reason) {
  tell_the_user(std::string(brinmoor::config::product_name) +
                " has to close: its window stopped working and could not be restarted.\n\n" + reason);
  brinmoor::panic("the web view could not be recovered: " + reason);
}

brinmoor::webview2::MainWindow* main_window = nullptr;

// A finished manager update asks the application to end; the request comes
// from a worker thread. The window closes as when the user closes it, so the
// web view ends in order and the loop ends with `code`.
std::expected<void, std::string> request_exit(int code) {
  if (main_window == nullptr) return std::unexpected(std::string("the window is not open"));
  return main_window->close(code);
}

std::string local_data_folder() {
  auto local = brinmoor::platform::local_app_data_dir();
  if (!local) return {};
  return *local + brinmoor::platform::path_separator() + brinmoor::config::app_identifier;
}

std::unique_ptr<brinmoor::webview2::WindowClaim> claim;

std::expected<bool, std::string> claim_local_data_folder() {
  auto local = brinmoor::platform::local_app_data_dir();
  if (!local) return std::unexpected(local.error());
  auto claimed = brinmoor::webview2::WindowClaim::claim(local_data_folder());
  if (!claimed) return std::unexpected(claimed.error());
  claim = std::move(*claimed);
  return claim != nullptr;
}

std::expected<std::string, std::string> web_view_data_folder() {
  auto local = brinmoor::platform::local_app_data_dir();
  if (!local) return std::unexpected(local.error());
  return local_data_folder() + brinmoor::platform::path_separator() + "WebView2";
}

}  // namespace

int main(int argc, char** argv) {
  auto start =
      brinmoor::start_window_host(argc, argv, {.after_logging = {}, .claim_window = claim_local_data_folder});
  if (!start) return start.error();
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) window_failed("COM could not be started");

  auto loader = brinmoor::webview2::load_loader();
  if (!loader) runtime_missing(loader.error());
  auto runtime = brinmoor::webview2::installed_runtime_version(*loader);
  if (!runtime) runtime_missing(runtime.error());
  auto data_folder = web_view_data_folder();
  if (!data_folder) window_failed(data_folder.error());

  auto window = brinmoor::webview2::MainWindow::open(start->table, start->files, *loader, *data_folder,
                                                     {.failed = window_failed, .lost = web_view_lost});
  if (!window) window_failed(window.error());
  main_window = window->get();
  if (claim)
    if (auto announced = claim->announce((*window)->handle()); !announced)
      brinmoor::log::warn(brinmoor::log::app, announced.error());
  brinmoor::set_app_exit_handler(request_exit);
  brinmoor::set_web_view_version("WebView2 " + *runtime);
  brinmoor::log_manager_starting(" | webview2=" + *runtime);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  brinmoor::log::info(brinmoor::log::app, "manager ending");
  brinmoor::log::stop();
  // Background commands may still be running: end at once rather than tear
  // down objects they are using.
  std::fflush(stdout);
  std::_Exit(static_cast<int>(message.wParam));
}
