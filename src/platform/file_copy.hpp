#pragma once
// Copying one file, with the system's own account of a failure.

#include <expected>
#include <filesystem>
#include <string>

namespace brinmoor::platform {

// Copies the content and permissions of `from` to `to`, creating `to` or
// replacing its content. A failure gives the system's error text for what
// went wrong, so a full disk reads "No space left on device".
std::expected<void, std::string> copy_file(const std::filesystem::path& from,
                                           const std::filesystem::path& to);

}  // namespace brinmoor::platform
