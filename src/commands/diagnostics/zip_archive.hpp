#pragma once
// Writing a ZIP archive in memory.

#include <expected>
#include <span>
#include <string>

namespace brinmoor::diagnostics {

struct ArchiveEntry {
  std::string name;  // a relative path with "/" between folders
  std::string bytes;
};

// The bytes of a ZIP archive holding `entries`, in order, each deflated,
// with UTF-8 names; "failed to write the diagnostics archive: CAUSE".
std::expected<std::string, std::string> zip_archive(std::span<const ArchiveEntry> entries);

}  // namespace brinmoor::diagnostics
