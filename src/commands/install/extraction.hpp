#pragma once
// Unpacking a downloaded ZIP package into the plug-in's "extracted" folder.

#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "platform/memory.hpp"

namespace brinmoor::install {

// True when the file name's extension (after its last dot, unless that dot
// starts the name) is "zip" in any case. The content is not looked at.
bool is_zip_package(const std::filesystem::path& package_path);

struct ExtractionOptions {
  // Entries are unpacked on this many threads when their output paths cannot
  // collide; otherwise, and with 1, strictly one after another.
  unsigned threads = 2;
};

// Reads the package into `scratch` (reusing its memory), empties
// `plugin_cache_folder`/"extracted" and unpacks the archive there; returns
// that folder's path. After a failure the folder is removed again. A volume
// without room for the unpacked entries is refused before the earlier tree
// is touched.
std::expected<std::string, std::string> extract_package(const std::filesystem::path& package_path,
                                                        const std::filesystem::path& plugin_cache_folder,
                                                        platform::ByteBuffer& scratch,
                                                        const ExtractionOptions& options = {});

// Removes `plugin_cache_folder`/"extracted" with everything in it, if it is
// there; the error is the system's text.
std::expected<void, std::string> remove_extraction(const std::filesystem::path& plugin_cache_folder);

// Unpacks every entry with a safe relative path into `folder`, checking each
// entry's CRC-32; entries with unsafe names are skipped without a word.
// Names that a disk ignoring case or normalisation would take as one are
// written as one, spelled as the first entry spelled them, so the tree is the
// same on every disk. Archives whose entries overlap are refused before
// anything is written. Stops at the first failing entry in archive order.
std::expected<void, std::string> extract_archive(std::span<const unsigned char> archive,
                                                 const std::filesystem::path& folder,
                                                 const ExtractionOptions& options = {});

}  // namespace brinmoor::install
