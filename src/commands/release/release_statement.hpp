#pragma once
// A release statement: the small JSON text a vendor signs offline to say
// that it released one package or manager installer.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace brinmoor::release {

inline constexpr std::string_view plugin_kind = "plugin";
inline constexpr std::string_view manager_kind = "manager";
// The product of every manager release.
inline constexpr std::string_view manager_product = "manager";

struct Statement {
  std::string kind;      // plugin_kind or manager_kind
  std::string product;   // the plug-in's slug, or manager_product
  std::string platform;  // a platform key, such as "windows-x64"
  std::string version;
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::uint64_t size = 0;
  std::string issued;  // when it was signed, ISO 8601 in UTC

  bool operator==(const Statement&) const = default;
};

// The canonical text: one JSON object, its members in name order, no blanks.
// This text is what is signed.
std::string statement_text(const Statement& statement);

// Reads a statement's text, which must be canonical (what statement_text
// gives for it): every member present with its type, nothing else, the
// digest in lower-case hexadecimal.
std::expected<Statement, std::string> read_statement(std::string_view text);

}  // namespace brinmoor::release
