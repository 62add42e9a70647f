#pragma once
#include <string>

#include "lib/command_table.hpp"

namespace brinmoor {

// The constant commands and the window shell's open operation.
void add_app_commands(CommandTable& table);

// Whether the shell's open operation accepts `target` (mail, phone and web
// addresses only).
bool is_openable_address(const std::string& target);

}  // namespace brinmoor
