/*
 * Turns the arguments of a download call into a release statement, signs its text with one of the
 * test keys and merges both back into the arguments. The signature is made over the same string
 * that is stored under "statement", so the two match by construction. A key that cannot be read
 * throws instead of giving an unsigned result.
 */
#include "support/release_signing.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "commands/release/signing.hpp"
#include "lib/build_config.hpp"
#include "support/release_test_keys.hpp"

namespace brinmoor::testing {
namespace {

// Unpacks and parses the chosen key file on each call; a failure at either step is thrown as a
// logic_error.
release::SecretKey secret_key(ReleaseSigner signer) {
  const std::string_view file = signer == ReleaseSigner::demo_signing    ? demo_signing_secret_key_file
                                : signer == ReleaseSigner::demo_recovery ? demo_recovery_secret_key_file
                                                                         : foreign_secret_key_file;
  const auto text = release::key_file_text(file);
  if (!text) throw std::logic_error(text.error());
  const auto key = release::read_secret_key(*text);
  if (!key) throw std::logic_error(key.error());
  return *key;
}

}  // namespace

Json signed_text(const std::string& text, ReleaseSigner signer) {
  return Json{{"statement", text}, {"signature", release::sign(text, secret_key(signer))}};
}

Json signed_release(const release::Statement& statement, ReleaseSigner signer) {
  return signed_text(release::statement_text(statement), signer);
}

release::Statement statement_for_call(const Json& args, std::uint64_t size, std::string_view version) {
  const bool plugin = args.contains("pluginSlug");
  std::string sha256 = args.at("expectedSha256").get<std::string>();
  // The hash goes into the statement in lower case, "AB12" as "ab12". The lambda takes unsigned
  // char because tolower is undefined for negative values.
  std::ranges::transform(sha256, sha256.begin(), [](unsigned char c) { return std::tolower(c); });
  return release::Statement{
      .kind = std::string(plugin ? release::plugin_kind : release::manager_kind),
      .product = plugin ? args.at("pluginSlug").get<std::string>() : std::string(release::manager_product),
      .platform = config::platform_key,
      .version = std::string(!version.empty() ? version
                             : plugin         ? "1.0.0"
                                              : "99.0.0"),
      .sha256 = sha256,
      .size = size,
      .issued = "2026-01-01T00:00:00Z",
  };
}

Json with_signed_release(Json args, std::uint64_t size) {
  // Replaces a "statement" or "signature" already present; args is a copy, so the caller's object
  // stays as it was.
  args.update(signed_release(statement_for_call(args, size)));
  return args;
}

}  // namespace brinmoor::testing
