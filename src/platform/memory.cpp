// What ByteBuffer does the same on every system; taking, growing and giving
// back its memory and paging it in are the system's part.

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/memory.hpp"

namespace brinmoor::platform {
namespace {

constexpr std::size_t page_size = 4096;
constexpr std::size_t first_growth = std::size_t{1} << 20;
// How far ahead of the content the room is paged in: far enough that the
// writer does not catch up with the prefaulter, near enough that room for
// bytes that never come costs next to nothing.
constexpr std::size_t prefault_lead = std::size_t{16} << 20;
constexpr std::size_t prefault_step = std::size_t{4} << 20;

}  // namespace

ByteBuffer::~ByteBuffer() { release(); }

// The thread works on the memory, not on the object, so it moves along.
ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      prefaulter_(std::move(other.prefaulter_)),
      paged_in_to_(std::exchange(other.paged_in_to_, std::nullopt)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    prefaulter_ = std::move(other.prefaulter_);
    paged_in_to_ = std::exchange(other.paged_in_to_, std::nullopt);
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
  paged_in_to_ = size_ / page_size * page_size;
  page_in_ahead();
}

// Hands the room up to a lead beyond the content to a new prefaulter once the
// content has come within half a lead of the end of the last stretch.
void ByteBuffer::page_in_ahead() {
  if (!paged_in_to_ || *paged_in_to_ >= capacity_ || size_ + prefault_lead / 2 < *paged_in_to_) return;
  stop_prefaulting();
  const std::size_t from = *paged_in_to_;
  const std::size_t to = std::min(capacity_, (size_ + prefault_lead) / page_size * page_size);
  paged_in_to_ = to;
  prefaulter_ = std::jthread([base = data_ + from, length = to - from](const std::stop_token& stop) {
    for (std::size_t done = 0; done < length && !stop.stop_requested(); done += prefault_step) {
      // A system that cannot do it leaves the page faults to the writer.
      if (!page_in(base + done, std::min(prefault_step, length - done))) return;
    }
  });
}

void ByteBuffer::release() {
  stop_prefaulting();
  if (data_ != nullptr) free_memory(data_, capacity_);
  data_ = nullptr;
  size_ = capacity_ = 0;
  paged_in_to_.reset();
}

std::expected<void, std::string> ByteBuffer::append(std::span<const unsigned char> bytes) {
  if (bytes.size() > capacity_ - size_) {
    const std::size_t needed = size_ + bytes.size();
    if (auto grown = reserve(std::max({needed, capacity_ * 2, first_growth})); !grown) return grown;
  }
  if (!bytes.empty()) std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
  page_in_ahead();
  return {};
}

}  // namespace brinmoor::platform
