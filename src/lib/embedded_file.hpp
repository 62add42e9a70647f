#pragma once
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brinmoor {

// A file carried inside the program, Brotli-compressed at build time.
struct EmbeddedFile {
  std::string_view name;
  std::span<const unsigned char> compressed;
};

std::expected<std::string, std::string> decompress(const EmbeddedFile& file);

}  // namespace brinmoor
