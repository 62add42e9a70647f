#pragma once
// Shared pieces of the install tests.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/recording_sink.hpp"
#include "support/test_support.hpp"

namespace brinmoor::testing {

// Every file and folder under `root`, relative to it, sorted.
inline std::vector<std::string> tree_of(const std::filesystem::path& root) {
  std::vector<std::string> entries;
  if (!std::filesystem::exists(root)) return entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    entries.push_back(std::filesystem::relative(entry.path(), root).string() +
                      (entry.is_directory() ? "/" : ""));
  }
  std::ranges::sort(entries);
  return entries;
}

}  // namespace brinmoor::testing
