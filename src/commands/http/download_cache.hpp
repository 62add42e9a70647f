#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace brinmoor::http {

// The download cache: "brinmoor-manager" in the per-user temporary folder,
// where packages and installers are saved once verified.
std::expected<std::filesystem::path, std::string> cache_root();

}  // namespace brinmoor::http
