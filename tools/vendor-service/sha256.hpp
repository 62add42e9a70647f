#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vendor {

// Lower-case hexadecimal SHA-256 digests.
std::string sha256_hex(std::string_view bytes);
std::expected<std::string, std::string> sha256_file_hex(const std::filesystem::path& file);

}  // namespace vendor
