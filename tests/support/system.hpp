#pragma once
// The test support's own use of the system: the environment of this process.

#include <optional>
#include <string>

namespace brinmoor::testing {

void set_env(const std::string& name, const std::optional<std::string>& value);
std::optional<std::string> get_env(const std::string& name);

}  // namespace brinmoor::testing
