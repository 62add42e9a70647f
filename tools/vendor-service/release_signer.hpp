#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/release/release_statement.hpp"

namespace vendor {

// What the answers that hand out a package or installer carry beside its
// digest: a release statement signed with the demo signing key, or, for
// tests, one that the manager must refuse.
enum class StatementMode {
  signed_demo,  // signed with the demo signing key
  missing,      // no statement or signature
  wrong,        // the signature of another text
  foreign,      // signed with a key no build names
  mismatch,     // signed with the demo key, but stating other bytes
};

std::optional<StatementMode> parse_statement_mode(std::string_view name);
std::string_view statement_mode_name(StatementMode mode);

class ReleaseSigner {
 public:
  // Adds "statement" and "signature" to `answer` as the mode says.
  void sign_into(nlohmann::ordered_json& answer, brinmoor::release::Statement statement) const;

  std::atomic<StatementMode> mode{StatementMode::signed_demo};
};

}  // namespace vendor
