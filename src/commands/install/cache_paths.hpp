#pragma once
// A plug-in's place in the download cache: one folder per plug-in under
// "downloads" and one lock file per plug-in under "locks".

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brinmoor::install {

// cache root / "downloads" / the slug's file name (`slug_file_name`). The
// slug must be a single path component.
std::expected<std::filesystem::path, std::string> plugin_cache_folder(std::string_view plugin_slug);

// cache root / "locks" / (the slug's file name + ".lock"): the file that
// installs of one plug-in take turns on. Kept apart from "downloads" so that
// no slug's cache folder can bear the name of another slug's lock file.
std::expected<std::filesystem::path, std::string> plugin_lock_file(std::string_view plugin_slug);

// cache root / "locks" / "bundles" / (digest + ".lock"): the file that
// placements of a bundle at `destination` take turns on, whichever plug-in
// they install. The digest is of the destination's name key, so paths one
// disk takes as one share a lock.
std::expected<std::filesystem::path, std::string> bundle_lock_file(const std::filesystem::path& destination);

}  // namespace brinmoor::install
