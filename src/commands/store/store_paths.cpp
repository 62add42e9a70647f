#include "commands/store/store_paths.hpp"

#include "platform/platform.hpp"

namespace brinmoor::store {

std::string join_path(std::string base, std::initializer_list<std::string_view> components) {
  const char separator = platform::path_separator();
  for (const std::string_view component : components) {
    if (!base.ends_with(separator)) base += separator;
    base += component;
  }
  return base;
}

std::string default_vst3_folder(std::string_view program_files) {
  return join_path(std::string(program_files), {"Common Files", "VST3"});
}

std::filesystem::path utf8_path(const std::string& text) { return {std::u8string(text.begin(), text.end())}; }

}  // namespace brinmoor::store
