#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace brinmoor::install {

// `text` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

// A path as text the way it is shown: invalid parts become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace brinmoor::install
