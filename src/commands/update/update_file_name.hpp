#pragma once
#include <string>
#include <string_view>

namespace brinmoor {

// The name an installer is saved under: the last path segment of `url`
// before any query, taken as plain text (no percent decoding; a "#fragment"
// stays). An empty segment gives "BrinmoorAudioManager-update".
std::string update_file_name(std::string_view url);

}  // namespace brinmoor
