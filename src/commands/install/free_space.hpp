#pragma once
// Saying that a disk is full before anything is written to it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "platform/volumes.hpp"

namespace brinmoor::install {

// Where the free space of a folder's volume comes from: the system
// (platform::volume_space), or a test's own answer.
using VolumeSpaceQuery =
    std::expected<platform::VolumeSpace, std::string> (*)(const std::filesystem::path& folder);

// Fails with "not enough free space on VOLUME: NEED needed, HAVE available"
// when the volume that `folder` (or its nearest existing parent) is on has
// less than `needed` bytes free, counting `freed_first` bytes that are
// removed there before the write. A volume whose space cannot be read is
// left to the write itself.
std::expected<void, std::string> ensure_free_space(const std::filesystem::path& folder, std::uint64_t needed,
                                                   std::uint64_t freed_first = 0,
                                                   VolumeSpaceQuery volume_space = platform::volume_space);

// Makes and removes a folder in the existing `folder`, and fails with the
// system's reason when none can be made there (no access, a read-only volume,
// a file system that is no place for files, which also reports no free
// space). A volume that is merely full passes: that is ensure_free_space's
// to say.
std::expected<void, std::string> ensure_folder_can_be_made_in(const std::filesystem::path& folder);

// A size as a person reads it, in MB below a gigabyte and in GB above (1 MB
// is 1024 × 1024 bytes, as Windows counts), with three significant digits.
// Rounded up or down, so a size needed never reads as less than one
// available that does not suffice.
enum class Rounding { up, down };
std::string size_text(std::uint64_t bytes, Rounding rounding);

// The bytes of the regular files in the tree at `root` (nothing when absent).
std::uint64_t tree_size(const std::filesystem::path& root);

}  // namespace brinmoor::install
