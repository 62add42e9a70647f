#include "platform/folder_tree.hpp"

#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/win32/extended_path.hpp"

namespace brinmoor::platform {
namespace {

namespace fs = std::filesystem;

// The longest path a Windows call takes, in UTF-16 units.
constexpr std::size_t longest_path = 32767;

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Makes the one folder `folder`; one that is already there counts as made.
std::error_code make_folder(const fs::path& folder) {
  const std::wstring path = win32::extended_path(folder);
  if (::CreateDirectoryW(path.c_str(), nullptr)) return {};
  const DWORD cause = ::GetLastError();
  if (cause == ERROR_ALREADY_EXISTS) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
    return std::make_error_code(std::errc::not_a_directory);
  }
  return {static_cast<int>(cause), std::system_category()};
}

}  // namespace

// The standard library's version, told by Windows that a path too long to
// name does not exist, looks at each parent in turn and re-reads the whole
// path for each: minutes and gigabytes for a deep path of 64 KiB. Here a
// path no Windows call can take fails at once, and otherwise each folder on
// the way is visited once, from the top.
void create_folders(const fs::path& folder, std::error_code& error) {
  error.clear();
  const std::wstring& text = folder.native();
  if (text.size() > longest_path) {
    error = std::make_error_code(std::errc::filename_too_long);
    return;
  }
  // Most often the parent is there and the folder too, or only it is missing.
  // Not for a path through "." or "..": Windows drops "a\.." before looking,
  // so "a" would never be made.
  const bool has_dot_parts = std::ranges::any_of(
      folder.relative_path(), [](const fs::path& part) { return part == "." || part == ".."; });
  if (!has_dot_parts) {
    error = make_folder(folder);
    if (error != std::error_code(ERROR_PATH_NOT_FOUND, std::system_category())) return;
    // Another thread or program may make the missing parents, or all of it,
    // before the walk below looks: what it then finds there counts.
    error.clear();
  }
  bool making = false;
  for (std::size_t end = folder.root_path().native().size(); end < text.size();) {
    while (end < text.size() && is_separator(text[end])) ++end;
    while (end < text.size() && !is_separator(text[end])) ++end;
    const fs::path upper = text.substr(0, end);
    if (!making) {
      const DWORD attributes = ::GetFileAttributesW(win32::extended_path(upper).c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) {
        making = true;
      } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        error = std::make_error_code(std::errc::not_a_directory);
        return;
      } else {
        continue;
      }
    }
    error = make_folder(upper);
    if (error) return;
  }
}

void create_folder(const fs::path& folder, std::error_code& error) { error = make_folder(folder); }

}  // namespace brinmoor::platform
