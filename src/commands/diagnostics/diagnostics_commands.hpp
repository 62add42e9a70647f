#pragma once
#include "lib/command_table.hpp"

namespace brinmoor {

// Making the diagnostics file for a support message, and saving a copy of it.
void add_diagnostics_commands(CommandTable& table);

}  // namespace brinmoor
