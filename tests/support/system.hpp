#pragma once
// The test support's own use of the system: the environment of this process,
// where the local application-data folder is.

#include <optional>
#include <string>

namespace brinmoor::testing {

void set_env(const std::string& name, const std::optional<std::string>& value);
std::optional<std::string> get_env(const std::string& name);

// The setting that moves the local application-data folder (nothing: the
// default place), and changing it.
std::optional<std::string> local_app_data_setting();
void set_local_app_data_setting(const std::optional<std::string>& folder);

}  // namespace brinmoor::testing
