#pragma once
#include <string>
#include <string_view>

namespace brinmoor::diagnostics {

// Standard Base64 with padding, as JSON carries bytes.
std::string base64(std::string_view bytes);

}  // namespace brinmoor::diagnostics
