#pragma once
#include <string>
#include <string_view>

namespace brinmoor {

// Strict UTF-8 check: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// `text` with each invalid part replaced by U+FFFD: a byte that cannot start
// a sequence, or the longest start of a sequence that breaks off, counts as
// one part (the usual practice, and the one of the JSON writer).
std::string to_valid_utf8(std::string_view text);

}  // namespace brinmoor
