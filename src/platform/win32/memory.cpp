#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/memory.hpp"
#include "platform/win32/system_text.hpp"

namespace brinmoor::platform {
namespace {

constexpr std::size_t commit_step = std::size_t{2} << 20;
// Address space is reserved in large pieces, so that the buffer grows in
// place (committing more of the piece) instead of being copied. Reserving
// costs no memory.
constexpr std::size_t least_reservation = std::size_t{1} << 30;

std::size_t round_up(std::size_t size) { return (size + commit_step - 1) / commit_step * commit_step; }

// The reserved but not yet committed room right after the committed part.
std::size_t reserved_after(unsigned char* base, std::size_t committed) {
  MEMORY_BASIC_INFORMATION region{};
  if (::VirtualQuery(base + committed, &region, sizeof region) == 0) return 0;
  if (region.State != MEM_RESERVE || region.AllocationBase != base) return 0;
  return region.RegionSize;
}

}  // namespace

// Brings committed pages in without touching them: the writer may be
// writing there already.
bool ByteBuffer::page_in(unsigned char* base, std::size_t length) {
  WIN32_MEMORY_RANGE_ENTRY range{base, length};
  return ::PrefetchVirtualMemory(::GetCurrentProcess(), 1, &range, 0);
}

void ByteBuffer::free_memory(unsigned char* data, std::size_t) { ::VirtualFree(data, 0, MEM_RELEASE); }

std::expected<void, std::string> ByteBuffer::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return {};
  stop_prefaulting();
  const std::size_t rounded = round_up(capacity);
  if (data_ != nullptr && reserved_after(data_, capacity_) >= rounded - capacity_) {
    if (::VirtualAlloc(data_ + capacity_, rounded - capacity_, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
      return std::unexpected(win32::last_error_text());
    }
    capacity_ = rounded;
    return {};
  }
  // A new piece of address space, the content copied over.
  const std::size_t reservation = std::max(least_reservation, rounded * 2);
  auto* base = static_cast<unsigned char*>(::VirtualAlloc(nullptr, reservation, MEM_RESERVE, PAGE_NOACCESS));
  if (base == nullptr) return std::unexpected(win32::last_error_text());
  if (::VirtualAlloc(base, rounded, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
    const std::string cause = win32::last_error_text();
    ::VirtualFree(base, 0, MEM_RELEASE);
    return std::unexpected(cause);
  }
  if (size_ > 0) std::memcpy(base, data_, size_);
  if (data_ != nullptr) free_memory(data_, capacity_);
  data_ = base;
  capacity_ = rounded;
  return {};
}

}  // namespace brinmoor::platform
