#pragma once
// Putting written files and folder entries on disk before a step that
// depends on them, such as the rename that makes a copied tree live.

#include <expected>
#include <filesystem>
#include <string>

namespace brinmoor::platform {

// Waits until the content of the file at `path` is on disk.
std::expected<void, std::string> flush_file_to_disk(const std::filesystem::path& path);

// Waits until the entries of the folder at `path` (names created, removed or
// renamed in it) are on disk. A file system that cannot do this for folders
// is no failure.
std::expected<void, std::string> flush_folder_to_disk(const std::filesystem::path& path);

}  // namespace brinmoor::platform
