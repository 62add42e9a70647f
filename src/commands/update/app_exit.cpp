/*
 * Ends the application through a handler that can be replaced at run time, and ends the process
 * directly when the handler is empty or reports failure. The default handler does nothing and
 * reports success.
 */
#include "commands/update/app_exit.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "lib/log.hpp"

namespace brinmoor {
namespace {

std::mutex handler_mutex;
AppExitHandler installed_handler = [](int) -> std::expected<void, std::string> { return {}; };

}  // namespace

void set_app_exit_handler(AppExitHandler handler) {
  std::lock_guard lock(handler_mutex);
  installed_handler = std::move(handler);
}

void end_application(int exit_code) {
  AppExitHandler handler;
  {
    std::lock_guard lock(handler_mutex);
    // The copy is called after the lock is released, so a handler may itself call
    // set_app_exit_handler without deadlock.
    handler = installed_handler;
  }
  auto requested = handler ? handler(exit_code)
                           : std::expected<void, std::string>(std::unexpected("no exit handler is set"));
  if (requested) return;
  log::error(log::commands, "install_manager_update: could not ask the application to end (" +
                                requested.error() + ") — ending the process now");
  // _Exit is not required to flush stdio buffers, so pending output could be lost without this.
  std::fflush(stdout);
  std::_Exit(exit_code);
}

}  // namespace brinmoor
