#pragma once
// SHA-256 from the system's cryptography library.

#include <array>
#include <memory>
#include <span>

namespace brinmoor::platform {

// A SHA-256 computation fed piece by piece.
class Sha256Hasher {
 public:
  using Digest = std::array<unsigned char, 32>;

  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;
  Sha256Hasher(Sha256Hasher&&) noexcept;
  Sha256Hasher& operator=(Sha256Hasher&&) noexcept;

  void update(std::span<const unsigned char> bytes);
  // Ends the computation.
  Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace brinmoor::platform
