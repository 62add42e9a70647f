#pragma once
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "platform/memory.hpp"

namespace brinmoor::install {

// Writes a verified package into the plug-in's cache folder (created with
// any missing parents) under `filename`, replacing an earlier file of that
// name; returns the file's full path. A volume without room for the package
// is refused before anything is written.
std::expected<std::string, std::string> save_package(const std::string& plugin_slug,
                                                     const std::string& filename,
                                                     std::span<const unsigned char> bytes);

// The package saved earlier under `filename` in the plug-in's cache folder,
// read back, when its SHA-256 matches `expected_sha256`; nothing otherwise.
std::optional<platform::ByteBuffer> cached_package(const std::string& plugin_slug,
                                                   const std::string& filename,
                                                   const std::string& expected_sha256);

}  // namespace brinmoor::install
