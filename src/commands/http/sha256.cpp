#include "commands/http/sha256.hpp"

#include <algorithm>

namespace brinmoor::http {

void Sha256::update(std::span<const unsigned char> bytes) { hasher_.update(bytes); }

std::string Sha256::finish_hex() {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : hasher_.finish()) {
    hex += digits[byte >> 4];
    hex += digits[byte & 0xF];
  }
  return hex;
}

// The computed digest is ASCII. No character outside ASCII lower-cases into
// ASCII hexadecimal digits or letters (the only ones that lower-case into
// ASCII at all are the Kelvin sign, to "k", and the dotted capital I, to "i"
// plus a combining dot), so lower-casing ASCII letters alone gives the same
// verdict as full Unicode lower-casing of both texts.
bool digests_match(std::string_view computed_hex, std::string_view expected) {
  return std::ranges::equal(computed_hex, expected, [](char a, char b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
  });
}

}  // namespace brinmoor::http
