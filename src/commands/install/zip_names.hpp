#pragma once
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace brinmoor::install {

// The entry names of a ZIP archive exactly as stored in its central
// directory, in directory order. The ZIP reader hands names out as C strings
// with any NUL turned into a blank, so a name holding a NUL can only be told
// from one holding a blank here.
std::expected<std::vector<std::string>, std::string> stored_entry_names(
    std::span<const unsigned char> archive);

}  // namespace brinmoor::install
