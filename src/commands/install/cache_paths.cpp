#include "commands/install/cache_paths.hpp"

#include <algorithm>

#include "commands/store/store_paths.hpp"
#include "platform/platform.hpp"

namespace brinmoor::install {

std::expected<std::filesystem::path, std::string> cache_root() {
  auto temp = platform::temp_dir();
  if (!temp) return std::unexpected(temp.error());
  return store::utf8_path(*temp) / "brinmoor-manager";
}

std::expected<std::filesystem::path, std::string> plugin_cache_folder(std::string_view plugin_slug) {
  auto root = cache_root();
  if (!root) return root;
  return *root / "downloads" / store::utf8_path(std::string(plugin_slug));
}

std::expected<std::filesystem::path, std::string> plugin_lock_file(std::string_view plugin_slug) {
  auto root = cache_root();
  if (!root) return root;
  return *root / "locks" / store::utf8_path(std::string(plugin_slug) + ".lock");
}

bool is_single_path_component(std::string_view value) {
  const auto is_control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
  return !value.empty() && value != "." && value != ".." &&
         value.find_first_of("\\/:") == std::string_view::npos && std::ranges::none_of(value, is_control);
}

}  // namespace brinmoor::install
