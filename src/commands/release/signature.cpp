/*
 * Wraps libsodium's base64 and Ed25519 calls so that callers deal in spans, strings and expected
 * values. Functions that call the library go through start_sodium first, which throws if it cannot
 * be initialised, while bad input comes back as an empty optional, an error or false.
 */
#include "commands/release/signature.hpp"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

namespace brinmoor::release {
namespace {

void start_sodium() {
  // Safe to call from several threads; later calls only answer 1.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

}  // namespace

std::optional<std::vector<unsigned char>> decode_base64(std::string_view text) {
  start_sodium();
  // Rounded up so that it is never too small: 88 characters give 22 * 3 + 3 = 69 bytes of room for
  // the 64 of a signature.
  std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder stops at the first character it cannot use and still reports
  // success, so the position is compared as well. No character is skipped: a trailing blank or
  // line break makes the text invalid.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

std::string encode_base64(std::span<const unsigned char> bytes) {
  start_sodium();
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

std::expected<PublicKey, std::string> read_public_key(std::string_view base64) {
  const auto bytes = decode_base64(base64);
  if (!bytes) return std::unexpected(std::string("the key is not base64 text"));
  PublicKey key{};
  if (bytes->size() != key.size()) {
    return std::unexpected("the key has " + std::to_string(bytes->size()) + " bytes, not " +
                           std::to_string(key.size()));
  }
  std::ranges::copy(*bytes, key.begin());
  return key;
}

bool signed_by_one_of(std::span<const unsigned char> signature, std::string_view message,
                      std::span<const PublicKey> keys) {
  start_sodium();
  // The library call below takes no signature length and reads 64 bytes whatever the span holds.
  if (signature.size() != crypto_sign_BYTES) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
  return std::ranges::any_of(keys, [&](const PublicKey& key) {
    return crypto_sign_verify_detached(signature.data(), bytes, message.size(), key.data()) == 0;
  });
}

}  // namespace brinmoor::release
