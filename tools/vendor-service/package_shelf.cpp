/*
 * Finds or builds the ZIP for a release and remembers its size and digest. provide looks in the
 * map first, then in the cache folder, and builds only when neither has the file; a file found on
 * disk or just built is hashed and entered in the map. find sees that map alone, so a package left
 * by an earlier run is unknown to it until provide has been called for it.
 */
#include "package_shelf.hpp"

#include <unistd.h>
#include <atomic>
#include <system_error>

#include "package_builder.hpp"
#include "sha256.hpp"
#include "text.hpp"

namespace vendor {

PackageShelf::PackageShelf(const std::filesystem::path& data_dir, int big_package_mb)
    : folder_(data_dir / "packages" / concat("content-v", kPackageContentVersion)),
      sample_bytes_(static_cast<std::uint64_t>(big_package_mb) << 20) {}

std::uint64_t PackageShelf::sample_bytes_for(const Product& product, const std::string& platform_key) const {
  // Only the Windows package is large: that is the one the manager installs.
  return product.layout.carries_samples && platform_key.starts_with("windows") ? sample_bytes_ : 0;
}

std::string PackageShelf::file_name_for(const Product& product, const std::string& platform_key,
                                        const PlatformRelease& release) const {
  const std::uint64_t samples = sample_bytes_for(product, platform_key);
  // The size is part of the name, so another sample size leads to another cache file instead of an
  // old one: 104857600 >> 20 gives "-100mb".
  const std::string size_tag = samples > 0 ? concat("-", samples >> 20, "mb") : "";
  return concat(product.slug, "-", release.version, "-", platform_key, size_tag, ".zip");
}

std::expected<PackageFile, std::string> PackageShelf::provide(const Product& product,
                                                              const std::string& platform_key,
                                                              const PlatformRelease& release) {
  const std::string file_name = file_name_for(product, platform_key, release);
  if (auto known = find(file_name)) return *known;

  const std::filesystem::path path = folder_ / file_name;
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    std::filesystem::create_directories(folder_, error);
    if (error) return std::unexpected(concat("cannot create ", folder_.string(), ": ", error.message()));
    // Built under a private name and renamed, so an interrupted build never
    // leaves a file that a later start would take for a finished package.
    static std::atomic<unsigned> build_counter{0};
    // Process id and counter keep builds apart, between processes and between threads. The partial
    // file lies in the target folder so that the rename stays within one file system.
    const auto partial = folder_ / concat(".", file_name, ".", ::getpid(), "-", build_counter++, ".partial");
    const PackageRecipe recipe{.product_name = product.name,
                               .version = release.version,
                               .platform_key = platform_key,
                               .layout = product.layout,
                               .sample_bytes = sample_bytes_for(product, platform_key)};
    if (auto written = write_package(recipe, partial); !written) {
      std::filesystem::remove(partial, error);
      return std::unexpected(written.error());
    }
    // Two builds of the same package may both get here; each rename puts a finished file in place
    // in one step, and the later replaces the earlier.
    std::filesystem::rename(partial, path, error);
    if (error) return std::unexpected(concat("cannot store ", path.string(), ": ", error.message()));
  }

  // Also runs for a file kept from an earlier start, since this class saves no digest on disk.
  auto digest = sha256_file_hex(path);
  if (!digest) return std::unexpected(digest.error());
  const auto size = std::filesystem::file_size(path, error);
  if (error) return std::unexpected(concat("cannot read ", path.string(), ": ", error.message()));

  PackageFile package{file_name, path, *digest, size};
  // Locked only now, so a long build or hash doesn't hold up find.
  std::lock_guard lock(mutex_);
  packages_.insert_or_assign(file_name, package);
  return package;
}

std::optional<PackageFile> PackageShelf::find(const std::string& file_name) const {
  std::lock_guard lock(mutex_);
  const auto found = packages_.find(file_name);
  if (found == packages_.end()) return std::nullopt;
  return found->second;
}

}  // namespace vendor
