/*
 * Computes SHA-256 digests piece by piece through the Windows CNG functions. A hasher creates its
 * own hash object from one algorithm handle shared by the whole process, `update` feeds it bytes
 * in as many calls as the caller likes, and `finish` takes the digest out.
 */
#include "platform/sha256.hpp"

#include <windows.h>
// After windows.h, which it builds on.
#include <bcrypt.h>

#include <climits>
#include <stdexcept>

namespace brinmoor::platform {
namespace {

// Opened once; an algorithm handle may make hashes on any thread.
BCRYPT_ALG_HANDLE sha256_algorithm() {
  // A local static is initialised once even when several threads arrive together. A failed open is
  // kept as null too, so later hashers fail in their constructor without another try.
  static const BCRYPT_ALG_HANDLE algorithm = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      return BCRYPT_ALG_HANDLE{nullptr};
    }
    return opened;
  }();
  return algorithm;
}

}  // namespace

struct Sha256Hasher::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash != nullptr) ::BCryptDestroyHash(hash);
  }
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) {
  const BCRYPT_ALG_HANDLE algorithm = sha256_algorithm();
  // If this throws, the already built `state_` is released with `hash` still null, which its
  // destructor skips.
  if (algorithm == nullptr ||
      !BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0))) {
    throw std::runtime_error("SHA-256 context could not be set up");
  }
}

// Defaulted here because `State` is complete only in this file, and destroying `state_` needs the
// full type.
Sha256Hasher::~Sha256Hasher() = default;
Sha256Hasher::Sha256Hasher(Sha256Hasher&&) noexcept = default;
Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&&) noexcept = default;

void Sha256Hasher::update(std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    // CNG takes a 32-bit length, so a larger span goes in pieces: 5 GiB is hashed as 4294967295
    // bytes and then 1073741825.
    const ULONG chunk = bytes.size() > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(bytes.size());
    ::BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes.data()), chunk, 0);
    bytes = bytes.subspan(chunk);
  }
}

Sha256Hasher::Digest Sha256Hasher::finish() {
  Digest digest{};
  ::BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  return digest;
}

}  // namespace brinmoor::platform
