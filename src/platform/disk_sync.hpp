#pragma once
// Putting written files and folder entries on disk before a step that
// depends on them, such as the rename that makes a copied tree live.

#include <expected>
#include <filesystem>
#include <string>

namespace brinmoor::platform {

// Asks the system to start writing the content of the file at `path` to disk
// without waiting for it, so that a later flush finds less to do. Only a hint:
// nothing is reported.
void start_flush_to_disk(const std::filesystem::path& path);

// Waits until the content of the file at `path` is on disk.
std::expected<void, std::string> flush_file_to_disk(const std::filesystem::path& path);

// Waits until the entries of the folder at `path` (names created, removed or
// renamed in it) are on disk. A file system that cannot do this for folders
// is no failure.
std::expected<void, std::string> flush_folder_to_disk(const std::filesystem::path& path);

}  // namespace brinmoor::platform
