#pragma once
// The user's settings, kept in "config.json" in the manager data folder.

#include <expected>
#include <optional>
#include <string>

namespace brinmoor::store {

struct ManagerConfig {
  std::optional<std::string> custom_vst3_path;
  // Stored and read back; nothing on this platform uses it.
  std::optional<std::string> custom_au_path;
};

// The stored settings; any problem (no data folder, no file, unreadable or
// invalid content) gives a record with nothing set.
ManagerConfig load_settings();

// Replaces "config.json" with `config`.
std::expected<void, std::string> save_settings(const ManagerConfig& config);

}  // namespace brinmoor::store
