/*
 * Turns a UTF-8 name into a comparison key in passes: decode and decompose, put combining marks in
 * canonical order, map each code point for case, then order the marks again. Malformed bytes are
 * carried through as values of their own, so there is no failure to report, and an empty name
 * gives an empty key. The table lookups are binary searches and rely on the tables being sorted by
 * code point.
 */
#include "commands/install/name_key.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "commands/install/name_key_tables.hpp"

namespace brinmoor::install {
namespace {

namespace tables = name_key_tables;

// Bytes that are no part of a valid UTF-8 sequence become values above the
// Unicode range, so that they still tell names apart.
constexpr char32_t stray_byte_base = 0x110000;

// In this block the trailing part varies fastest, then the vowel, so 21 * 28 = 588 syllables in a
// row share one leading part.
constexpr char32_t hangul_first = 0xAC00;
constexpr char32_t hangul_count = 11172;
constexpr char32_t hangul_l_base = 0x1100;
constexpr char32_t hangul_v_base = 0x1161;
constexpr char32_t hangul_t_base = 0x11A7;
constexpr char32_t hangul_v_count = 21;
constexpr char32_t hangul_t_count = 28;

// The code point at the start of `text` and its length in bytes, or a stray
// byte of length 1.
std::pair<char32_t, std::size_t> next_code_point(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  const std::pair<char32_t, std::size_t> stray{stray_byte_base + lead, 1};
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t lowest = 0;
  // Other leads, 0x80 to 0xC1 and 0xF5 upwards, start no valid sequence. For the bytes C3 A9 the
  // lead gives 3, and the loop makes 3 << 6 | 0x29 = 0xE9.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, lowest = 0x10000;
  } else {
    return stray;
  }
  if (text.size() < length) return stray;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return stray;
    value = value << 6 | (byte(i) & 0x3F);
  }
  // Refuses overlong forms (E0 80 80 would give 0), surrogates and values past the last code
  // point. Only the lead byte is then used up, so decoding resumes at the byte after it.
  if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return stray;
  return {value, length};
}

std::span<const char32_t> mapped(std::span<const tables::Mapping> mappings, std::span<const char32_t> texts,
                                 const char32_t& code_point) {
  const auto found = std::ranges::lower_bound(mappings, code_point, {}, &tables::Mapping::code_point);
  // A code point without a mapping stands for itself: the span points at the caller's own
  // variable, which must outlive the result.
  if (found == mappings.end() || found->code_point != code_point) return {&code_point, 1};
  return texts.subspan(found->offset, found->length);
}

std::uint8_t combining_class(char32_t code_point) {
  const auto ranges = tables::combining_class_ranges;
  // Finds the first range that starts after the code point; only the range before it can contain
  // the point.
  const auto found = std::ranges::upper_bound(ranges, code_point, {}, &tables::CombiningClassRange::first);
  if (found == ranges.begin()) return 0;
  const auto& range = *(found - 1);
  return code_point <= range.last ? range.value : 0;
}

void append_decomposition(char32_t code_point, std::u32string& out) {
  if (code_point >= hangul_first && code_point < hangul_first + hangul_count) {
    const char32_t index = code_point - hangul_first;
    // The sums are promoted to unsigned int; each is one code point.
    out += static_cast<char32_t>(hangul_l_base + index / (hangul_v_count * hangul_t_count));
    out += static_cast<char32_t>(hangul_v_base + index % (hangul_v_count * hangul_t_count) / hangul_t_count);
    // A remainder of 0 means no trailing part: U+AC00 gives 1100 1161, while U+AC01 gives 1100
    // 1161 11A8.
    if (index % hangul_t_count != 0) out += static_cast<char32_t>(hangul_t_base + index % hangul_t_count);
    return;
  }
  const auto parts = mapped(tables::decompositions, tables::decomposition_texts, code_point);
  out.append(parts.begin(), parts.end());
}

// Canonical ordering: each run of marks sorted, stably, by combining class.
void order_marks(std::u32string& text) {
  std::vector<std::uint8_t> classes(text.size());
  std::ranges::transform(text, classes.begin(), combining_class);
  std::vector<std::pair<std::uint8_t, char32_t>> run;
  for (std::size_t start = 0; start < text.size();) {
    if (classes[start] == 0) {
      ++start;
      continue;
    }
    std::size_t end = start;
    run.clear();
    for (; end < text.size() && classes[end] != 0; ++end) run.emplace_back(classes[end], text[end]);
    // Marks of classes 230, 220 become 220, 230. Marks of equal class must keep their order, since
    // swapping them would make a different text.
    std::ranges::stable_sort(run, {}, &std::pair<std::uint8_t, char32_t>::first);
    for (std::size_t i = start; i < end; ++i) text[i] = run[i - start].second;
    start = end;
  }
}

}  // namespace

std::u32string name_key(std::string_view text) {
  std::u32string decomposed;
  decomposed.reserve(text.size());
  while (!text.empty()) {
    const auto [code_point, length] = next_code_point(text);
    append_decomposition(code_point, decomposed);
    text.remove_prefix(length);
  }
  order_marks(decomposed);
  std::u32string key;
  key.reserve(decomposed.size());
  for (const char32_t& code_point : decomposed) {
    const auto parts = mapped(tables::key_mappings, tables::key_mapping_texts, code_point);
    key.append(parts.begin(), parts.end());
  }
  // The case mapping can replace a mark with code points of other classes, so the earlier order
  // may no longer hold.
  order_marks(key);
  return key;
}

}  // namespace brinmoor::install
