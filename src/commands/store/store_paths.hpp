#pragma once
// Paths of the local store.

#include <string>
#include <string_view>

namespace brinmoor::store {

// `program_files` + "Common Files" + "VST3".
std::string default_vst3_folder(std::string_view program_files);

}  // namespace brinmoor::store
