// The download buffer: growing, reuse and background page-in must never
// change what was written.

#include <gtest/gtest.h>

#include "platform/memory.hpp"
#include "test_helpers.hpp"

namespace brinmoor::platform {
namespace {

// The span only borrows the string's memory. The temporaries passed to append below live until the
// end of their full expression, so they outlast the call that reads them.
std::span<const unsigned char> bytes_of(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

std::string text_of(const ByteBuffer& buffer) {
  return {reinterpret_cast<const char*>(buffer.bytes().data()), buffer.size()};
}

TEST(ByteBuffer, KeepsItsContentWhileItIsPagedInAndWhenItGrowsPastItsReservation) {
  const std::string first = testing::random_bytes(24 << 20, 1);
  const std::string more = testing::random_bytes(8 << 20, 2);
  ByteBuffer buffer;
  ASSERT_TRUE(buffer.reserve(first.size()).has_value());
  buffer.prefault_in_background();
  // 24 MiB is 25,165,824 bytes: 251 pieces of 100,003 and a last one of 65,071. The odd size keeps
  // the writes off page boundaries while the background page-in may still be running.
  for (std::size_t at = 0; at < first.size(); at += 100'003) {
    ASSERT_TRUE(buffer.append(bytes_of(first.substr(at, 100'003))).has_value());
  }
  ASSERT_TRUE(buffer.append(bytes_of(more)).has_value()) << "grows beyond the reservation";
  EXPECT_EQ(text_of(buffer), first + more);
}

TEST(ByteBuffer, IsReusedAfterClearAndMovedWithoutCopying) {
  ByteBuffer buffer;
  ASSERT_TRUE(buffer.append(bytes_of("first content")).has_value());
  // Taken before clear() so that the address can be compared after the reuse and after the move.
  const unsigned char* memory = buffer.bytes().data();
  buffer.clear();
  ASSERT_TRUE(buffer.append(bytes_of("second")).has_value());
  EXPECT_EQ(text_of(buffer), "second");
  EXPECT_EQ(buffer.bytes().data(), memory) << "the same memory serves again";
  ByteBuffer moved = std::move(buffer);
  EXPECT_EQ(text_of(moved), "second");
  EXPECT_EQ(moved.bytes().data(), memory);
  // Reading the moved-from buffer is deliberate: a move has to leave it empty.
  EXPECT_EQ(buffer.size(), 0u);
}

}  // namespace
}  // namespace brinmoor::platform
