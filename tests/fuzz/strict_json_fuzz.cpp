// The strict reader of the stored JSON files over arbitrary text. What it
// accepts, the plain reader accepts as the same value, and every position it
// gives lies within the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/store/strict_json.hpp"

namespace {

bool within(std::string_view text, brinmoor::store::TextPosition position) {
  std::size_t lines = 1;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  return position.line >= 1 && position.line <= lines && position.column <= text.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = brinmoor::store::parse_strict_json(text);
  if (!parsed) return 0;
  if (brinmoor::Json::parse(text, nullptr, false) != parsed->value) std::abort();
  if (!within(text, parsed->end)) std::abort();
  for (const auto& end : parsed->element_ends) {
    if (!within(text, end)) std::abort();
  }
  return 0;
}
