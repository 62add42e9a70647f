#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "catalogue.hpp"

namespace vendor {

// Bump when the content of generated packages changes, so cached ones are rebuilt.
inline constexpr int kPackageContentVersion = 1;

struct PackageRecipe {
  std::string product_name;
  std::string version;
  std::string platform_key;  // "windows_x64", "macos_arm64", ...
  PackageLayout layout;
  std::uint64_t sample_bytes = 0;  // sample content in each bundle's resources
};

// Writes a ZIP archive of VST3 bundles: for Windows keys
// "<Name>.vst3/Contents/x86_64-win/<Name>.vst3", for macOS keys
// "<Name>.vst3/Contents/MacOS/<Name>", each with moduleinfo.json and presets.
std::expected<void, std::string> write_package(const PackageRecipe& recipe,
                                               const std::filesystem::path& file);

}  // namespace vendor
