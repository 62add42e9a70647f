/*
 * Writes a whole file through an OutputFile: create, write, sync where asked, then close,
 * returning the first error met.
 */
#include "platform/files.hpp"

namespace brinmoor::platform {

std::expected<void, std::string> write_whole_file(const std::filesystem::path& path,
                                                  std::span<const unsigned char> bytes) {
  auto file = OutputFile::create(path);
  if (!file) return std::unexpected(file.error());
  if (auto written = file->write(bytes); !written) return written;
  // Closing can fail as well, so its result is the caller's result.
  return file->close();
}

std::expected<void, std::string> write_file_synced(const std::filesystem::path& path,
                                                   std::span<const unsigned char> bytes) {
  auto file = OutputFile::create(path);
  if (!file) return std::unexpected(file.error());
  if (auto written = file->write(bytes); !written) return written;
  // Must come before close, as it needs the open handle.
  if (auto synced = file->sync(); !synced) return synced;
  return file->close();
}

}  // namespace brinmoor::platform
