#pragma once
// The optional arguments "statement" and "signature" of the download
// commands, read after the command's own.

#include <expected>
#include <string>

#include "commands/release/release_check.hpp"
#include "lib/command_args.hpp"

namespace brinmoor {

inline std::expected<release::SignedRelease, std::string> read_signed_release(const CommandArgs& args) {
  auto statement = args.nullable_string("statement");
  if (!statement) return std::unexpected(statement.error());
  auto signature = args.nullable_string("signature");
  if (!signature) return std::unexpected(signature.error());
  return release::SignedRelease{std::move(*statement), std::move(*signature)};
}

}  // namespace brinmoor
