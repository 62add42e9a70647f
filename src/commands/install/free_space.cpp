/*
 * Answers whether a folder can take new content: one check makes a probe folder, the other
 * compares the volume's free bytes with the bytes needed. The space check climbs to an existing
 * folder before it asks the volume, and formats both figures with size_text when it refuses.
 * tree_size supplies a byte count that a caller can pass as room freed beforehand.
 */
#include "commands/install/free_space.hpp"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <random>

#include "platform/folder_walk.hpp"
#include "platform/paths.hpp"

namespace brinmoor::install {
namespace {

namespace fs = std::filesystem;

fs::path nearest_existing(fs::path folder) {
  std::error_code error;
  // Made absolute so that the climb can pass through the current folder's parents; it ends at the
  // root even if that does not exist.
  folder = fs::absolute(folder, error);
  while (!fs::is_directory(folder, error) && folder.has_relative_path()) folder = folder.parent_path();
  return folder;
}

}  // namespace

std::expected<void, std::string> ensure_folder_can_be_made_in(const fs::path& folder) {
  // Named uniquely, so that two installs, or a probe another program still
  // holds, never meet.
  static std::atomic<std::uint64_t> probes = 0;
  const fs::path probe =
      folder / (".bm-write-check-" + std::to_string(std::random_device{}()) + "-" + std::to_string(++probes));
  std::error_code error;
  // False without an error means that a folder of this name was already there; it is not ours, so
  // it stays.
  if (fs::create_directory(probe, error)) {
    std::error_code ignored;
    fs::remove(probe, ignored);
  }
  // Something already under the name, or a full volume, is no refusal of the folder.
  if (error && error != std::errc::file_exists && error != std::errc::no_space_on_device) {
    return std::unexpected(error.message());
  }
  return {};
}

std::string size_text(std::uint64_t bytes, Rounding rounding) {
  constexpr double mb = 1024.0 * 1024.0;
  constexpr double gb = mb * 1024.0;
  const bool in_gb = static_cast<double>(bytes) >= gb;
  const double value = static_cast<double>(bytes) / (in_gb ? gb : mb);
  // Chosen before rounding: 1500 MB is 1.4648 GB and reads 1.47 up or 1.46 down, while 9.999
  // rounded up reads 10.00.
  const int decimals = value < 10 ? 2 : value < 100 ? 1 : 0;
  const double scale = std::pow(10.0, decimals);
  const double rounded =
      (rounding == Rounding::up ? std::ceil(value * scale) : std::floor(value * scale)) / scale;
  char text[48];
  std::snprintf(text, sizeof text, "%.*f %s", decimals, rounded, in_gb ? "GB" : "MB");
  return text;
}

std::uint64_t tree_size(const fs::path& root) {
  std::uint64_t total = 0;
  platform::walk_tree(root, {.before = [&total](const platform::FolderEntry& entry) {
                        std::error_code size_error;
                        if (entry.kind == platform::EntryKind::file) {
                          const std::uint64_t size = platform::file_size(entry.path, size_error);
                          // A file whose size cannot be read adds nothing, so the total may be
                          // low.
                          if (!size_error) total += size;
                        }
                        return platform::Visit::go_on;
                      }});
  return total;
}

std::expected<void, std::string> ensure_free_space(const fs::path& folder, std::uint64_t needed,
                                                   std::uint64_t freed_first, VolumeSpaceQuery volume_space) {
  const auto space = volume_space(nearest_existing(folder));
  if (!space) return {};
  // The sum stops at UINT64_MAX, as wrapping round would make ample room look like almost none.
  const std::uint64_t available = space->available + std::min(freed_first, UINT64_MAX - space->available);
  if (available >= needed) return {};
  return std::unexpected("not enough free space on " + platform::path_text(space->volume) + ": " +
                         size_text(needed, Rounding::up) + " needed, " +
                         size_text(available, Rounding::down) + " available");
}

}  // namespace brinmoor::install
