#pragma once
#include <expected>
#include <string>

namespace brinmoor::platform {

// The whole content of a file; the error is the operating system's
// description of the fault.
std::expected<std::string, std::string> read_file(const std::string& path);

}  // namespace brinmoor::platform
