#pragma once
#include <string_view>

#include "lib/command_table.hpp"
#include "lib/log.hpp"

namespace brinmoor {

// `frontend_log`: the interface's lines, prefixed "[ui] ".
void add_log_commands(CommandTable& table);

// The record level for an interface level text; exact and case-sensitive.
log::Level frontend_log_level(std::string_view level);

}  // namespace brinmoor
