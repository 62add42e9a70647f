/*
 * Builds a zip archive wholly in memory with libzip. zip_archive creates a growable buffer source,
 * opens an archive on it, lets write_entries add the entries and close the archive, and then reads
 * the finished bytes back from the source. The order is fixed, because libzip writes the zip only
 * on closing. A failure at any step returns a message and no partial archive.
 */
#include "commands/diagnostics/zip_archive.hpp"

#include <zip.h>

#include <memory>

namespace brinmoor::diagnostics {
namespace {

using SourcePtr = std::unique_ptr<zip_source_t, decltype(&zip_source_free)>;

std::string failure(std::string_view cause) {
  return "failed to write the diagnostics archive: " + std::string(cause);
}

// The text is copied before zip_error_fini, which may free the string that zip_error_strerror
// returned.
std::string error_text(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

// Adds every entry and closes the archive, which writes it into its source.
std::expected<void, std::string> write_entries(zip_t* archive, std::span<const ArchiveEntry> entries) {
  for (const auto& entry : entries) {
    // The entries outlive the archive, so libzip may read their bytes in place.
    zip_source_t* bytes = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    // On success the archive takes over the source; on failure it still belongs to the caller,
    // hence the zip_source_free below.
    const zip_int64_t index =
        bytes == nullptr ? -1 : zip_file_add(archive, entry.name.c_str(), bytes, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      if (bytes != nullptr) zip_source_free(bytes);
      // Copied before zip_discard, which frees the archive together with its error text.
      const std::string text = zip_strerror(archive);
      zip_discard(archive);
      return std::unexpected(failure(entry.name + ": " + text));
    }
    // Level 9 is deflate's strongest and slowest.
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9) != 0) {
      const std::string text = zip_strerror(archive);
      zip_discard(archive);
      return std::unexpected(failure(text));
    }
  }
  // A failed zip_close leaves the archive open, so it has to be discarded to release it.
  if (zip_close(archive) != 0) {
    const std::string text = zip_strerror(archive);
    zip_discard(archive);
    return std::unexpected(failure(text));
  }
  return {};
}

// Call this only after the archive has been closed, when the source holds the finished zip.
std::expected<std::string, std::string> read_source(zip_source_t* source) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_open(source) != 0) return std::unexpected(failure(error_text(zip_source_error(source))));
  std::string bytes;
  // The size merely saves reallocations; the loop below reads to the end with or without it.
  if (zip_source_stat(source, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0) bytes.reserve(stat.size);
  char buffer[1 << 16];
  for (;;) {
    const zip_int64_t read = zip_source_read(source, buffer, sizeof buffer);
    if (read < 0) {
      std::string text = zip_error_strerror(zip_source_error(source));
      zip_source_close(source);
      return std::unexpected(failure(text));
    }
    if (read == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(read));
  }
  zip_source_close(source);
  return bytes;
}

}  // namespace

std::expected<std::string, std::string> zip_archive(std::span<const ArchiveEntry> entries) {
  zip_error_t error;
  zip_error_init(&error);
  // Starts with no data; the buffer grows as libzip writes to it, and the smart pointer releases
  // this function's reference on each return path.
  SourcePtr target(zip_source_buffer_create(nullptr, 0, 0, &error), zip_source_free);
  if (!target) return std::unexpected(failure(error_text(&error)));
  zip_t* archive = zip_open_from_source(target.get(), ZIP_TRUNCATE, &error);
  if (archive == nullptr) return std::unexpected(failure(error_text(&error)));
  zip_error_fini(&error);
  // The archive frees its source when it closes; the bytes are read from it after that.
  zip_source_keep(target.get());
  // write_entries has closed or discarded the archive by the time it returns, so `archive` must
  // not be used after this line.
  if (auto written = write_entries(archive, entries); !written) return std::unexpected(written.error());
  return read_source(target.get());
}

}  // namespace brinmoor::diagnostics
