/*
 * Builds the application's command table by letting each command group add its own rows to one
 * table, which is returned by value for the caller to own.
 */
#include "commands/diagnostics/diagnostics_commands.hpp"
#include "commands/install/install_commands.hpp"
#include "commands/store/store_commands.hpp"
#include "commands/update/update_commands.hpp"
#include "lib/app_commands.hpp"
#include "lib/command_table.hpp"
#include "lib/log_commands.hpp"

namespace brinmoor {

CommandTable make_command_table() {
  CommandTable table;
  add_app_commands(table);
  add_log_commands(table);
  add_store_commands(table);
  add_install_commands(table);
  add_update_commands(table);
  add_diagnostics_commands(table);
  return table;
}

}  // namespace brinmoor
