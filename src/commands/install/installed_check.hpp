#pragma once
// Checking the installed bundles against the manifest and the install records.

#include <atomic>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "lib/json.hpp"

namespace brinmoor::install {

struct CheckOptions {
  // Compare each file's SHA-256 too, not only that it is there with its size.
  bool digests = false;
  // Files checked so far and all the files to check.
  std::function<void(std::size_t checked, std::size_t total)> progress = {};
  // Set from another thread to end the check early.
  const std::atomic<bool>* cancelled = nullptr;
};

struct PluginDamage {
  std::string plugin_slug;
  std::string version;
  std::string state;  // "missing": none of its bundles is there; "damaged"
  std::vector<std::string> problems;
};

struct CheckReport {
  std::vector<PluginDamage> plugins;
  // Bundles in the VST3 folder that no manifest record lists.
  std::vector<std::string> unknown_bundles;
  std::size_t checked_plugins = 0;
  bool cancelled = false;
};

// For each plug-in of the manifest: a bundle that is not there, a recorded
// file that is missing or has another size (or, with `digests`, another
// SHA-256). Bundles installed before files were recorded are only looked for.
std::expected<CheckReport, std::string> check_installed(const CheckOptions& options);

// {"cancelled", "checked_plugins", "plugins": [{"plugin_slug", "version",
// "state", "problems"}], "unknown_bundles"}
Json check_report_json(const CheckReport& report);

}  // namespace brinmoor::install
