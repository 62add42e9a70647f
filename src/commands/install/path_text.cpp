/*
 * Converts a path to UTF-8 and repairs it; the cast only views the `char8_t` bytes as `char`.
 */
#include "commands/install/path_text.hpp"

#include "lib/utf8.hpp"

namespace brinmoor::install {

std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return to_valid_utf8(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

}  // namespace brinmoor::install
