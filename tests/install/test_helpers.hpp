#pragma once
// Shared pieces of the install tests.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.hpp"
#include "support/recording_sink.hpp"
#include "support/test_support.hpp"

namespace brinmoor::testing {

// Every file and folder under `root`, relative to it with `/` between
// names on every system (a backslash within a Linux name stays), sorted.
inline std::vector<std::string> tree_of(const std::filesystem::path& root) {
  std::vector<std::string> entries;
  if (!std::filesystem::exists(root)) return entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    std::string name = platform::path_text(std::filesystem::relative(entry.path(), root));
    if constexpr (std::filesystem::path::preferred_separator == L'\\') std::ranges::replace(name, '\\', '/');
    entries.push_back(name + (entry.is_directory() ? "/" : ""));
  }
  std::ranges::sort(entries);
  return entries;
}

}  // namespace brinmoor::testing
