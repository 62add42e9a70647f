/*
 * Finds a folder's mount point and free space by comparing device numbers, and renames paths while
 * keeping the raw errno for held_by_another_program to interpret.
 */
#include "platform/volumes.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace brinmoor::platform {

std::expected<VolumeSpace, std::string> volume_space(const std::filesystem::path& folder) {
  std::error_code error;
  // Links are resolved first so that each parent_path step below climbs the real folder tree.
  std::filesystem::path start = std::filesystem::canonical(folder, error);
  if (error) return std::unexpected(error.message());
  struct statvfs space {};
  struct stat own {};
  if (::statvfs(start.c_str(), &space) != 0 || ::stat(start.c_str(), &own) != 0) {
    return std::unexpected(std::strerror(errno));
  }
  // The mount point is the highest folder on the way up on the same device.
  while (start != start.root_path()) {
    struct stat parent {};
    // For /mnt/disk/a with a volume mounted at /mnt/disk, the walk accepts /mnt/disk, sees another
    // device at /mnt and stops.
    if (::stat(start.parent_path().c_str(), &parent) != 0 || parent.st_dev != own.st_dev) break;
    start = start.parent_path();
  }
  // f_bavail counts blocks open to unprivileged users, in units of f_frsize; the cast widens it
  // before the multiplication.
  return VolumeSpace{start, static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize};
}

void rename_path(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) {
  error.clear();
  if (std::rename(from.c_str(), to.c_str()) != 0) error.assign(errno, std::system_category());
}

bool held_by_another_program(const std::filesystem::path&, const std::error_code& error) {
  return error == std::errc::device_or_resource_busy || error == std::errc::text_file_busy;
}

}  // namespace brinmoor::platform
