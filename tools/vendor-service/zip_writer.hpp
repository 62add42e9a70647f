#pragma once

#include <deque>
#include <expected>
#include <filesystem>
#include <set>
#include <string>

struct zip;

namespace vendor {

enum class Compression { store, deflate_fast };

// Writes one ZIP archive. Folder entries are added for every parent of a file,
// as common archivers do. Entry times are fixed so that the same content gives
// the same bytes.
class ZipWriter {
 public:
  static std::expected<ZipWriter, std::string> create(const std::filesystem::path& file);

  ZipWriter(ZipWriter&& other) noexcept;
  ZipWriter& operator=(ZipWriter&&) = delete;
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;
  ~ZipWriter();

  std::expected<void, std::string> add_file(const std::string& name, std::string content,
                                            Compression compression);
  std::expected<void, std::string> close();

 private:
  explicit ZipWriter(zip* archive) : archive_(archive) {}
  std::expected<void, std::string> add_parent_folders(const std::string& name);
  std::string last_error() const;

  zip* archive_;
  std::deque<std::string> contents_;  // libzip reads the buffers only when closing
  std::set<std::string> folders_;
};

}  // namespace vendor
