#pragma once
// Unicode tables behind `name_key`, written by scripts/generate-name-keys.

#include <cstdint>
#include <span>

namespace brinmoor::install::name_key_tables {

struct CombiningClassRange {
  char32_t first;
  char32_t last;
  std::uint8_t value;
};

// A code point and the code points it stands for: `length` of them from
// `offset` in the matching text table.
struct Mapping {
  char32_t code_point;
  std::uint32_t offset;
  std::uint32_t length;
};

// Sorted by code point; code points not listed have combining class 0.
extern const std::span<const CombiningClassRange> combining_class_ranges;

// Full canonical decompositions, Hangul syllables excepted (they decompose by
// arithmetic). Sorted by code point.
extern const std::span<const Mapping> decompositions;
extern const std::span<const char32_t> decomposition_texts;

// For each code point without a decomposition: the decomposed full case
// folding of its simple uppercase, where that differs from the code point.
// Sorted by code point.
extern const std::span<const Mapping> key_mappings;
extern const std::span<const char32_t> key_mapping_texts;

}  // namespace brinmoor::install::name_key_tables
