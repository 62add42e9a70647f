#pragma once
// Making keys and signing statements: the vendor's side, for the signing
// tool, the demo vendor service and the tests. The program only verifies.

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "commands/release/signature.hpp"

namespace brinmoor::release {

using SecretKey = std::array<unsigned char, 64>;

struct KeyPair {
  PublicKey public_key;
  SecretKey secret_key;
};

KeyPair make_key_pair();

// A key file holds the base64 key on its first line that is not blank and
// does not start with "#".
std::expected<std::string, std::string> key_file_text(std::string_view file_contents);
std::expected<SecretKey, std::string> read_secret_key(std::string_view base64);

// The base64 Ed25519 signature of `message`.
std::string sign(std::string_view message, const SecretKey& key);

}  // namespace brinmoor::release
