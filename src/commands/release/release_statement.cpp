/*
 * Turns a statement into its one canonical text and back, refusing any text that is not exactly
 * that. read_statement collects the members, writes them again through statement_text and compares
 * the result with its input, so a new member has to be added to both functions at once.
 */
#include "commands/release/release_statement.hpp"

#include "lib/json.hpp"

namespace brinmoor::release {
namespace {

bool is_lower_hex_digest(std::string_view text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::expected<std::string, std::string> text_member(const Json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) {
    return std::unexpected(std::string("its member \"") + name + "\" is missing or not a text");
  }
  return found->get<std::string>();
}

}  // namespace

std::string statement_text(const Statement& statement) {
  // Written in name order, which is the canonical order.
  const Json object{{"issued", statement.issued},     {"kind", statement.kind},
                    {"platform", statement.platform}, {"product", statement.product},
                    {"sha256", statement.sha256},     {"size", statement.size},
                    {"version", statement.version}};
  return object.dump();
}

std::expected<Statement, std::string> read_statement(std::string_view text) {
  const auto fail = [](const std::string& why) {
    return std::unexpected("release statement is not valid: " + why);
  };
  // With exceptions switched off, text that does not parse gives a discarded value, which
  // is_object() refuses too.
  const Json object = Json::parse(text, nullptr, false);
  if (!object.is_object()) return fail("it is not a JSON object");
  Statement statement;
  // The first pair is spelled out so that the list's element type can be deduced from it.
  for (auto [name, member] : {std::pair{"issued", &statement.issued},
                              {"kind", &statement.kind},
                              {"platform", &statement.platform},
                              {"product", &statement.product},
                              {"sha256", &statement.sha256},
                              {"version", &statement.version}}) {
    auto value = text_member(object, name);
    if (!value) return fail(value.error());
    *member = std::move(*value);
  }
  const auto size = object.find("size");
  // Negative numbers and fractions fail here, and so does 5.0, which is parsed as a floating-point
  // number.
  if (size == object.end() || !size->is_number_unsigned()) {
    return fail("its member \"size\" is missing or not a whole number");
  }
  statement.size = size->get<std::uint64_t>();
  if (!is_lower_hex_digest(statement.sha256)) {
    return fail("its SHA-256 is not 64 lower-case hexadecimal digits");
  }
  // This one comparison catches blanks, reordered, repeated or unknown members and needless
  // escapes, because none of them survives being written again.
  if (statement_text(statement) != text) return fail("it is not in canonical form");
  return statement;
}

}  // namespace brinmoor::release
