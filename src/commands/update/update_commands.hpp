/*
 * Declares the function that adds the update commands to a command table.
 */
#pragma once
#include "lib/command_table.hpp"

namespace brinmoor {

void add_update_commands(CommandTable& table);

}  // namespace brinmoor
