/*
 * Takes a host from process entry to the point where its window can be built. There are three ways
 * out: the start data, an exit status for a launch that ends quietly, or a panic when the program
 * cannot run at all. The order of steps matters, because each one relies on what the earlier ones
 * set up.
 */
#include "window/core/start_up.hpp"

#include <cstdio>

#include "commands/release/build_keys.hpp"
#include "commands/release/release_check.hpp"
#include "lib/build_config.hpp"
#include "lib/crash.hpp"
#include "lib/log.hpp"
#include "lib/thread_name.hpp"

namespace brinmoor {
namespace {

// The program takes no arguments; a test build also takes "--automation".
std::expected<bool, std::string> read_arguments(int argc, char** argv) {
  // `argc` counts the program's own name, so 1 means no arguments.
  if (argc == 1) return false;
#ifdef BRINMOOR_AUTOMATION
  if (argc == 2 && std::string_view(argv[1]) == "--automation") return true;
#endif
  (void)argv;
  return std::unexpected("brinmoor-manager takes no arguments");
}

}  // namespace

std::expected<WindowStart, int> start_window_host(int argc, char** argv, const HostStartSteps& steps) {
  install_crash_hook();
  set_thread_name("main");
  // Arguments are checked before logging starts, so a mistake is reported on stderr and leaves the
  // log untouched.
  const auto automated = read_arguments(argc, argv);
  if (!automated) {
    std::fprintf(stderr, "%s\n", automated.error().c_str());
    return std::unexpected(2);
  }
  if (auto started = log::start(); !started) panic("failed to start logging: " + started.error());
  if (steps.after_logging) steps.after_logging();
  // Called without a test for emptiness, so a host must set `claim_window`; only `after_logging`
  // is optional.
  const auto claimed = steps.claim_window();
  // The claim has three outcomes: true goes on, false ends this launch with status 0, and an error
  // falls through to the warning and goes on too.
  if (claimed && !*claimed) {
    log::info(log::app, "manager window already open; brought it to the front");
    return std::unexpected(0);
  }
  if (!claimed) log::warn(log::app, "failed to claim the manager window: " + claimed.error());
  // Loaded after the claim, so a launch that only brings another window forward does not
  // decompress the files.
  auto files = UiFiles::load(embedded_ui_files);
  if (!files) panic("the application could not be run: " + files.error());
  return WindowStart{*automated, make_command_table(), std::move(*files)};
}

void log_manager_starting(std::string_view details) {
  log::info(log::app, std::string("manager starting | version=") + config::version +
                          " | platform=" + config::system_name + std::string(details));
  // The notice is optional; without one, no second line is logged.
  if (const auto notice = release::unchecked_releases_notice(release::build_keys()))
    log::warn(log::app, *notice);
}

}  // namespace brinmoor
