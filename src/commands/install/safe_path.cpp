/*
 * Walks an archive entry name component by component, counting how deep it stands below the
 * extraction folder, and hands the name back unchanged once all of it has passed.
 */
#include "commands/install/safe_path.hpp"

#include "commands/install/windows_names.hpp"

namespace brinmoor::install {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool has_drive_prefix(std::string_view name) {
  const bool letter =
      name.size() >= 2 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  return letter && name[1] == ':';
}

}  // namespace

std::optional<std::string> safe_relative_path(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  if (!name.empty() && is_separator(name.front())) return std::nullopt;
  if (has_drive_prefix(name)) return std::nullopt;
  std::size_t depth = 0;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view component = name.substr(start, end - start);
    if (component == "..") {
      // Tested at each step, not on the final depth: "a/../../b" goes to 1, back to 0 and is
      // refused at the second "..", although "b" would bring the count up again.
      if (depth == 0) return std::nullopt;
      --depth;
    } else if (!component.empty() && component != ".") {
      if (!is_name_windows_holds(component)) return std::nullopt;
      ++depth;
    }
    start = end + 1;
  }
  return std::string(name);
}

}  // namespace brinmoor::install
