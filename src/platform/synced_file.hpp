#pragma once
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace brinmoor::platform {

// Creates `path` (or truncates it), writes all of `bytes`, carrying on after
// interrupted and partial writes, asks the system to put the file on disk and
// closes it. A failed flush request is not reported; every other failure is,
// with the system's error text.
std::expected<void, std::string> write_file_synced(const std::filesystem::path& path,
                                                   std::span<const unsigned char> bytes);

}  // namespace brinmoor::platform
