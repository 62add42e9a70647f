#pragma once
// Copying one file, or giving it a second name, with the system's own account
// of a failure.

#include <expected>
#include <filesystem>
#include <string>

namespace brinmoor::platform {

// Copies the content and permissions of `from` to `to`, creating `to` or
// replacing its content. A failure gives the system's error text for what
// went wrong, so a full disk reads "No space left on device".
std::expected<void, std::string> copy_file(const std::filesystem::path& from,
                                           const std::filesystem::path& to);

// Gives the file at `from` the further name `to` (a hard link): both names
// are then one file, its bytes stored once. Fails when `to` exists, when the
// two are on different volumes or the file system has no such links.
std::expected<void, std::string> link_file(const std::filesystem::path& from,
                                           const std::filesystem::path& to);

}  // namespace brinmoor::platform
