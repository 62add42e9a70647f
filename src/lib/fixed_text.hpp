#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace brinmoor {

// Text built in a buffer of fixed size, without allocating, so that the
// fatal-signal path can format with it. What does not fit is cut off.
template <std::size_t Capacity>
class FixedText {
 public:
  void append(std::string_view text) noexcept {
    const std::size_t count = std::min(text.size(), Capacity - size_);
    std::copy_n(text.data(), count, data_.data() + size_);
    size_ += count;
  }
  std::string_view view() const noexcept { return {data_.data(), size_}; }

 private:
  std::array<char, Capacity> data_{};
  std::size_t size_ = 0;
};

}  // namespace brinmoor
