#pragma once
#include <expected>
#include <span>
#include <string>

namespace brinmoor::install {

// Writes a verified package into the plug-in's cache folder (created with
// any missing parents) under `filename`, replacing an earlier file of that
// name; returns the file's full path. A volume without room for the package
// is refused before anything is written.
std::expected<std::string, std::string> save_package(const std::string& plugin_slug,
                                                     const std::string& filename,
                                                     std::span<const unsigned char> bytes);

}  // namespace brinmoor::install
