/*
 * Builds a tree of the names in an archive's paths, where node 0 is the top folder and a name is
 * found by its parent's index and its key. Each added path is walked from the top, creating
 * missing nodes and noting clashes between files and folders as it goes. The check for short
 * aliases reads the finished tree, so it belongs after the last entry has been added.
 */
#include "commands/install/path_tree.hpp"

#include <algorithm>
#include <cstdint>

#include "commands/install/name_key.hpp"
#include "commands/install/windows_names.hpp"

namespace brinmoor::install {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::size_t PathTree::child(std::size_t parent, std::string_view name) {
  const auto wide = static_cast<std::uint64_t>(parent);
  // The parent takes exactly two characters, so the same name under two parents gives two keys and
  // the name's own characters cannot be mistaken for the index.
  std::u32string key{static_cast<char32_t>(wide & 0xFFFFFFFF), static_cast<char32_t>(wide >> 32)};
  key += name_key(name);
  const auto [found, added] = children_.try_emplace(std::move(key), nodes_.size());
  if (added) nodes_.push_back(Node{std::string(name), parent});
  return found->second;
}

void PathTree::mark_folder(std::size_t node) {
  nodes_[node].folder = true;
  if (nodes_[node].file) apart_ = false;
}

std::string PathTree::add(std::string_view relative, bool folder) {
  std::string spelled;
  spelled.reserve(relative.size());
  std::vector<std::size_t> path{0};
  // The `<=` lets the empty piece after a trailing separator through; it adds nothing to the path.
  for (std::size_t start = 0; start <= relative.size();) {
    std::size_t end = start;
    while (end < relative.size() && !is_separator(relative[end])) ++end;
    const std::string_view name = relative.substr(start, end - start);
    if (name == "..") {
      // The folder is made on the way through, even though it is left again.
      mark_folder(path.back());
      if (path.size() > 1) path.pop_back();
      spelled += name;
    } else if (name.empty() || name == ".") {
      spelled += name;
    } else {
      mark_folder(path.back());
      path.push_back(child(path.back(), name));
      // After "Docs/a", the entry "docs/b" comes back as "Docs/b".
      spelled += nodes_[path.back()].spelling;
    }
    if (end < relative.size()) spelled += relative[end];
    start = end + 1;
  }
  entry_nodes_.push_back(path.back());
  Node& target = nodes_[path.back()];
  if (path.size() == 1) {
    apart_ = false;
  } else if (folder) {
    mark_folder(path.back());
  } else {
    // Either an earlier entry writes this same file, or an earlier path needs a folder here. The
    // opposite order, a folder after a file, is caught in `mark_folder`.
    if (target.file || target.folder) apart_ = false;
    target.file = true;
  }
  return spelled;
}

std::vector<bool> PathTree::entries_through_short_aliases() const {
  // How many long names in each folder each alias key could stand for.
  std::unordered_map<std::string, std::size_t> long_names;
  const auto in_folder = [](std::size_t folder, const std::string& key) {
    return std::to_string(folder) + '/' + key;
  };
  for (const Node& node : nodes_) {
    for (const std::string& key : long_name_keys(node.spelling)) ++long_names[in_folder(node.parent, key)];
  }
  // A child always comes after its parent, so one pass in order carries the
  // mark down the tree.
  std::vector<bool> through_alias(nodes_.size(), false);
  for (std::size_t n = 1; n < nodes_.size(); ++n) {
    const Node& node = nodes_[n];
    through_alias[n] = through_alias[node.parent];
    if (through_alias[n]) continue;
    const auto key = short_alias_key(node.spelling);
    if (!key) continue;
    const auto found = long_names.find(in_folder(node.parent, *key));
    // A name's own keys were counted above as well, so they are taken off: a count of 1 with 1 of
    // its own means no other name matches, while 2 means that a neighbour does.
    const std::size_t own = std::ranges::count(long_name_keys(node.spelling), *key);
    through_alias[n] = found != long_names.end() && found->second > own;
  }
  std::vector<bool> entries;
  entries.reserve(entry_nodes_.size());
  for (const std::size_t node : entry_nodes_) entries.push_back(through_alias[node]);
  return entries;
}

}  // namespace brinmoor::install
