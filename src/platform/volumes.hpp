#pragma once
// The volume a folder lives on and the room left on it, and renames that
// tell a path held open by another program from other failures.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace brinmoor::platform {

struct VolumeSpace {
  std::filesystem::path volume;  // where the volume starts: "/", "/mnt/disk", "C:\"
  std::uint64_t available = 0;   // bytes this account may still write on it
};

// The volume of the existing folder `folder` and its free space.
std::expected<VolumeSpace, std::string> volume_space(const std::filesystem::path& folder);

// Renames a file or folder within one volume. `error` keeps the system's own
// code, so `held_by_another_program` can read it. On Windows a folder with a
// file inside that another program holds stays where it is.
void rename_path(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error);

// Whether renaming `path` failed with `error` because another program holds
// it, or something inside it, open or mounted.
bool held_by_another_program(const std::filesystem::path& path, const std::error_code& error);

}  // namespace brinmoor::platform
