/*
 * Describes a folder tree as tab-separated text without reading any file's content. The walk turns
 * each entry into a finished line paired with its relative path, the pairs are sorted by path, and
 * the lines are joined under a heading. Problems with the folder or a single entry are written
 * into the text, so the caller receives a string either way.
 */
#include "commands/diagnostics/folder_listing.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "lib/utc_time.hpp"
#include "platform/folder_walk.hpp"
#include "platform/paths.hpp"

namespace brinmoor::diagnostics {
namespace {

// The path is kept apart from the line because the line starts with the size, which would spoil
// the sort.
struct ListedEntry {
  std::string path;  // relative, "/" between names
  std::string line;
};

// Works on the path text alone, without touching the disk, and turns backslashes into "/" so
// listings look the same on each platform.
std::string relative_text(const std::filesystem::path& root, const std::filesystem::path& path) {
  std::string text = platform::path_text(path.lexically_relative(root));
  std::ranges::replace(text, '\\', '/');
  return text;
}

// A 2048-byte file gives "2048", a tab, "2026-12-17 23:59:01", a tab and "Synth/a.bin". "-" means
// that a size does not apply, "?" that it could not be read.
ListedEntry listed(const std::filesystem::path& root, const platform::FolderEntry& entry) {
  std::error_code error;
  std::string size = "-";
  if (entry.kind == platform::EntryKind::file) {
    const auto bytes = platform::file_size(entry.path, error);
    size = error ? "?" : std::to_string(bytes);
  }
  const auto modified = platform::modified_time(entry.path, error);
  std::string path = relative_text(root, entry.path);
  std::string line = size + "\t" + (error ? std::string("?") : utc_text(modified)) + "\t" + path;
  if (entry.kind == platform::EntryKind::folder) line += "/";
  if (entry.kind == platform::EntryKind::link) line += " -> link";
  return {std::move(path), std::move(line)};
}

}  // namespace

std::string folder_listing(const std::string& folder) {
  std::string text = "Folder: " + folder + "\nsize\tmodified (UTC)\tpath\n";
  const auto root = platform::utf8_path(folder);
  // Checked first, so a missing folder, or a path that is a file, gets a plain statement instead
  // of a walk error.
  if (platform::entry_kind(root) != platform::EntryKind::folder) return text + "(no folder there)\n";
  std::vector<ListedEntry> entries;
  const auto error = platform::walk_tree(root, {.before = [&](const platform::FolderEntry& entry) {
                                           entries.push_back(listed(root, entry));
                                           return platform::Visit::go_on;
                                         }});
  std::ranges::sort(entries, {}, &ListedEntry::path);
  for (const auto& entry : entries) text.append(entry.line).append("\n");
  // Lines gathered before the error are kept, and this last line tells the reader that the listing
  // is incomplete.
  if (error) text.append("(the listing stopped early: ").append(error.message()).append(")\n");
  return text;
}

}  // namespace brinmoor::diagnostics
