/*
 * Reads and writes files through Windows handles, either in steps through OutputFile and InputFile
 * or whole through write_file_durably and read_file. The two classes keep the handle as an integer
 * and own it: a move or a close leaves the closed value behind, which tells the destructor that
 * nothing is left to close. Paths are put in the extended-length form before a file is opened, and
 * failures come back as the system's error text.
 */
#include <windows.h>

#include <climits>
#include <utility>

#include "platform/files.hpp"
#include "platform/win32/extended_path.hpp"
#include "platform/win32/system_text.hpp"

namespace brinmoor::platform {
namespace {

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t value_of(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }
// Marks an object without a handle. INVALID_HANDLE_VALUE is also what CreateFileW answers on
// failure, so it can't be mistaken for an open file.
const std::intptr_t closed = value_of(INVALID_HANDLE_VALUE);

std::string last_error() { return win32::last_error_text(); }

// Others may read the file or delete it (a deleted file lives on until the
// last handle goes); a second writer is kept out.
constexpr DWORD shared_for_reading = FILE_SHARE_READ | FILE_SHARE_DELETE;

HANDLE open_for_writing(const wchar_t* path) {
  // CREATE_ALWAYS empties a file that is already there.
  return ::CreateFileW(path, GENERIC_WRITE, shared_for_reading, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

HANDLE open_for_reading(const wchar_t* path) {
  // Sharing must allow writing here, or opening a file that a writer still holds would fail.
  return ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The Windows calls take a 32-bit length, so larger sizes are cut to INT_MAX and the caller loops.
// A write of 5 GiB, for example, takes at least three calls.
DWORD chunk_of(std::size_t size) { return size > INT_MAX ? INT_MAX : static_cast<DWORD>(size); }

}  // namespace

std::expected<OutputFile, std::string> OutputFile::create(const std::filesystem::path& path) {
  const HANDLE file = open_for_writing(win32::extended_path(path).c_str());
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  return OutputFile(value_of(file));
}

OutputFile::OutputFile(OutputFile&& other) noexcept : handle_(std::exchange(other.handle_, closed)) {}

OutputFile::~OutputFile() {
  if (handle_ != closed) ::CloseHandle(handle_of(handle_));
}

std::expected<void, std::string> OutputFile::write(std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!::WriteFile(handle_of(handle_), bytes.data(), chunk_of(bytes.size()), &written, nullptr)) {
      return std::unexpected(last_error());
    }
    // A call may take fewer bytes than asked, through the cut in chunk_of for one, so the loop
    // goes on from what was really written.
    bytes = bytes.subspan(written);
  }
  return {};
}

std::expected<void, std::string> OutputFile::sync() {
  if (!::FlushFileBuffers(handle_of(handle_))) return std::unexpected(last_error());
  return {};
}

std::expected<void, std::string> OutputFile::close() {
  // The handle is given up before the result is known, so the destructor doesn't close it a second
  // time even when closing fails.
  if (!::CloseHandle(handle_of(std::exchange(handle_, closed)))) return std::unexpected(last_error());
  return {};
}

// MOVEFILE_WRITE_THROUGH returns only once the rename is on disk, which
// stands in for syncing the folder.
std::expected<void, std::string> write_file_durably(const std::string& path, std::string_view bytes) {
  auto wide = win32::widen_for_call(path);
  if (!wide) return std::unexpected(wide.error());
  const std::wstring target = win32::extended_path(std::filesystem::path(*wide));
  // The temporary file lies beside the target, so the move is a rename within one folder. Until
  // then the old target stays whole.
  const std::wstring temporary = target + L".tmp";
  auto written =
      write_file_synced(std::filesystem::path(temporary),
                        std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  if (written &&
      !::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    written = std::unexpected(last_error());
  }
  // After a failed write or move the temporary file is removed. The error text was already taken,
  // so this call can't change it.
  if (!written) ::DeleteFileW(temporary.c_str());
  return written;
}

std::expected<std::string, std::string> read_file(const std::string& path) {
  auto wide = win32::widen_for_call(path);
  if (!wide) return std::unexpected(wide.error());
  const HANDLE file = open_for_reading(win32::extended_path(std::filesystem::path(*wide)).c_str());
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  std::string content;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      // Taken before CloseHandle, which may set another last error.
      const std::string cause = last_error();
      ::CloseHandle(file);
      return std::unexpected(cause);
    }
    if (got == 0) break;
    content.append(buffer, got);
  }
  ::CloseHandle(file);
  return content;
}

std::expected<InputFile, std::string> InputFile::open(const std::filesystem::path& path) {
  const HANDLE file = open_for_reading(win32::extended_path(path).c_str());
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  return InputFile(value_of(file));
}

InputFile::InputFile(InputFile&& other) noexcept : handle_(std::exchange(other.handle_, closed)) {}

InputFile::~InputFile() {
  if (handle_ != closed) ::CloseHandle(handle_of(handle_));
}

std::expected<void, std::string> InputFile::read_all(ByteBuffer& buffer) {
  // Sized from the file where it can be; a file that grows meanwhile still
  // reads to its end.
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(handle_of(handle_), &size) && size.QuadPart > 0) {
    // One byte more than the file holds leaves room for the last read, the one that gets 0 bytes
    // and ends the loop, without growing the buffer again.
    if (auto reserved = buffer.reserve(buffer.size() + static_cast<std::size_t>(size.QuadPart) + 1);
        !reserved) {
      return reserved;
    }
  }
  for (;;) {
    if (buffer.spare().empty()) {
      // The added 4096 makes growth work from a capacity of 0, where doubling alone would stay at
      // 0.
      if (auto grown = buffer.reserve(buffer.capacity() * 2 + 4096); !grown) return grown;
    }
    const auto room = buffer.spare();
    DWORD got = 0;
    if (!::ReadFile(handle_of(handle_), room.data(), chunk_of(room.size()), &got, nullptr)) {
      return std::unexpected(last_error());
    }
    if (got == 0) return {};
    buffer.commit(got);
  }
}

// Makes a single read, which may fill less than the room given; 0 means the end of the file, or an
// empty room.
std::expected<std::size_t, std::string> InputFile::read(std::span<unsigned char> room) {
  DWORD got = 0;
  if (!::ReadFile(handle_of(handle_), room.data(), chunk_of(room.size()), &got, nullptr)) {
    return std::unexpected(last_error());
  }
  return got;
}

}  // namespace brinmoor::platform
