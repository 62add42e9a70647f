/*
 * Creates key pairs, reads secret keys from text and signs messages with them. For a key file,
 * key_file_text picks out the line and read_secret_key decodes it; sign then yields base64 that
 * decode_base64 and signed_by_one_of can take.
 */
#include "commands/release/signing.hpp"

#include <sodium.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace brinmoor::release {

KeyPair make_key_pair() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  KeyPair pair{};
  crypto_sign_keypair(pair.public_key.data(), pair.secret_key.data());
  return pair;
}

std::expected<std::string, std::string> key_file_text(std::string_view file_contents) {
  std::istringstream lines{std::string(file_contents)};
  for (std::string line; std::getline(lines, line);) {
    // std::getline splits at the line feed only, so a Windows line end leaves a "\r" that would
    // make an empty line look filled and a key fail to decode.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.starts_with('#')) continue;
    return line;
  }
  return std::unexpected(std::string("the key file holds no key"));
}

std::expected<SecretKey, std::string> read_secret_key(std::string_view base64) {
  const auto bytes = decode_base64(base64);
  SecretKey key{};
  if (!bytes || bytes->size() != key.size()) {
    return std::unexpected("a secret key is " + std::to_string(key.size()) + " bytes of base64");
  }
  std::ranges::copy(*bytes, key.begin());
  return key;
}

std::string sign(std::string_view message, const SecretKey& key) {
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  // The length is not asked for, as an Ed25519 signature always has 64 bytes; encoded, that is 88
  // characters.
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), key.data());
  return encode_base64(signature);
}

}  // namespace brinmoor::release
