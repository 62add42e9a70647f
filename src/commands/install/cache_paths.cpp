#include "commands/install/cache_paths.hpp"

#include "commands/http/download_cache.hpp"
#include "platform/paths.hpp"

namespace brinmoor::install {

std::expected<std::filesystem::path, std::string> plugin_cache_folder(std::string_view plugin_slug) {
  auto root = http::cache_root();
  if (!root) return root;
  return *root / "downloads" / platform::utf8_path(plugin_slug);
}

std::expected<std::filesystem::path, std::string> plugin_lock_file(std::string_view plugin_slug) {
  auto root = http::cache_root();
  if (!root) return root;
  return *root / "locks" / platform::utf8_path(std::string(plugin_slug) + ".lock");
}

}  // namespace brinmoor::install
