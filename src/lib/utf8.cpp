#include "lib/utf8.hpp"

#include <cstdint>

namespace brinmoor {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// How far the sequence at the start of `text` reaches: `length` bytes, whole
// or not. A byte that cannot start a sequence reaches 1 and is not whole.
struct Reach {
  std::size_t length;
  bool whole;
};

Reach sequence_reach(std::string_view text) {
  const auto lead = static_cast<std::uint8_t>(text[0]);
  if (lead < 0x80) return {1, true};
  std::size_t length = 0;
  // The second byte's range narrows for some lead bytes; this rules out
  // overlong forms, surrogates and code points above U+10FFFF.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false};
  }
  for (std::size_t at = 1; at < length; ++at) {
    if (at == text.size()) return {at, false};
    const auto next = static_cast<std::uint8_t>(text[at]);
    if (next < low || next > high) return {at, false};
    low = 0x80;
    high = 0xBF;
  }
  return {length, true};
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    const Reach reach = sequence_reach(text);
    if (!reach.whole) return false;
    text.remove_prefix(reach.length);
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  while (!text.empty()) {
    const Reach reach = sequence_reach(text);
    result += reach.whole ? text.substr(0, reach.length) : replacement_character;
    text.remove_prefix(reach.length);
  }
  return result;
}

}  // namespace brinmoor
