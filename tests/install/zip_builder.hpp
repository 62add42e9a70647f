#pragma once
// Builds small ZIP archives byte by byte, including the malformed ones a ZIP
// writer library would refuse to produce (NUL in a name, a wrong CRC, an
// unknown compression method).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brinmoor::testing {

struct ZipEntry {
  std::string name;  // stored bytes, exactly
  std::string content;
  std::uint16_t method = 8;          // 0 stored, 8 Deflate, anything else is written as stored data
  bool utf8_name = false;            // the language-encoding flag
  std::optional<std::uint32_t> crc;  // a deliberately wrong checksum
};

struct ZipOptions {
  bool zip64 = false;  // ZIP64 extra fields and end records, as for archives over 4 GiB
};

std::string build_zip(const std::vector<ZipEntry>& entries, const ZipOptions& options = {});

// Entries for a folder ("name/") and a file, the common case.
ZipEntry folder_entry(const std::string& name);
ZipEntry file_entry(const std::string& name, const std::string& content);

}  // namespace brinmoor::testing
