#pragma once
// Memory for large in-memory payloads (a downloaded package, an archive read
// back from disk).

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <thread>

namespace brinmoor::platform {

// A growable byte buffer that lives in pages of its own. The system is asked
// to back it with huge pages where it can: a fresh buffer of a few hundred
// megabytes otherwise spends more time in first-touch page faults than in
// filling it. Growing keeps the content; clear() keeps the memory for reuse.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer();
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  // Makes room for at least `capacity` bytes in total.
  std::expected<void, std::string> reserve(std::size_t capacity);
  // Pages the room in on a thread of its own while the caller fills it, so
  // that the first touch of each page no longer holds the caller up. It keeps
  // only a short way ahead of what append() has put in: room reserved for
  // bytes that never come takes no memory. The content is never changed by
  // it; it stops when the buffer moves or goes.
  void prefault_in_background();
  // Appends, growing geometrically when the room runs out.
  std::expected<void, std::string> append(std::span<const unsigned char> bytes);
  // The room after the content, to be filled directly and then committed.
  std::span<unsigned char> spare() { return {data_ + size_, capacity_ - size_}; }
  void commit(std::size_t count) { size_ += count; }
  void clear() { size_ = 0; }

  std::span<const unsigned char> bytes() const { return {data_, size_}; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }

 private:
  void release();
  void stop_prefaulting();
  void page_in_ahead();
  // The system's part (posix/ or win32/).
  static bool page_in(unsigned char* base, std::size_t length);
  static void free_memory(unsigned char* data, std::size_t capacity);

  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::jthread prefaulter_;
  // Where the room handed to the prefaulter ends; none while not paging in.
  std::optional<std::size_t> paged_in_to_;
};

}  // namespace brinmoor::platform
