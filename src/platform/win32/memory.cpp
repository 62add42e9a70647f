#include <windows.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/memory.hpp"
#include "platform/win32/system_text.hpp"

namespace brinmoor::platform {
namespace {

constexpr std::size_t commit_step = std::size_t{2} << 20;
constexpr std::size_t first_growth = std::size_t{1} << 20;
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

ByteBuffer::~ByteBuffer() { release(); }

// The thread works on the memory, not on the object, so it moves along.
ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      prefaulter_(std::move(other.prefaulter_)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    prefaulter_ = std::move(other.prefaulter_);
  }
  return *this;
}

void ByteBuffer::stop_prefaulting() {
  if (prefaulter_.joinable()) {
    prefaulter_.request_stop();
    prefaulter_.join();
  }
}

void ByteBuffer::prefault_in_background() {
  stop_prefaulting();
  constexpr std::size_t page_size = 4096;
  const std::size_t start = (size_ + page_size - 1) / page_size * page_size;
  if (start >= capacity_) return;
  prefaulter_ = std::jthread([base = data_ + start, length = capacity_ - start](const std::stop_token& stop) {
    constexpr std::size_t step = std::size_t{16} << 20;
    for (std::size_t done = 0; done < length && !stop.stop_requested(); done += step) {
      // Asks the memory manager to bring the committed pages in, without
      // touching them: the caller may be writing there already.
      WIN32_MEMORY_RANGE_ENTRY range{base + done, std::min(step, length - done)};
      if (!::PrefetchVirtualMemory(::GetCurrentProcess(), 1, &range, 0)) return;
    }
  });
}

void ByteBuffer::release() {
  stop_prefaulting();
  if (data_ != nullptr) ::VirtualFree(data_, 0, MEM_RELEASE);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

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
  const std::size_t size = size_;
  release();
  data_ = base;
  size_ = size;
  capacity_ = rounded;
  return {};
}

std::expected<void, std::string> ByteBuffer::append(std::span<const unsigned char> bytes) {
  if (bytes.size() > capacity_ - size_) {
    const std::size_t needed = size_ + bytes.size();
    if (auto grown = reserve(std::max({needed, capacity_ * 2, first_growth})); !grown) return grown;
  }
  if (!bytes.empty()) std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
  return {};
}

}  // namespace brinmoor::platform
