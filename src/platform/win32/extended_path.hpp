#pragma once
// Paths in the extended-length form, which Windows takes literally: no
// length limit of 260, and no trailing dots or spaces dropped from names.

#include <filesystem>
#include <string>

namespace brinmoor::platform::win32 {

// "C:\a\b" as "\\?\C:\a\b" and "\\server\share\a" as "\\?\UNC\server\share\a",
// with "." and ".." resolved first and "/" made "\"; a path already in that
// form, or not absolute, comes back as it is.
std::wstring extended_path(const std::filesystem::path& path);

}  // namespace brinmoor::platform::win32
