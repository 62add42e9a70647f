#pragma once
// Paths in expected results, as the system at hand writes them.

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/paths.hpp"

namespace brinmoor::testing {

// An absolute path written the POSIX way ("/opt/x"), as this system writes
// it: on Windows with backslashes and on drive C ("C:\opt\x").
inline std::string native_path(std::string_view posix_style) {
#ifdef _WIN32
  std::string text(posix_style);
  std::ranges::replace(text, '/', '\\');
  return text.starts_with('\\') ? "C:" + text : text;
#else
  return std::string(posix_style);
#endif
}

// `path` as text with the system's own separators throughout.
inline std::string path_string(const std::filesystem::path& path) {
  return platform::path_text(std::filesystem::path(path).make_preferred());
}

}  // namespace brinmoor::testing
