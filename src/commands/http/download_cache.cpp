/*
 * Builds the cache path without creating the folder itself; a failure to find the temporary folder
 * is passed on unchanged.
 */
#include "commands/http/download_cache.hpp"

#include "platform/paths.hpp"
#include "platform/platform.hpp"

namespace brinmoor::http {

std::expected<std::filesystem::path, std::string> cache_root() {
  auto temp = platform::temp_dir();
  if (!temp) return std::unexpected(temp.error());
  return platform::utf8_path(*temp) / "brinmoor-manager";
}

}  // namespace brinmoor::http
