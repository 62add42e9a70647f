#pragma once
// The vendor's release public keys this build names (BRINMOOR_RELEASE_KEYS).

#include <span>

#include "commands/release/signature.hpp"

namespace brinmoor::release {

// Read once; none when the build names no keys.
std::span<const PublicKey> build_keys();

}  // namespace brinmoor::release
