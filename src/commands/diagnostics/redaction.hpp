#pragma once
// Taking secrets out of text that leaves the machine for support.

#include <span>
#include <string>
#include <string_view>

namespace brinmoor::diagnostics {

// What stands in the place of a secret taken out.
inline constexpr std::string_view redacted_mark = "[redacted]";
inline constexpr std::string_view redacted_address_mark = "[e-mail address]";

// `text` without:
// - each of `known_secrets` (the session's tokens and address), as given and
//   percent-encoded; texts shorter than 4 characters are not looked for,
//   so a stray short value cannot blank out common words;
// - the credentials after "Bearer " or "Basic ";
// - the value of any member or parameter whose name says it holds a secret
//   (token, password, secret, authorization, cookie, credential, api key,
//   signature, session): `"name": "value"`, `name=value`, `name: value`;
// - JSON Web Tokens ("eyJ….….…");
// - anything shaped like an e-mail address, "@" written as "%40" too.
std::string redact(std::string_view text, std::span<const std::string> known_secrets);

}  // namespace brinmoor::diagnostics
