#pragma once
// The download cache: "brinmoor-manager" in the per-user temporary folder,
// with one folder per plug-in under "downloads" and one lock file per
// plug-in under "locks".

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brinmoor::install {

std::expected<std::filesystem::path, std::string> cache_root();

// cache root / "downloads" / slug. The slug must be a single path component.
std::expected<std::filesystem::path, std::string> plugin_cache_folder(std::string_view plugin_slug);

// cache root / "locks" / (slug + ".lock"): the file that installs of one
// plug-in take turns on. Kept apart from "downloads" so that no slug's cache
// folder can bear the name of another slug's lock file.
std::expected<std::filesystem::path, std::string> plugin_lock_file(std::string_view plugin_slug);

// True when `value` names exactly one entry of a folder: not empty, not "."
// or "..", and free of separators, colons (drive prefixes, alternate
// streams) and control characters (NUL would cut the name short; Windows
// refuses the others in names, and a line end would split a log line).
bool is_single_path_component(std::string_view value);

}  // namespace brinmoor::install
