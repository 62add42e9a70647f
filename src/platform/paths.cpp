/*
 * Converts between UTF-8 text and path objects, joins components as text and checks names that
 * must stay one component.
 */
#include "platform/paths.hpp"

#include <algorithm>

#include "lib/utf8.hpp"
#include "platform/platform.hpp"

namespace brinmoor::platform {

std::filesystem::path utf8_path(std::string_view text) { return {std::u8string(text.begin(), text.end())}; }

std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return to_valid_utf8(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

std::string join_path(std::string base, std::initializer_list<std::string_view> components) {
  const char separator = path_separator();
  for (const std::string_view component : components) {
    // An empty base does not end with the separator either, so with '/' an empty base and "a" give
    // "/a".
    if (!base.ends_with(separator)) base += separator;
    base += component;
  }
  return base;
}

bool is_single_path_component(std::string_view value) {
  // Without the cast, a signed char would make the bytes of non-ASCII UTF-8 negative, hence below
  // 0x20.
  const auto is_control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
  return !value.empty() && value != "." && value != ".." &&
         value.find_first_of("\\/:") == std::string_view::npos && std::ranges::none_of(value, is_control);
}

}  // namespace brinmoor::platform
