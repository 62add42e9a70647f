/*
 * Collects the contents of the diagnostics archive as named texts in memory. gather_diagnostics
 * goes through the log folder, the crash log, the data folder and the VST3 folder in turn, and
 * passes each text through redact before storing it. Whatever is missing, unreadable or cut short
 * becomes a line in a shared Notes object instead of an error. "about.txt" prints those notes, so
 * it is built after all the sources have been read and then put in front of the other entries.
 */
#include "commands/diagnostics/diagnostics_file.hpp"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "commands/diagnostics/folder_listing.hpp"
#include "commands/diagnostics/redaction.hpp"
#include "platform/files.hpp"
#include "platform/folder_walk.hpp"
#include "platform/paths.hpp"

namespace brinmoor::diagnostics {
namespace {

// What "about.txt" says besides the facts.
struct Notes {
  // Printed in the order they were added, which follows the order of the sources.
  std::vector<std::string> lines;
  void add(std::string line) { lines.push_back(std::move(line)); }
};

// The end of a log, from the first line that starts within the last `kept_log_bytes`.
std::string log_tail(std::string text, const std::string& name, Notes& notes) {
  if (text.size() <= kept_log_bytes) return text;
  auto start = text.size() - kept_log_bytes;
  // Cuts at a line break so the tail does not begin in the middle of a line. For 1,500,000 bytes
  // the search starts at 500,000; a break at 500,020 makes the tail start at 500,021, which is
  // also the count given in the note. Without a break the cut stays at 500,000.
  const auto line_start = text.find('\n', start);
  start = line_start == std::string::npos ? start : line_start + 1;
  notes.add(name + ": the first " + std::to_string(start) + " bytes are left out (only the last " +
            std::to_string(kept_log_bytes) + " are kept)");
  return text.substr(start);
}

// The files directly in `folder` whose names `wanted` accepts, sorted by name.
std::vector<std::filesystem::path> files_in(const std::string& folder, const std::string& entry_folder,
                                            bool (*wanted)(std::string_view), Notes& notes) {
  std::error_code error;
  auto entries = platform::list_folder(platform::utf8_path(folder), error);
  std::vector<std::filesystem::path> files;
  // An unlisted folder yields no files plus one note, so the caller's loop simply does nothing.
  if (error) {
    notes.add(entry_folder + "/: cannot list " + folder + ": " + error.message());
    return files;
  }
  for (const auto& entry : entries) {
    if (entry.kind == platform::EntryKind::file && wanted(platform::path_text(entry.path.filename()))) {
      files.push_back(entry.path);
    }
  }
  // The paths share one parent, so comparing whole paths orders them by file name and the
  // archive's order does not depend on the file system.
  std::ranges::sort(files);
  return files;
}

bool any_file(std::string_view) { return true; }
// The comparison is case-sensitive.
bool json_file(std::string_view name) { return name.ends_with(".json"); }

// Returns nothing on failure, but leaves a note first; callers can skip the entry without
// reporting it again. A missing file is told apart from one that exists but cannot be read.
std::optional<std::string> read_source(const std::string& path, const std::string& entry_name, Notes& notes) {
  if (platform::entry_kind(platform::utf8_path(path)) == platform::EntryKind::none) {
    notes.add(entry_name + ": not included, no file at " + path);
    return std::nullopt;
  }
  auto text = platform::read_file(path);
  if (!text) {
    notes.add(entry_name + ": not included, " + text.error());
    return std::nullopt;
  }
  return std::move(*text);
}

// `notes` must be complete by now: a line added after this call would not appear in the text.
std::string about_text(const DiagnosticsSources& sources, const DiagnosticsFacts& facts, const Notes& notes) {
  const auto place = [](const std::optional<std::string>& path) { return path.value_or("(unknown)"); };
  std::string text = "Brinmoor Audio Download Manager diagnostics\n";
  text += "Created (UTC): " + facts.created_at + "\n";
  text += "Manager version: " + facts.manager_version + "\n";
  text += "Platform: " + facts.platform + "\n";
  text += "Operating system: " + facts.os_version + "\n";
  text += "Web view: " + facts.web_view_version + "\n";
  text += "Log folder: " + place(sources.log_folder) + "\n";
  text += "Crash log: " + place(sources.crash_file) + "\n";
  text += "Manager data folder: " + place(sources.data_folder) + "\n";
  text += "VST3 folder: " + place(sources.vst3_folder) + "\n";
  text += "\nSecrets (tokens, passwords, e-mail addresses) are replaced by " + std::string(redacted_mark) +
          " or " + std::string(redacted_address_mark) + ".\n";
  if (!notes.lines.empty()) {
    text += "\nNotes:\n";
    for (const auto& line : notes.lines) text += "- " + line + "\n";
  }
  return text;
}

}  // namespace

std::vector<ArchiveEntry> gather_diagnostics(const DiagnosticsSources& sources, const DiagnosticsFacts& facts,
                                             std::span<const std::string> known_secrets) {
  Notes notes;
  std::vector<ArchiveEntry> entries;
  // Entries are stored through this helper so that redaction cannot be forgotten for a new source;
  // "about.txt", added at the end, calls redact itself.
  const auto add = [&](std::string name, const std::string& text) {
    entries.push_back({std::move(name), redact(text, known_secrets)});
  };

  if (sources.log_folder) {
    for (const auto& file : files_in(*sources.log_folder, "logs", any_file, notes)) {
      const std::string name = "logs/" + platform::path_text(file.filename());
      // The tail is cut before redaction, so `kept_log_bytes` measures the file's own bytes, and
      // the stored entry may be longer or shorter.
      if (auto text = read_source(platform::path_text(file), name, notes))
        add(name, log_tail(*text, name, notes));
    }
  } else {
    notes.add("logs/: not included, the log folder is unknown");
  }
  if (sources.crash_file) {
    // The entry name is fixed, whatever the crash file is called on disk.
    if (auto text = read_source(*sources.crash_file, "logs/panic.log", notes)) {
      add("logs/panic.log", log_tail(*text, "logs/panic.log", notes));
    }
  } else {
    notes.add("logs/panic.log: not included, its folder is unknown");
  }
  if (sources.data_folder) {
    for (const auto& file : files_in(*sources.data_folder, "data", json_file, notes)) {
      const std::string name = "data/" + platform::path_text(file.filename());
      // Data files are kept whole, since a JSON text cut at the front would no longer parse.
      if (auto text = read_source(platform::path_text(file), name, notes)) add(name, *text);
    }
  } else {
    notes.add("data/: not included, the manager data folder is unknown");
  }
  if (sources.vst3_folder) {
    // Needs no note on failure, because the listing states its own problems in its text.
    add("vst3-folder.txt", folder_listing(*sources.vst3_folder));
  } else {
    notes.add("vst3-folder.txt: not included, the VST3 folder is unknown");
  }

  // This text is redacted too: the paths and error messages in it can contain a known secret or an
  // address.
  entries.insert(entries.begin(), {"about.txt", redact(about_text(sources, facts, notes), known_secrets)});
  return entries;
}

}  // namespace brinmoor::diagnostics
