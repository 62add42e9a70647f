/*
 * Builds the paths of download folders and lock files below the folder that cache_root gives, and
 * hands on its error when there is none. Plug-in paths come from the slug's file name, bundle
 * locks from a digest of the destination.
 */
#include "commands/install/cache_paths.hpp"

#include "commands/http/download_cache.hpp"
#include "commands/http/sha256.hpp"
#include "commands/install/name_key.hpp"
#include "commands/install/windows_names.hpp"
#include "platform/paths.hpp"

namespace brinmoor::install {

std::expected<std::filesystem::path, std::string> plugin_cache_folder(std::string_view plugin_slug) {
  auto root = http::cache_root();
  if (!root) return root;
  return *root / "downloads" / platform::utf8_path(slug_file_name(plugin_slug));
}

std::expected<std::filesystem::path, std::string> plugin_lock_file(std::string_view plugin_slug) {
  auto root = http::cache_root();
  if (!root) return root;
  return *root / "locks" / platform::utf8_path(slug_file_name(plugin_slug) + ".lock");
}

std::expected<std::filesystem::path, std::string> bundle_lock_file(const std::filesystem::path& destination) {
  auto root = http::cache_root();
  if (!root) return root;
  const std::u32string key = name_key(platform::path_text(destination));
  http::Sha256 digest;
  // Hashes the key's char32_t units as they lie in memory. Changing name_key or this encoding
  // renames the locks, and programs that differ here no longer exclude each other.
  digest.update({reinterpret_cast<const unsigned char*>(key.data()), key.size() * sizeof(char32_t)});
  return *root / "locks" / "bundles" / (digest.finish_hex() + ".lock");
}

}  // namespace brinmoor::install
