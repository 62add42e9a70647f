#include "platform/win32/extended_path.hpp"

#include <string_view>
#include <vector>

namespace brinmoor::platform::win32 {
namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The separator is required: "C:name" is relative to that drive's current folder and must not be
// treated as absolute.
bool is_drive_root(std::wstring_view text) {
  return text.size() >= 3 && ((text[0] >= L'A' && text[0] <= L'Z') || (text[0] >= L'a' && text[0] <= L'z')) &&
         text[1] == L':' && is_separator(text[2]);
}

// `root` followed by the names of `rest`, "." dropped and ".." taking one
// name back (never past the root).
std::wstring resolved(std::wstring root, std::wstring_view rest) {
  // The names are views into `rest`, so its text must outlive this call. `root` must end in a
  // backslash, since the first name is added without one.
  std::vector<std::wstring_view> names;
  for (std::size_t start = 0; start < rest.size();) {
    std::size_t end = start;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    const std::wstring_view name = rest.substr(start, end - start);
    if (name == L"..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != L".") {
      names.push_back(name);
    }
    start = end + 1;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) root += L'\\';
    root += names[i];
  }
  return root;
}

}  // namespace

// C:\a\.\b\..\c becomes \\?\C:\a\c, and \\server\share\x becomes \\?\UNC\server\share\x. Paths
// already prefixed, and relative ones, come back unchanged.
std::wstring extended_path(const std::filesystem::path& path) {
  const std::wstring& text = path.native();
  if (text.starts_with(L"\\\\?\\") || text.starts_with(L"\\\\.\\")) return text;
  if (is_drive_root(text))
    return resolved(L"\\\\?\\" + text.substr(0, 2) + L'\\', std::wstring_view(text).substr(3));
  if (text.size() > 2 && is_separator(text[0]) && is_separator(text[1])) {
    return resolved(L"\\\\?\\UNC\\", std::wstring_view(text).substr(2));
  }
  return text;
}

}  // namespace brinmoor::platform::win32
