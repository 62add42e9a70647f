/*
 * Builds a ZIP archive through libzip, which collects entries in memory and writes the file only
 * on close. The order is create, add_file for each entry, then close; after a successful close
 * nothing more may be added. A writer destroyed before that discards its entries. Folder names
 * already added are remembered, so each gets one entry.
 */
#include "zip_writer.hpp"

#include <zip.h>

#include <ctime>

#include "text.hpp"

namespace vendor {

namespace {

constexpr std::time_t kEntryTime = 1714521600;  // 2024-05-01T00:00:00Z

}  // namespace

std::expected<ZipWriter, std::string> ZipWriter::create(const std::filesystem::path& file) {
  int error_code = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error_code);
  if (archive == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, error_code);
    // The text is copied out before zip_error_fini releases the error's own storage.
    std::string text = concat("cannot create ", file.string(), ": ", zip_error_strerror(&error));
    zip_error_fini(&error);
    return std::unexpected(text);
  }
  return ZipWriter(archive);
}

ZipWriter::ZipWriter(ZipWriter&& other) noexcept
    : archive_(other.archive_), contents_(std::move(other.contents_)), folders_(std::move(other.folders_)) {
  // Leaves one owner, so the archive is not discarded twice.
  other.archive_ = nullptr;
}

ZipWriter::~ZipWriter() {
  if (archive_ != nullptr) zip_discard(archive_);
}

std::string ZipWriter::last_error() const { return zip_strerror(archive_); }

std::expected<void, std::string> ZipWriter::add_parent_folders(const std::string& name) {
  // For "a/b/c.txt" this visits "a/" and then "a/b/", parents first.
  for (auto slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
    const std::string folder = name.substr(0, slash + 1);
    if (!folders_.insert(folder).second) continue;
    const zip_int64_t index = zip_dir_add(archive_, folder.c_str(), ZIP_FL_ENC_UTF_8);
    if (index < 0) return std::unexpected(concat("cannot add ", folder, ": ", last_error()));
    zip_file_set_mtime(archive_, static_cast<zip_uint64_t>(index), kEntryTime, 0);
  }
  return {};
}

std::expected<void, std::string> ZipWriter::add_file(const std::string& name, std::string content,
                                                     Compression compression) {
  if (auto folders = add_parent_folders(name); !folders) return folders;
  // libzip keeps a pointer to this buffer until close. A deque does not move its elements when it
  // grows at the end, whereas a vector would, short strings' characters included. The 0 in the
  // next call tells libzip not to free the buffer.
  const std::string& stored = contents_.emplace_back(std::move(content));
  zip_source_t* source = zip_source_buffer(archive_, stored.data(), stored.size(), 0);
  if (source == nullptr) return std::unexpected(concat("cannot add ", name, ": ", last_error()));
  const zip_int64_t index = zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // libzip takes over the source only when the add succeeds, so it is freed here.
    zip_source_free(source);
    return std::unexpected(concat("cannot add ", name, ": ", last_error()));
  }
  const auto entry = static_cast<zip_uint64_t>(index);
  const bool stored_raw = compression == Compression::store;
  // Level 1 is the fastest deflate setting.
  zip_set_file_compression(archive_, entry, stored_raw ? ZIP_CM_STORE : ZIP_CM_DEFLATE, stored_raw ? 0 : 1);
  zip_file_set_mtime(archive_, entry, kEntryTime, 0);
  return {};
}

std::expected<void, std::string> ZipWriter::close() {
  // On failure archive_ stays set: last_error still needs it, and the destructor then discards it.
  if (zip_close(archive_) != 0) return std::unexpected(concat("cannot write archive: ", last_error()));
  archive_ = nullptr;
  contents_.clear();
  return {};
}

}  // namespace vendor
