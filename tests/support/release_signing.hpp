#pragma once
// Signing what the tests serve, as the vendor does: the test build names the
// demo keys (resources/release-keys/), so every download call carries a
// release statement signed with one of them.

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/release/release_statement.hpp"
#include "lib/json.hpp"

namespace brinmoor::testing {

enum class ReleaseSigner {
  demo_signing,   // the demo signing key, named by the test build
  demo_recovery,  // the demo recovery key, named too
  foreign,        // a key no build names
};

// {"statement": …, "signature": …} for a text, signed as it is.
Json signed_text(const std::string& text, ReleaseSigner signer = ReleaseSigner::demo_signing);

// {"statement": …, "signature": …} for the statement, as a vendor answer has them.
Json signed_release(const release::Statement& statement, ReleaseSigner signer = ReleaseSigner::demo_signing);

// A statement of `kind` for what a download call asks for: its product (the
// call's plug-in slug, or the manager), its SHA-256, the build's platform,
// `size` bytes, and `version`.
release::Statement statement_for_call(const Json& args, std::uint64_t size, std::string_view version = "");

// The call's arguments with "statement" and "signature" of that statement, by
// the demo signing key; for the manager a release newer than the build.
Json with_signed_release(Json args, std::uint64_t size);

}  // namespace brinmoor::testing
