#pragma once
// A plug-in's place in the download cache: one folder per plug-in under
// "downloads" and one lock file per plug-in under "locks".

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brinmoor::install {

// cache root / "downloads" / slug. The slug must be a single path component.
std::expected<std::filesystem::path, std::string> plugin_cache_folder(std::string_view plugin_slug);

// cache root / "locks" / (slug + ".lock"): the file that installs of one
// plug-in take turns on. Kept apart from "downloads" so that no slug's cache
// folder can bear the name of another slug's lock file.
std::expected<std::filesystem::path, std::string> plugin_lock_file(std::string_view plugin_slug);

}  // namespace brinmoor::install
