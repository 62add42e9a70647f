#pragma once
// The diagnostics file a user may send with a support message: what support
// needs to know about this machine's manager, with every secret taken out.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands/diagnostics/zip_archive.hpp"

namespace brinmoor::diagnostics {

// Where the files come from.
struct DiagnosticsSources {
  std::optional<std::string> log_folder;  // every file directly in it
  std::optional<std::string> crash_file;
  std::optional<std::string> data_folder;  // every "*.json" directly in it
  std::optional<std::string> vst3_folder;  // listed, not copied
};

// What is said about the program and the system.
struct DiagnosticsFacts {
  std::string manager_version;
  std::string platform;
  std::string os_version;
  std::string web_view_version;
  std::string created_at;  // UTC
};

// The log's tail that is kept: support reads the latest runs, and the whole
// file (up to 5 MB) would make the support message too large to send.
inline constexpr std::uint64_t kept_log_bytes = 1'000'000;

// The entries, redacted, in this order: "about.txt" (the facts, the folders
// and what was left out or missing), "logs/<name>" for each log file and
// "logs/panic.log", "data/<name>.json" for each data file, and
// "vst3-folder.txt". A source that is missing or unreadable is noted in
// "about.txt" and left out; it never fails the whole.
std::vector<ArchiveEntry> gather_diagnostics(const DiagnosticsSources& sources, const DiagnosticsFacts& facts,
                                             std::span<const std::string> known_secrets);

}  // namespace brinmoor::diagnostics
