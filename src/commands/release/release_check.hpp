#pragma once
// Whether a download call carries a release the vendor signed: checked
// before anything is downloaded, and the downloaded bytes against it after.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/release/release_statement.hpp"
#include "commands/release/signature.hpp"

namespace brinmoor::release {

// The statement and signature texts exactly as the vendor sent them.
struct SignedRelease {
  std::optional<std::string> statement;
  std::optional<std::string> signature;  // base64
};

// What the call asks to fetch.
struct CalledRelease {
  std::string_view kind;     // plugin_kind or manager_kind
  std::string_view product;  // the plug-in's slug, or manager_product
  std::string_view platform;
  std::string_view sha256;  // as the call gives it, any case
};

// With no keys: nothing is checked, the answer is no statement. With keys:
// the statement, signed by one of them and matching the call (kind, product,
// platform, SHA-256), or the refusal. A plug-in's statement may name its
// product with the "-beta" that the call's slug leaves off.
std::expected<std::optional<Statement>, std::string> check_release(const SignedRelease& release,
                                                                   const CalledRelease& call,
                                                                   std::span<const PublicKey> keys);

// Whether `size` downloaded bytes are what the statement, if any, says.
std::expected<void, std::string> check_downloaded_size(const std::optional<Statement>& statement,
                                                       std::string_view kind, std::uint64_t size);

// The log line of a build that names no keys, said once at start; nothing
// when it names some.
std::optional<std::string> unchecked_releases_notice(std::span<const PublicKey> keys);

}  // namespace brinmoor::release
