/*
 * Stores downloaded packages in a folder per plug-in and reads them back by file name. Saving
 * reports each failure as text, whereas reading gives nothing for a missing file, a failed read or
 * a wrong digest alike, so the caller cannot tell these apart. The digest is checked on reading
 * only; saving writes the bytes as they are given.
 */
#include "commands/install/package_cache.hpp"

#include <filesystem>
#include <system_error>

#include "commands/http/sha256.hpp"
#include "commands/install/cache_paths.hpp"
#include "commands/install/free_space.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace brinmoor::install {

std::expected<std::string, std::string> save_package(const std::string& plugin_slug,
                                                     const std::string& filename,
                                                     std::span<const unsigned char> bytes) {
  auto folder = plugin_cache_folder(plugin_slug);
  if (!folder) return std::unexpected("failed to create cache directory: " + folder.error());
  // Comes before the folder is created, so that a refusal for lack of room returns before this
  // function makes anything.
  if (auto room = ensure_free_space(*folder, bytes.size()); !room) return std::unexpected(room.error());
  std::error_code error;
  std::filesystem::create_directories(*folder, error);
  if (error) return std::unexpected("failed to create cache directory: " + error.message());
  const std::filesystem::path file = *folder / platform::utf8_path(filename);
  if (auto written = platform::write_whole_file(file, bytes); !written) {
    return std::unexpected("failed to write downloaded file: " + written.error());
  }
  return platform::path_text(file);
}

std::optional<platform::ByteBuffer> cached_package(const std::string& plugin_slug,
                                                   const std::string& filename,
                                                   const std::string& expected_sha256) {
  auto folder = plugin_cache_folder(plugin_slug);
  if (!folder) return std::nullopt;
  auto input = platform::InputFile::open(*folder / platform::utf8_path(filename));
  if (!input) return std::nullopt;
  platform::ByteBuffer bytes;
  if (!input->read_all(bytes)) return std::nullopt;
  http::Sha256 digest;
  digest.update(bytes.bytes());
  // The digest is taken over the same buffer that is returned, so a change to the file after the
  // read cannot slip past the check.
  if (!http::digests_match(digest.finish_hex(), expected_sha256)) return std::nullopt;
  return bytes;
}

}  // namespace brinmoor::install
