#pragma once
#include <span>
#include <string>
#include <string_view>

#include "platform/sha256.hpp"

namespace brinmoor::http {

// SHA-256 fed piece by piece, as the bytes arrive.
class Sha256 {
 public:
  void update(std::span<const unsigned char> bytes);
  // 64 lower-case hexadecimal digits; ends the computation.
  std::string finish_hex();

 private:
  platform::Sha256Hasher hasher_;
};

// Compares a computed digest with a published one, ignoring case, and
// nothing else: blanks and line ends count.
bool digests_match(std::string_view computed_hex, std::string_view expected);

}  // namespace brinmoor::http
