#pragma once
#include <string>
#include <string_view>

namespace brinmoor::install {

// The form under which a file system may store the name `text` (UTF-8; bytes
// that are not valid UTF-8 stand for themselves): canonically decomposed,
// simple-uppercased and fully case-folded. Two names with different keys are
// two files on every common disk, whether it ignores case as NTFS and exFAT
// do or also normalises as others do; two names with one key may be one file.
std::u32string name_key(std::string_view text);

}  // namespace brinmoor::install
