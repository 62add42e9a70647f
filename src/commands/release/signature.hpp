#pragma once
// Ed25519 signatures through libsodium.

#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brinmoor::release {

using PublicKey = std::array<unsigned char, 32>;

// The bytes of standard base64 text (with padding), or nothing when the text
// is not that.
std::optional<std::vector<unsigned char>> decode_base64(std::string_view text);
std::string encode_base64(std::span<const unsigned char> bytes);

// A base64 public key; the error says what is wrong with it.
std::expected<PublicKey, std::string> read_public_key(std::string_view base64);

// Whether `signature` (64 bytes) is a valid Ed25519 signature of `message` by
// one of `keys`.
bool signed_by_one_of(std::span<const unsigned char> signature, std::string_view message,
                      std::span<const PublicKey> keys);

}  // namespace brinmoor::release
