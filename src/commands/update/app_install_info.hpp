#pragma once
#include <expected>
#include <string>

#include "lib/json.hpp"

namespace brinmoor {

// Where the running manager lives. `program_path` is the running program
// file's path as the system reported it, or the system's error.
std::expected<Json, std::string> app_install_info(
    const std::expected<std::string, std::string>& program_path);

}  // namespace brinmoor
