#pragma once
// Replacing a file so that a crash or power loss at any moment leaves either
// the old or the new content, never a mix.

#include <expected>
#include <string>
#include <string_view>

namespace brinmoor::platform {

// Writes `bytes` to "<path>.tmp" in the same folder, flushes it to disk and
// renames it over `path`. A stray "<path>.tmp" from an earlier crash is
// overwritten. The error is the operating system's description of the fault.
std::expected<void, std::string> write_file_durably(const std::string& path, std::string_view bytes);

}  // namespace brinmoor::platform
