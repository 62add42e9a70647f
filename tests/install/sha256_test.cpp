// SHA-256 against the published test vectors: the digest every download is
// checked with comes from the system's library on each system, and the
// tests' own digests come from the same place.

#include <gtest/gtest.h>

#include <string>

#include "commands/http/sha256.hpp"

namespace brinmoor {
namespace {

std::string digest_in_pieces(const std::string& message, std::size_t piece) {
  http::Sha256 hash;
  const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
  for (std::size_t at = 0; at < message.size(); at += piece) {
    hash.update(std::span(bytes + at, std::min(piece, message.size() - at)));
  }
  return hash.finish_hex();
}

TEST(Sha256, MatchesThePublishedVectorsWhateverTheFeedSize) {
  struct Case {
    std::string message;
    std::string digest;
    const char* reason;
  };
  for (const Case& c : {
           Case{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "no bytes at all"},
           Case{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "one block"},
           Case{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
                "padding spills into a second block"},
           Case{std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
                "many blocks"},
       }) {
    for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{7}, std::size_t{64}}) {
      EXPECT_EQ(digest_in_pieces(c.message, piece), c.digest) << c.reason << ", pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace brinmoor
