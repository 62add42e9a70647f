#pragma once
// The manager's record of what it has installed, kept in "installed.json" in
// the manager data folder. Every operation reads the file afresh.

#include <expected>
#include <string>
#include <vector>

#include "lib/json.hpp"

namespace brinmoor::store {

struct InstalledPluginRecord {
  std::string plugin_slug;
  std::string version;
  std::string installed_at;
  std::vector<std::string> install_paths;
  std::string package_path;
  bool beta_only = false;
};

// In insertion order; normally one record per slug, but a hand-edited file
// may repeat one.
using InstalledManifest = std::vector<InstalledPluginRecord>;

// All six keys in their stored order.
Json record_json(const InstalledPluginRecord& record);
Json manifest_json(const InstalledManifest& manifest);

// The five required keys must be present with the right types, `beta_only`
// may be absent; other keys are ignored. The error names the first problem.
std::expected<InstalledPluginRecord, std::string> record_from_json(const Json& value);

// A missing file, or one holding only white space, is the empty manifest.
std::expected<InstalledManifest, std::string> read_manifest();
std::expected<void, std::string> write_manifest(const InstalledManifest& manifest);

}  // namespace brinmoor::store
