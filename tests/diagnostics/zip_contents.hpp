#pragma once
// Reading back what a diagnostics archive holds.

#include <string>
#include <utility>
#include <vector>

namespace brinmoor::testing {

struct ZipEntry {
  std::string name;
  int method = 0;       // ZIP_CM_STORE, ZIP_CM_DEFLATE, ...
  std::string content;  // decompressed
};

// The entries of the archive in `bytes`, in order; an archive libzip cannot
// read fails the running test and gives none.
std::vector<ZipEntry> zip_entries(const std::string& bytes);

// The bytes of standard Base64 text; a character outside the alphabet
// fails the running test.
std::string from_base64(const std::string& text);

// Where `secret` shows up in the archive: "archive bytes" for its raw bytes,
// else the names of the entries whose decompressed content holds it.
std::vector<std::string> places_holding(const std::string& archive, const std::string& secret);

}  // namespace brinmoor::testing
