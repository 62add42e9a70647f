/*
 * Translates statement modes to names and back, and adds a signed release statement to an answer.
 * Signing fixes the issue time, turns the statement into text, signs that text and stores both;
 * each test mode changes one step of this path.
 */
#include "release_signer.hpp"

#include <array>
#include <stdexcept>
#include <utility>

#include "commands/release/signing.hpp"
#include "release_signer_keys.hpp"
#include "sha256.hpp"
#include "text.hpp"

namespace vendor {

namespace {

constexpr std::array<std::pair<StatementMode, std::string_view>, 5> kModeNames{{
    {StatementMode::signed_demo, "signed"},
    {StatementMode::missing, "missing"},
    {StatementMode::wrong, "wrong"},
    {StatementMode::foreign, "foreign"},
    {StatementMode::mismatch, "mismatch"},
}};

brinmoor::release::SecretKey secret_key(std::string_view file) {
  const auto text = brinmoor::release::key_file_text(file);
  if (!text) throw std::logic_error(text.error());
  const auto key = brinmoor::release::read_secret_key(*text);
  if (!key) throw std::logic_error(key.error());
  return *key;
}

}  // namespace

std::optional<StatementMode> parse_statement_mode(std::string_view name) {
  for (const auto& [mode, mode_name] : kModeNames) {
    if (mode_name == name) return mode;
  }
  return std::nullopt;
}

std::string_view statement_mode_name(StatementMode mode) {
  for (const auto& [known, name] : kModeNames) {
    if (known == mode) return name;
  }
  return "signed";
}

void ReleaseSigner::sign_into(nlohmann::ordered_json& answer, brinmoor::release::Statement statement) const {
  // Both keys are read once, on the first call in any mode, and then shared between threads. A key
  // that cannot be read throws from that call.
  static const auto demo_key = secret_key(kDemoSigningSecretKeyFile);
  static const auto foreign_key = secret_key(kForeignSecretKeyFile);
  // The mode is atomic and may change meanwhile, so one copy serves all the tests below.
  const StatementMode current = mode;
  if (current == StatementMode::missing) return;
  statement.issued = utc_timestamp();
  // Replaced before the text is made, so the signature itself is valid and only the stated digest
  // disagrees with the package.
  if (current == StatementMode::mismatch) statement.sha256 = sha256_hex("bytes the vendor never released");
  const std::string text = brinmoor::release::statement_text(statement);
  std::string signature;
  if (current == StatementMode::wrong) {
    // The signature covers one trailing space that the statement in the answer lacks, so it does
    // not verify.
    signature = brinmoor::release::sign(text + " ", demo_key);
  } else {
    signature = brinmoor::release::sign(text, current == StatementMode::foreign ? foreign_key : demo_key);
  }
  answer["statement"] = text;
  answer["signature"] = signature;
}

}  // namespace vendor
