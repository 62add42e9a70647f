#pragma once
#include "lib/command_table.hpp"

namespace brinmoor {

// `frontend_log`: the interface's lines, prefixed "[ui] ".
void add_log_commands(CommandTable& table);

}  // namespace brinmoor
