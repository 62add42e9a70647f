#pragma once
#include <filesystem>
#include <string>

namespace brinmoor::install {

// A path as text the way it is shown: invalid parts become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace brinmoor::install
