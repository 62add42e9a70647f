/*
 * Adds the store commands to the table the caller passes in.
 */
#pragma once
#include "lib/command_table.hpp"

namespace brinmoor {

void add_store_commands(CommandTable& table);

}  // namespace brinmoor
