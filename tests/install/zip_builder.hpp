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
  std::string extra;                 // extra fields, in the local header and the directory
  // The directory entry points here and no local header of its own is
  // written: entries that share or nest in another's bytes.
  std::optional<std::uint64_t> header_offset;
  // An uncompressed size the central directory claims in place of the true one.
  std::optional<std::uint32_t> claimed_size;
};

struct ZipOptions {
  bool zip64 = false;  // ZIP64 extra fields and end records, as for archives over 4 GiB
  std::string comment;
};

std::string build_zip(const std::vector<ZipEntry>& entries, const ZipOptions& options = {});

// Entries for a folder ("name/") and a file, the common case.
ZipEntry folder_entry(const std::string& name);
ZipEntry file_entry(const std::string& name, const std::string& content);
// `entry` with its name flagged as UTF-8.
ZipEntry utf8(ZipEntry entry);

// A Unicode path extra field giving `utf8_name` for an entry stored under
// `stored_name`.
std::string unicode_path_field(const std::string& stored_name, const std::string& utf8_name);

}  // namespace brinmoor::testing
