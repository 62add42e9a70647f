/*
 * Appends text to files and standard streams through Win32 handles, in two ways that share
 * open_for_append and write_all. AppendFile owns its handle, accepts long paths and reports errors
 * as text. create_folders and append_to_file serve the crash path: they convert into a stack
 * buffer and give up silently on failure. Callers there must create the folders first, because
 * opening a file does not create its parents.
 */
#include "platform/append_file.hpp"

#include <climits>

#include "platform/win32/extended_path.hpp"
#include "platform/win32/system_text.hpp"

namespace brinmoor::platform {
namespace {

HANDLE handle_of(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// Appending only (no FILE_WRITE_DATA): every write lands at the current end,
// whoever else writes. Readers, writers and deleters are let in.
constexpr DWORD append_access = FILE_APPEND_DATA | SYNCHRONIZE;
constexpr DWORD shared_with_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE open_for_append(const wchar_t* path) {
  // OPEN_ALWAYS creates a missing file and keeps the contents of an existing one.
  return ::CreateFileW(path, append_access, shared_with_all, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// The crash path's conversion: no allocation, the result in `wide`.
bool widen_into(const char* text, wchar_t* wide, int capacity) {
  // The length of -1 makes the call convert the terminating null too, so `wide` is ready for use.
  // Invalid UTF-8 or a text that does not fit gives 0, which means failure.
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide, capacity);
  return length > 0;
}

// Counted in UTF-16 units and including the terminating null; a longer path makes the crash
// functions do nothing.
constexpr int longest_path = 4096;

}  // namespace

std::expected<AppendFile, std::string> AppendFile::open(const std::string& path) {
  auto wide = win32::widen_for_call(path);
  if (!wide) return std::unexpected(wide.error());
  const HANDLE file = open_for_append(win32::extended_path(std::filesystem::path(*wide)).c_str());
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(win32::last_error_text());
  return AppendFile(reinterpret_cast<FileHandle>(file));
}

// The source is set to no_file so that only one object closes the handle.
AppendFile::AppendFile(AppendFile&& other) noexcept : handle_(other.handle_) { other.handle_ = no_file; }

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  // Without this test, assigning an object to itself would close its handle and lose the file.
  if (this != &other) {
    if (handle_ != no_file) ::CloseHandle(handle_of(handle_));
    handle_ = other.handle_;
    other.handle_ = no_file;
  }
  return *this;
}

AppendFile::~AppendFile() {
  if (handle_ != no_file) ::CloseHandle(handle_of(handle_));
}

std::expected<std::uint64_t, std::string> AppendFile::size() const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle_of(handle_), &size)) return std::unexpected(win32::last_error_text());
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::expected<void, std::string> AppendFile::append(std::string_view text) {
  if (!write_all(handle_, text)) return std::unexpected(win32::last_error_text());
  return {};
}

// A pipe whose reader has gone fails the write with ERROR_NO_DATA; Windows
// raises no signal for it.
bool write_to_stream(FileHandle stream, std::string_view text) noexcept { return write_all(stream, text); }

FileHandle standard_output() noexcept {
  return reinterpret_cast<FileHandle>(::GetStdHandle(STD_OUTPUT_HANDLE));
}
FileHandle standard_error() noexcept {
  return reinterpret_cast<FileHandle>(::GetStdHandle(STD_ERROR_HANDLE));
}

bool write_all(FileHandle file, std::string_view text) noexcept {
  // GetStdHandle gives null when the process has no such stream, so zero is refused as well as
  // no_file.
  if (file == no_file || file == 0) return false;
  while (!text.empty()) {
    // WriteFile takes a 32-bit count, so long text goes out in pieces: 3 GiB is offered as
    // 2147483647 bytes, then 1073741825 if the first piece was written whole.
    const DWORD chunk = text.size() > INT_MAX ? INT_MAX : static_cast<DWORD>(text.size());
    DWORD written = 0;
    if (!::WriteFile(handle_of(file), text.data(), chunk, &written, nullptr)) return false;
    text.remove_prefix(written);
  }
  return true;
}

void create_folders(const char* path) noexcept {
  wchar_t wide[longest_path];
  if (!widen_into(path, wide, longest_path)) return;
  // Each parent in turn; the drive ("C:") and the folders that exist already
  // simply fail.
  for (wchar_t* at = wide; *at != L'\0'; ++at) {
    // The string is cut at each separator in turn, so C:\a\b tries "C:", then "C:\a", and the call
    // after the loop makes the full path. A separator in first place is skipped, as cutting there
    // would leave an empty name.
    if ((*at == L'\\' || *at == L'/') && at != wide) {
      const wchar_t separator = *at;
      *at = L'\0';
      ::CreateDirectoryW(wide, nullptr);
      *at = separator;
    }
  }
  ::CreateDirectoryW(wide, nullptr);
}

void append_to_file(const char* path, std::string_view text) noexcept {
  wchar_t wide[longest_path];
  if (!widen_into(path, wide, longest_path)) return;
  const HANDLE file = open_for_append(wide);
  if (file == INVALID_HANDLE_VALUE) return;
  write_all(reinterpret_cast<FileHandle>(file), text);
  ::CloseHandle(file);
}

}  // namespace brinmoor::platform
