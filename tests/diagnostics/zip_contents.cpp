#include "zip_contents.hpp"

#include <zip.h>

#include <gtest/gtest.h>

namespace brinmoor::testing {

std::vector<ZipEntry> zip_entries(const std::string& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive =
      source == nullptr ? nullptr : zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) {
    ADD_FAILURE() << "not a readable archive: " << zip_error_strerror(&error);
    zip_error_fini(&error);
    if (source != nullptr) zip_source_free(source);
    return {};
  }
  std::vector<ZipEntry> entries;
  const auto count = static_cast<zip_uint64_t>(zip_get_num_entries(archive, 0));
  for (zip_uint64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_index(archive, i, 0, &stat);
    ZipEntry entry{.name = stat.name, .method = stat.comp_method, .content = std::string(stat.size, '\0')};
    zip_file_t* file = zip_fopen_index(archive, i, 0);
    const auto read = file == nullptr ? -1 : zip_fread(file, entry.content.data(), stat.size);
    if (file != nullptr) zip_fclose(file);
    EXPECT_EQ(read, static_cast<zip_int64_t>(stat.size)) << entry.name;
    entries.push_back(std::move(entry));
  }
  zip_discard(archive);
  return entries;
}

std::string from_base64(const std::string& text) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') break;
    const auto value = alphabet.find(c);
    if (value == std::string::npos) {
      ADD_FAILURE() << "not Base64: " << c;
      return {};
    }
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return bytes;
}

std::vector<std::string> places_holding(const std::string& archive, const std::string& secret) {
  std::vector<std::string> places;
  if (archive.find(secret) != std::string::npos) places.push_back("archive bytes");
  for (const auto& entry : zip_entries(archive)) {
    if (entry.content.find(secret) != std::string::npos) places.push_back(entry.name);
  }
  return places;
}

}  // namespace brinmoor::testing
