#pragma once
// Whole-file and streamed file access with the operating system's error texts.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/memory.hpp"

namespace brinmoor::platform {

// A file opened for writing: created, or truncated when it exists.
class OutputFile {
 public:
  static std::expected<OutputFile, std::string> create(const std::filesystem::path& path);
  ~OutputFile();
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Writes all of `bytes`, retrying interrupted and partial writes.
  std::expected<void, std::string> write(std::span<const unsigned char> bytes);
  // Asks the system to put what was written on disk.
  std::expected<void, std::string> sync();
  std::expected<void, std::string> close();

 private:
  explicit OutputFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;  // the system's file handle
};

// Creates or truncates `path` and writes `bytes` into it.
std::expected<void, std::string> write_whole_file(const std::filesystem::path& path,
                                                  std::span<const unsigned char> bytes);

// The same, flushed to disk before the file is closed.
std::expected<void, std::string> write_file_synced(const std::filesystem::path& path,
                                                   std::span<const unsigned char> bytes);

// Replaces the content of `path` so that a crash at any moment leaves either
// the old or the new content: the bytes go to "<path>.tmp", are flushed to
// disk, and the temporary file is renamed over `path`.
std::expected<void, std::string> write_file_durably(const std::string& path, std::string_view bytes);

// The whole content of a (small) file as text.
std::expected<std::string, std::string> read_file(const std::string& path);

// A file opened for reading.
class InputFile {
 public:
  static std::expected<InputFile, std::string> open(const std::filesystem::path& path);
  ~InputFile();
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Appends the rest of the file to `buffer`.
  std::expected<void, std::string> read_all(ByteBuffer& buffer);
  // Reads the next bytes into `room`; how many, 0 at the end of the file.
  std::expected<std::size_t, std::string> read(std::span<unsigned char> room);

 private:
  explicit InputFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;  // the system's file handle
};

}  // namespace brinmoor::platform
