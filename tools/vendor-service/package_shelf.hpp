#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "catalogue.hpp"

namespace vendor {

struct PackageFile {
  std::string file_name;
  std::filesystem::path path;
  std::string sha256;
  std::uint64_t size = 0;
};

// The package of each release, generated once into a cache folder that is
// keyed by the content version, so later starts reuse the files.
class PackageShelf {
 public:
  PackageShelf(const std::filesystem::path& data_dir, int big_package_mb);

  std::expected<PackageFile, std::string> provide(const Product& product, const std::string& platform_key,
                                                  const PlatformRelease& release);
  std::optional<PackageFile> find(const std::string& file_name) const;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::uint64_t sample_bytes_for(const Product& product, const std::string& platform_key) const;
  std::string file_name_for(const Product& product, const std::string& platform_key,
                            const PlatformRelease& release) const;

  std::filesystem::path folder_;
  std::uint64_t sample_bytes_;
  mutable std::mutex mutex_;
  std::map<std::string, PackageFile, std::less<>> packages_;
};

}  // namespace vendor
