/*
 * Derives a file name from a URL, cutting the query first so that a slash inside it is not taken
 * for a path separator.
 */
#include "commands/update/update_file_name.hpp"

namespace brinmoor {

std::string update_file_name(std::string_view url) {
  std::string_view name = url.substr(0, url.find('?'));
  if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.empty()) return "BrinmoorAudioManager-update";
  return std::string(name);
}

}  // namespace brinmoor
