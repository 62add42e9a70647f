#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brinmoor::install {

// The files and folders an archive's entries make, with names compared by
// `name_key`, the way a disk that ignores case or normalisation compares them.
// Time and memory grow with the total length of the names.
class PathTree {
 public:
  // Adds the safe relative path of an entry and returns it with each name in
  // it spelled as it was first spelled in the same folder, so that names one
  // disk would take as one are one on every disk. Separators, "." and ".."
  // stay as they are.
  std::string add(std::string_view relative, bool folder);

  // True while no two entries write one file, no file stands where a folder
  // is needed, and no entry names the top folder itself: then the entries
  // may be written in any order.
  bool entries_apart() const { return apart_; }

  // For each entry added, in order: whether its path goes through a name
  // that could be a generated short name of another name beside it, which
  // on some disks would put it inside that other file or folder.
  std::vector<bool> entries_through_short_aliases() const;

 private:
  struct Node {
    std::string spelling;
    std::size_t parent = 0;
    bool file = false;
    bool folder = false;
  };
  std::size_t child(std::size_t parent, std::string_view name);
  void mark_folder(std::size_t node);

  std::vector<Node> nodes_{1};
  // Keyed by the parent's index (its two halves as the first two characters)
  // followed by the name's key.
  std::unordered_map<std::u32string, std::size_t> children_;
  std::vector<std::size_t> entry_nodes_;  // the node each added entry ends at
  bool apart_ = true;
};

}  // namespace brinmoor::install
