#pragma once
// Looking at folder trees without following links and without looping.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <system_error>
#include <utility>
#include <vector>

namespace brinmoor::platform {

enum class EntryKind {
  none,  // nothing there
  file,
  folder,
  link,   // a symbolic link or, on Windows, a junction or any other reparse point
  other,  // a device, a socket, or something that could not be looked at
};

// What is at `path` itself: a link is a link, never what it leads to.
EntryKind entry_kind(const std::filesystem::path& path);

struct FolderEntry {
  std::filesystem::path path;
  EntryKind kind = EntryKind::none;
};

// The entries of `folder`, each named by `folder` followed by a separator
// and the entry's name as listed, so a name that the system would read as
// something else ("C:", ".. " on Windows) still names this folder's entry.
std::vector<FolderEntry> list_folder(const std::filesystem::path& folder, std::error_code& error);

// The size of the file at `path` (named as `list_folder` names entries).
std::uint64_t file_size(const std::filesystem::path& path, std::error_code& error);

// When the entry at `path` (named as `list_folder` names entries; a link
// itself, not what it leads to) was last written, in seconds since
// 1970-01-01 UTC.
std::int64_t modified_time(const std::filesystem::path& path, std::error_code& error);

// Which folder `folder` is, whatever it is called: its volume and its
// number on that volume.
std::pair<std::uint64_t, std::uint64_t> folder_identity(const std::filesystem::path& folder,
                                                        std::error_code& error);

// Removes one file, link or empty folder, as far as this account may: a
// read-only mark or a folder its owner closed to writing does not keep it.
void remove_entry(const std::filesystem::path& path, EntryKind kind, std::error_code& error);

// Gives this account what it needs to list and empty `folder`, where it can.
void open_up_folder(const std::filesystem::path& folder);

// The error of a walk that reached a folder it had entered before: the
// same folder under another name.
std::error_code walk_loop_error();

// The error of moving or removing a link on a system that would move or
// remove what the link leads to instead (Wine, for a symbolic link to a
// folder).
std::error_code followed_link_error();

// What a walk does after visiting an entry.
enum class Visit {
  go_on,    // into the folder, if it is one, and on
  pass_by,  // on, without entering the folder
  stop,     // end the walk here
};

// Visits every entry under `root` in listing order, a folder before what it
// holds and, through `after`, once more when all it holds was visited. Links
// are visited but never entered, and a folder entered before (a mount or a
// name the system resolves elsewhere) ends the walk with `walk_loop_error()`.
// Stops at the first folder that cannot be listed, with its error.
struct TreeVisitor {
  std::function<Visit(const FolderEntry&)> before = {};
  std::function<bool(const std::filesystem::path& folder)> after = {};  // false stops the walk
  // A folder that cannot be listed is listed once more after this, if set.
  std::function<void(const std::filesystem::path& folder)> unlistable = {};
};
std::error_code walk_tree(const std::filesystem::path& root, const TreeVisitor& visitor);

}  // namespace brinmoor::platform
