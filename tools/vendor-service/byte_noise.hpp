#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vendor {

// Fast, seeded pseudo-random bytes (splitmix64): package content that does not
// compress and is the same on every run for the same seed.
class ByteNoise {
 public:
  explicit ByteNoise(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next();
  void append(std::string& out, std::size_t count);

 private:
  std::uint64_t state_;
};

// A stable 64-bit seed from text (FNV-1a).
std::uint64_t seed_from(std::string_view text);

}  // namespace vendor
