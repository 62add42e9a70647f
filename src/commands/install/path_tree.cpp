#include "commands/install/path_tree.hpp"

#include <cstdint>

#include "commands/install/name_key.hpp"

namespace brinmoor::install {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::size_t PathTree::child(std::size_t parent, std::string_view name) {
  const auto wide = static_cast<std::uint64_t>(parent);
  std::u32string key{static_cast<char32_t>(wide & 0xFFFFFFFF), static_cast<char32_t>(wide >> 32)};
  key += name_key(name);
  const auto [found, added] = children_.try_emplace(std::move(key), nodes_.size());
  if (added) nodes_.push_back(Node{std::string(name)});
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
      spelled += nodes_[path.back()].spelling;
    }
    if (end < relative.size()) spelled += relative[end];
    start = end + 1;
  }
  Node& target = nodes_[path.back()];
  if (path.size() == 1) {
    apart_ = false;
  } else if (folder) {
    mark_folder(path.back());
  } else {
    if (target.file || target.folder) apart_ = false;
    target.file = true;
  }
  return spelled;
}

}  // namespace brinmoor::install
