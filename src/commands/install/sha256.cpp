#include "commands/install/sha256.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

namespace brinmoor::install {

struct Sha256::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (state_->context == nullptr || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 context could not be set up");
  }
}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const unsigned char> bytes) {
  EVP_DigestUpdate(state_->context, bytes.data(), bytes.size());
}

std::string Sha256::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->context, digest, &length);
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 0xF];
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

}  // namespace brinmoor::install
