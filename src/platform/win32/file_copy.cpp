/*
 * Copies a file or gives it a second name through one Windows call each, with both paths put in
 * the extended-length form first.
 */
#include <windows.h>

#include <system_error>

#include "platform/file_copy.hpp"
#include "platform/win32/extended_path.hpp"

namespace brinmoor::platform {

std::expected<void, std::string> copy_file(const std::filesystem::path& from,
                                           const std::filesystem::path& to) {
  // FALSE lets the copy replace a file already at the target.
  if (::CopyFileW(win32::extended_path(from).c_str(), win32::extended_path(to).c_str(), FALSE)) return {};
  return std::unexpected(std::system_category().message(static_cast<int>(::GetLastError())));
}

std::expected<void, std::string> link_file(const std::filesystem::path& from,
                                           const std::filesystem::path& to) {
  // CreateHardLinkW takes the new name first, so the arguments stand in the reverse order of
  // CopyFileW.
  if (::CreateHardLinkW(win32::extended_path(to).c_str(), win32::extended_path(from).c_str(), nullptr))
    return {};
  return std::unexpected(std::system_category().message(static_cast<int>(::GetLastError())));
}

}  // namespace brinmoor::platform
