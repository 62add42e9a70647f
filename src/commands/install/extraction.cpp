#include "commands/install/extraction.hpp"

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "commands/install/free_space.hpp"
#include "commands/install/ordered_work.hpp"
#include "commands/install/path_tree.hpp"
#include "commands/install/safe_path.hpp"
#include "commands/install/zip_names.hpp"
#include "platform/disk_sync.hpp"
#include "platform/files.hpp"
#include "platform/folder_tree.hpp"
#include "platform/folder_walk.hpp"
#include "platform/paths.hpp"
#include "platform/volumes.hpp"

namespace brinmoor::install {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t block_size = std::size_t{256} * 1024;

using ArchivePtr = std::unique_ptr<zip_t, decltype(&zip_discard)>;
using EntryPtr = std::unique_ptr<zip_file_t, decltype(&zip_fclose)>;

std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// A reader over the archive bytes; one per thread, as readers are not shared.
std::expected<ArchivePtr, std::string> open_archive(std::span<const unsigned char> bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source == nullptr ? nullptr : zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    if (source != nullptr) zip_source_free(source);
    return std::unexpected(text);
  }
  return ArchivePtr(archive, zip_discard);
}

// What is known of an entry from its name alone.
struct PlannedEntry {
  std::optional<std::string> name_error;  // the name could not be decoded
  std::optional<std::string> relative;    // nothing: the entry is skipped
  bool folder = false;
};

std::expected<std::vector<PlannedEntry>, std::string> plan_entries(zip_t* archive,
                                                                   std::span<const unsigned char> bytes) {
  auto directory = read_central_directory(bytes);
  if (!directory) return std::unexpected(directory.error());
  const auto count = static_cast<std::uint64_t>(zip_get_num_entries(archive, 0));
  if (directory->size() != count) {
    return std::unexpected("the central directory does not match the archive's entries");
  }
  if (auto apart = check_entries_apart(bytes, *directory); !apart) return std::unexpected(apart.error());
  std::vector<PlannedEntry> plan(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::string& stored_name = (*directory)[i].name;
    const char* raw = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
    std::string shown = stored_name;
    std::ranges::replace(shown, '\0', ' ');
    if (raw == nullptr || shown != raw) {
      return std::unexpected("the central directory does not match the archive's entries");
    }
    const char* decoded = zip_get_name(archive, i, ZIP_FL_ENC_STRICT);
    if (decoded == nullptr) {
      plan[i].name_error = zip_strerror(archive);
      continue;
    }
    const std::string_view name = stored_name.find('\0') == std::string::npos ? std::string_view(decoded)
                                                                              : std::string_view(stored_name);
    plan[i].relative = safe_relative_path(name);
    plan[i].folder = name.ends_with('/');
  }
  return plan;
}

// Respells each entry's path so that names a disk could take as one are one
// everywhere, and skips entries that a disk could put inside another file or
// folder through its short name; true when the entries may then be unpacked
// in any order.
bool settle_output_paths(std::vector<PlannedEntry>& plan) {
  PathTree tree;
  std::vector<PlannedEntry*> added;
  for (PlannedEntry& entry : plan) {
    if (!entry.relative) continue;
    entry.relative = tree.add(*entry.relative, entry.folder);
    added.push_back(&entry);
  }
  const std::vector<bool> through_aliases = tree.entries_through_short_aliases();
  for (std::size_t i = 0; i < added.size(); ++i) {
    if (through_aliases[i]) added[i]->relative.reset();
  }
  return tree.entries_apart();
}

// `apart`: no two entries have one output path, so no file is there yet.
std::expected<void, std::string> extract_entry(zip_t* archive, std::uint64_t index, const PlannedEntry& entry,
                                               const fs::path& folder, bool apart,
                                               std::vector<unsigned char>& block) {
  const std::string unreadable = "failed to read zip entry #" + std::to_string(index) + ": ";
  if (entry.name_error) return std::unexpected(unreadable + *entry.name_error);
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0)
    return std::unexpected(unreadable + zip_strerror(archive));
  if ((stat.valid & ZIP_STAT_COMP_METHOD) != 0 && stat.comp_method != ZIP_CM_STORE &&
      stat.comp_method != ZIP_CM_DEFLATE) {
    return std::unexpected(unreadable + zip_error_text(ZIP_ER_COMPNOTSUPP));
  }
  EntryPtr content(zip_fopen_index(archive, index, 0), zip_fclose);
  if (!content) return std::unexpected(unreadable + zip_strerror(archive));
  if (!entry.relative) return {};

  const fs::path output = folder / platform::utf8_path(*entry.relative);
  std::error_code error;
  if (entry.folder) {
    platform::create_folders(output, error);
    if (error) return std::unexpected("failed to create extraction subdirectory: " + error.message());
    return {};
  }
  platform::create_folders(output.parent_path(), error);
  if (error) return std::unexpected("failed to create extraction parent directory: " + error.message());
  // A later entry of one name replaces the earlier file instead of writing
  // into it: a file of the tree is never written once it is whole.
  if (!apart && platform::entry_kind(output) == platform::EntryKind::file)
    platform::remove_tree(output, error);
  if (error)
    return std::unexpected("failed to replace extracted file " + platform::path_text(output) + ": " +
                           error.message());
  auto file = platform::OutputFile::create(output);
  if (!file)
    return std::unexpected("failed to create extracted file " + platform::path_text(output) + ": " +
                           file.error());
  const std::string unwritable = "failed to write extracted file " + platform::path_text(output) + ": ";
  for (;;) {
    const zip_int64_t got = zip_fread(content.get(), block.data(), block.size());
    if (got < 0) return std::unexpected(unwritable + zip_file_strerror(content.get()));
    if (got == 0) break;
    if (auto written = file->write({block.data(), static_cast<std::size_t>(got)}); !written) {
      return std::unexpected(unwritable + written.error());
    }
  }
  if (auto closed = file->close(); !closed) return std::unexpected(unwritable + closed.error());
  // Placing the file makes it a further name of this one, which is then put
  // on disk: the writing starts now, beside the rest of the unpacking.
  platform::start_flush_to_disk(output);
  return {};
}

// The most one byte of Deflate data can unpack to.
constexpr std::uint64_t deflate_max_ratio = 1032;

// What unpacking writes: the uncompressed sizes of the file entries that are
// written, as the central directory gives them, each capped by what its
// compressed data could unpack to, so that a directory claiming absurd sizes
// cannot make the check refuse an archive that would fit. An archive that
// cannot be opened counts nothing here and fails when it is unpacked.
std::uint64_t unpacked_size(std::span<const unsigned char> bytes) {
  auto archive = open_archive(bytes);
  if (!archive) return 0;
  std::uint64_t total = 0;
  const zip_int64_t count = zip_get_num_entries(archive->get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    const auto index = static_cast<zip_uint64_t>(i);
    if (zip_stat_index(archive->get(), index, ZIP_FL_ENC_RAW, &stat) != 0) continue;
    constexpr zip_uint64_t needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
    if ((stat.valid & needed) != needed) continue;
    const std::string_view name(stat.name);
    if (name.ends_with('/') || !safe_relative_path(name)) continue;
    const std::uint64_t ratio = stat.comp_method == ZIP_CM_STORE ? 1 : deflate_max_ratio;
    const std::uint64_t most = stat.comp_size > UINT64_MAX / ratio ? UINT64_MAX : stat.comp_size * ratio;
    total += std::min<std::uint64_t>(stat.size, std::min(most, UINT64_MAX - total));
  }
  return total;
}

}  // namespace

bool is_zip_package(const fs::path& package_path) {
  const std::u8string raw_name = package_path.filename().u8string();
  const std::string name(raw_name.begin(), raw_name.end());
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  return extension.size() == 3 && (extension[0] | 0x20) == 'z' && (extension[1] | 0x20) == 'i' &&
         (extension[2] | 0x20) == 'p';
}

std::expected<void, std::string> extract_archive(std::span<const unsigned char> archive,
                                                 const fs::path& folder, const ExtractionOptions& options) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::unexpected("failed to create extraction directory: " + error.message());
  auto reader = open_archive(archive);
  if (!reader) return std::unexpected("invalid zip file: " + reader.error());
  auto plan = plan_entries(reader->get(), archive);
  if (!plan) return std::unexpected("invalid zip file: " + plan.error());
  const bool entries_apart = settle_output_paths(*plan);

  // Readers are not shared between threads: each worker gets its own.
  std::vector<ArchivePtr> readers;
  readers.push_back(std::move(*reader));
  if (options.threads > 1 && plan->size() > 1 && entries_apart) {
    for (unsigned n = 1; n < options.threads; ++n) {
      if (auto helper = open_archive(archive)) readers.push_back(std::move(*helper));
    }
  }
  std::vector<std::vector<unsigned char>> blocks(readers.size(), std::vector<unsigned char>(block_size));
  return run_in_index_order(plan->size(), static_cast<unsigned>(readers.size()),
                            [&](unsigned worker, std::size_t index) {
                              return extract_entry(readers[worker].get(), index, (*plan)[index], folder,
                                                   entries_apart, blocks[worker]);
                            });
}

std::expected<std::string, std::string> extract_package(const fs::path& package_path,
                                                        const fs::path& plugin_cache_folder,
                                                        platform::ByteBuffer& scratch,
                                                        const ExtractionOptions& options) {
  auto file = platform::InputFile::open(package_path);
  if (!file) return std::unexpected("failed to open downloaded zip: " + file.error());
  scratch.clear();
  if (auto read = file->read_all(scratch); !read) {
    return std::unexpected("failed to read downloaded zip: " + read.error());
  }
  const fs::path folder = plugin_cache_folder / "extracted";
  // The earlier tree is removed first, so its room counts as free.
  if (auto room = ensure_free_space(plugin_cache_folder, unpacked_size(scratch.bytes()), tree_size(folder));
      !room) {
    return std::unexpected(room.error());
  }
  if (auto removed = remove_extraction(plugin_cache_folder); !removed) {
    return std::unexpected("failed to clear previous extraction directory: " + removed.error());
  }
  if (auto extracted = extract_archive(scratch.bytes(), folder, options); !extracted) {
    // A failed extraction leaves nothing behind, however far it got.
    std::error_code error;
    platform::remove_tree(folder, error);
    return std::unexpected(extracted.error());
  }
  return platform::path_text(folder);
}

std::expected<void, std::string> remove_extraction(const fs::path& plugin_cache_folder) {
  const fs::path folder = plugin_cache_folder / "extracted";
  if (platform::entry_kind(folder) == platform::EntryKind::none) return {};
  // Renamed aside before it is removed: on Windows a removed folder that is
  // still open somewhere lingers, delete-pending, and nothing can be made
  // under its name until it goes.
  const fs::path aside = plugin_cache_folder / "extracted.old";
  std::error_code error;
  platform::remove_tree(aside, error);  // one an earlier run could not remove
  platform::rename_path(folder, aside, error);
  platform::remove_tree(error ? folder : aside, error);
  if (error) return std::unexpected(error.message());
  return {};
}

}  // namespace brinmoor::install
