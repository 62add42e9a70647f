#pragma once
// Every conversion between UTF-8 text and a path object, and joining paths as
// text. A plain std::string turned into a path is read in the system code
// page on Windows, so text always goes through here.

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace brinmoor::platform {

// A path object for UTF-8 text.
std::filesystem::path utf8_path(std::string_view text);

// A path as text the way it is shown: invalid parts become U+FFFD.
std::string path_text(const std::filesystem::path& path);

// `base` followed by each component, one separator between them; a base that
// already ends with the separator does not get a second one.
std::string join_path(std::string base, std::initializer_list<std::string_view> components);

// True when `value` names exactly one entry of a folder: not empty, not "."
// or "..", and free of separators, colons (drive prefixes, alternate
// streams) and control characters (NUL would cut the name short; Windows
// refuses the others in names, and a line end would split a log line).
bool is_single_path_component(std::string_view value);

}  // namespace brinmoor::platform
