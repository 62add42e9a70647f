/*
 * Decides whether a download may go ahead by tying the vendor's signed text to what the caller
 * asked for. check_release works in a fixed order: signature over the raw text, then parsing, then
 * comparison with the call, so text that no key signed is never parsed. The statement it returns
 * is what check_downloaded_size needs once the size is known. An empty key list switches both
 * checks off, and unchecked_releases_notice gives the text that says so.
 */
#include "commands/release/release_check.hpp"

#include <algorithm>
#include <cctype>

namespace brinmoor::release {
namespace {

// What the messages call the download of each kind.
std::string noun(std::string_view kind) { return kind == manager_kind ? "update" : "package"; }

std::string kind_phrase(std::string_view kind) {
  if (kind == manager_kind) return "a manager release";
  if (kind == plugin_kind) return "a plug-in package";
  // Reached when a signed statement names some other kind, as read_statement accepts any text
  // there.
  return "kind \"" + std::string(kind) + "\"";
}

std::string lower(std::string_view text) {
  std::string lowered(text);
  // The parameter is unsigned char because std::tolower is undefined for the negative values a
  // plain char can hold.
  std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) { return std::tolower(c); });
  return lowered;
}

bool product_matches(std::string_view stated, const CalledRelease& call) {
  if (stated == call.product) return true;
  constexpr std::string_view beta = "-beta";
  // The exact length leaves no room between slug and suffix: a call for "reverb" (6) accepts
  // "reverb-beta" (11 = 6 + 5) but not "reverb-x-beta" (13). A call for "reverb-beta" does not
  // accept a statement for "reverb".
  return call.kind == plugin_kind && stated.size() == call.product.size() + beta.size() &&
         stated.starts_with(call.product) && stated.ends_with(beta);
}

std::expected<void, std::string> check_match(const Statement& statement, const CalledRelease& call) {
  const std::string refused = "release statement does not match this " + noun(call.kind) + ": ";
  if (statement.kind != call.kind)
    return std::unexpected(refused + "it is for " + kind_phrase(statement.kind));
  if (!product_matches(statement.product, call)) {
    return std::unexpected(refused + "it is for \"" + statement.product + "\", not \"" +
                           std::string(call.product) + "\"");
  }
  if (statement.platform != call.platform) {
    return std::unexpected(refused + "it is for platform \"" + statement.platform + "\", not \"" +
                           std::string(call.platform) + "\"");
  }
  // Only the call's digest needs lowering, since read_statement has already refused upper case in
  // the statement's.
  if (statement.sha256 != lower(call.sha256)) {
    return std::unexpected(refused + "its SHA-256 differs from the one to download");
  }
  return {};
}

}  // namespace

std::expected<std::optional<Statement>, std::string> check_release(const SignedRelease& release,
                                                                   const CalledRelease& call,
                                                                   std::span<const PublicKey> keys) {
  if (keys.empty()) return std::nullopt;
  if (!release.statement || !release.signature) {
    return std::unexpected(noun(call.kind) + " is not signed: no release statement came with it");
  }
  const auto signature = decode_base64(*release.signature);
  if (!signature || !signed_by_one_of(*signature, *release.statement, keys)) {
    return std::unexpected(noun(call.kind) + " is not signed by a Brinmoor Audio release key");
  }
  auto statement = read_statement(*release.statement);
  if (!statement) return std::unexpected(statement.error());
  if (auto matches = check_match(*statement, call); !matches) return std::unexpected(matches.error());
  return std::move(*statement);
}

std::expected<void, std::string> check_downloaded_size(const std::optional<Statement>& statement,
                                                       std::string_view kind, std::uint64_t size) {
  // A missing statement passes, as check_release succeeds without one only when the build names no
  // keys.
  if (!statement || statement->size == size) return {};
  return std::unexpected(noun(kind) + " size does not match its release statement (" + std::to_string(size) +
                         " bytes downloaded, " + std::to_string(statement->size) + " stated)");
}

std::optional<std::string> unchecked_releases_notice(std::span<const PublicKey> keys) {
  if (!keys.empty()) return std::nullopt;
  return "this build names no release keys: packages and updates are installed without checking "
         "release statements";
}

}  // namespace brinmoor::release
