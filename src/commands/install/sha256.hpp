#pragma once
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace brinmoor::install {

// SHA-256 fed piece by piece, as the bytes arrive.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const unsigned char> bytes);
  // 64 lower-case hexadecimal digits; ends the computation.
  std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Compares a computed digest with a published one, ignoring case, and
// nothing else: blanks and line ends count.
bool digests_match(std::string_view computed_hex, std::string_view expected);

}  // namespace brinmoor::install
