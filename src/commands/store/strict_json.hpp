#pragma once
// Parsing stored JSON files strictly: besides the reader's own syntax checks,
// a key given twice in one object is refused. Messages name line and column.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.hpp"

namespace brinmoor::store {

struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 0;
};

// " at line L, column C", the way the JSON reader words it.
std::string at(TextPosition position);

struct StrictJson {  // NOLINT(bugprone-exception-escape): a throw inside Json's noexcept move
  Json value;
  // Where the document's last token ends.
  TextPosition end;
  // When the document is an array: where each of its elements ends, so that
  // a problem with an element can point at it.
  std::vector<TextPosition> element_ends;
};

// The error is the reader's message, or "duplicate key '<k>'" with the
// position of the repeated key.
std::expected<StrictJson, std::string> parse_strict_json(std::string_view text);

}  // namespace brinmoor::store
