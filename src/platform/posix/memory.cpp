/*
 * Grows a ByteBuffer's memory directly with mmap and mremap, in whole 2 MiB steps so that huge
 * pages can back it. Capacity only increases here, and free_memory must be given the same rounded
 * capacity that reserve stored.
 */
#include <sys/mman.h>

#include <cerrno>
#include <cstring>

#include "platform/memory.hpp"

namespace brinmoor::platform {
namespace {

constexpr std::size_t huge_page_size = std::size_t{2} << 20;

// Rounds up to whole huge pages: 1 byte becomes 2 MiB, exactly 2 MiB stays, and 2 MiB + 1 becomes
// 4 MiB.
std::size_t round_up(std::size_t size) {
  return (size + huge_page_size - 1) / huge_page_size * huge_page_size;
}

// Huge pages are a preference: where the system declines, normal pages do.
void prefer_huge_pages(void* base, std::size_t size) { ::madvise(base, size, MADV_HUGEPAGE); }

}  // namespace

// Faults pages in as a write would, without writing.
bool ByteBuffer::page_in(unsigned char* base, std::size_t length) {
  return ::madvise(base, length, MADV_POPULATE_WRITE) == 0;
}

void ByteBuffer::free_memory(unsigned char* data, std::size_t capacity) { ::munmap(data, capacity); }

std::expected<void, std::string> ByteBuffer::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return {};
  // Prefaulting has to stop before mremap, which may move the mapping and leave the old addresses
  // invalid.
  stop_prefaulting();
  const std::size_t rounded = round_up(capacity);
  void* base = data_ == nullptr
                   ? ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                   : ::mremap(data_, capacity_, rounded, MREMAP_MAYMOVE);
  // data_ and capacity_ are still untouched here, so after a failure the old mapping and its
  // contents remain usable.
  if (base == MAP_FAILED) return std::unexpected(std::strerror(errno));
  prefer_huge_pages(base, rounded);
  data_ = static_cast<unsigned char*>(base);
  capacity_ = rounded;
  return {};
}

}  // namespace brinmoor::platform
