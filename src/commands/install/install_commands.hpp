/*
 * Declares the one function that registers the install commands.
 */
#pragma once
#include "lib/command_table.hpp"

namespace brinmoor {

void add_install_commands(CommandTable& table);

}  // namespace brinmoor
