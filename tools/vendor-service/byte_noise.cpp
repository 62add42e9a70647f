/*
 * Produces a repeatable byte stream from a 64-bit seed, and such a seed from text. Each call of
 * next advances the state, so the bytes depend on the calls made before.
 */
#include "byte_noise.hpp"

#include <cstring>

namespace vendor {

std::uint64_t ByteNoise::next() {
  std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

void ByteNoise::append(std::string& out, std::size_t count) {
  const std::size_t start = out.size();
  out.resize(start + count);
  char* cursor = out.data() + start;
  std::size_t left = count;
  while (left > 0) {
    const std::uint64_t word = next();
    // The last word may be used in part: 10 bytes take 8 and then 2, and the other 6 are dropped,
    // so two appends of 10 differ from one of 20.
    const std::size_t take = left < sizeof word ? left : sizeof word;
    std::memcpy(cursor, &word, take);
    cursor += take;
    left -= take;
  }
}

std::uint64_t seed_from(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace vendor
