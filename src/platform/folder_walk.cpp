/*
 * Walks a folder tree with an explicit stack instead of recursion, and removes trees on top of
 * that walk. The visitor's callbacks steer it, and a stop they ask for returns no error, so
 * remove_tree keeps its own failure aside and reports it afterwards.
 */
#include "platform/folder_walk.hpp"

#include <set>
#include <string>

#include "platform/folder_tree.hpp"

namespace brinmoor::platform {
namespace {

namespace fs = std::filesystem;

class WalkCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "folder walk"; }
  std::string message(int code) const override {
    return code == loop ? "the folder tree leads back into a folder it came from"
                        : "it is a link, and this system would move or remove what it leads to instead";
  }
  // Codes start at 1 because an error_code holding 0 tests as no error.
  static constexpr int loop = 1;
  static constexpr int followed_link = 2;
};

const WalkCategory& walk_category() {
  // Error categories are compared by address, so every code has to refer to this one object.
  static const WalkCategory category;
  return category;
}

// A folder being walked: what it holds and how far the walk got.
struct OpenFolder {
  fs::path path;
  std::vector<FolderEntry> entries;
  std::size_t next = 0;
};

}  // namespace

std::error_code walk_loop_error() { return {WalkCategory::loop, walk_category()}; }

std::error_code followed_link_error() { return {WalkCategory::followed_link, walk_category()}; }

std::error_code walk_tree(const fs::path& root, const TreeVisitor& visitor) {
  // Identities stay here after a folder is finished, so reaching it again by another name also
  // ends the walk, not only a folder inside itself.
  std::set<std::pair<std::uint64_t, std::uint64_t>> entered;
  std::vector<OpenFolder> open;
  std::error_code error;
  const auto enter = [&](const fs::path& folder) {
    const auto identity = folder_identity(folder, error);
    if (error) return false;
    if (!entered.insert(identity).second) {
      error = walk_loop_error();
      return false;
    }
    auto entries = list_folder(folder, error);
    if (error && visitor.unlistable) {
      visitor.unlistable(folder);
      entries = list_folder(folder, error);
    }
    if (error) return false;
    open.push_back({folder, std::move(entries)});
    return true;
  };
  if (!enter(root)) return error;
  while (!open.empty()) {
    OpenFolder& top = open.back();
    if (top.next == top.entries.size()) {
      // Taken out before pop_back destroys the element that top refers to.
      const fs::path done = std::move(top.path);
      open.pop_back();
      if (visitor.after && !visitor.after(done)) return {};
      continue;
    }
    // Copied, with next already advanced, because enter may grow the stack and leave top dangling.
    const FolderEntry entry = top.entries[top.next++];
    const Visit visit = visitor.before ? visitor.before(entry) : Visit::go_on;
    if (visit == Visit::stop) return {};
    if (visit == Visit::go_on && entry.kind == EntryKind::folder && !enter(entry.path)) return error;
  }
  return {};
}

// Walked by hand, never through a link: a bundle that is a link to a folder
// on another disk goes as a link, and the user's files behind it stay.
void remove_tree(const fs::path& path, std::error_code& error) {
  error.clear();
  const EntryKind kind = entry_kind(path);
  // A path with nothing there counts as removed.
  if (kind == EntryKind::none) return;
  if (kind != EntryKind::folder) {
    remove_entry(path, kind, error);
    return;
  }
  std::error_code removal;
  const TreeVisitor visitor{
      .before =
          [&](const FolderEntry& entry) {
            // Folders are left for the after callback, which runs once their contents are gone.
            if (entry.kind == EntryKind::folder) return Visit::go_on;
            remove_entry(entry.path, entry.kind, removal);
            return removal ? Visit::stop : Visit::go_on;
          },
      .after =
          [&](const fs::path& folder) {
            remove_entry(folder, EntryKind::folder, removal);
            return !removal;
          },
      .unlistable = open_up_folder,
  };
  error = walk_tree(path, visitor);
  // A failed removal stops the walk without an error, so at most one of the two is set.
  if (!error) error = removal;
}

}  // namespace brinmoor::platform
