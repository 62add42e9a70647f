#pragma once
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace brinmoor::install {

// An entry of a ZIP archive's central directory.
struct DirectoryEntry {
  // The name exactly as stored; or, as a standard reader takes it, the UTF-8
  // name of a Unicode path extra field whose checksum matches the stored name.
  // The ZIP reader hands names out as C strings with any NUL turned into a
  // blank, so a name holding a NUL can only be told from one holding a blank
  // here.
  std::string name;
  std::uint64_t local_header_offset = 0;
  std::uint64_t compressed_size = 0;
};

// The entries of the central directory, in directory order. The end record is
// the last one in the archive whose directory is where it says, so that its
// signature inside an archive comment is passed over.
std::expected<std::vector<DirectoryEntry>, std::string> read_central_directory(
    std::span<const unsigned char> archive);

// Fails when two entries share bytes of the archive (local header and data),
// the mark of an archive built to unpack the same data many times over.
// Entries whose local header cannot be read are left to the ZIP reader.
std::expected<void, std::string> check_entries_apart(std::span<const unsigned char> archive,
                                                     const std::vector<DirectoryEntry>& entries);

}  // namespace brinmoor::install
