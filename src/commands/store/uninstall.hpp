#pragma once
#include <expected>
#include <string>
#include <vector>

namespace brinmoor::store {

// Deletes the files that the first record of `plugin_slug` lists, then its
// package file, and drops every record of that slug from the manifest, then
// its kept version and hold (install_records.hpp).
// Gives the paths that were removed; paths already gone are skipped. When
// any path cannot be removed, all such failures are reported together and
// the manifest is left as it was, so the uninstall can be repeated.
std::expected<std::vector<std::string>, std::string> uninstall_plugin(const std::string& plugin_slug);

}  // namespace brinmoor::store
