// The byte buffer on the platform's memory mappings: huge-page alignment, and address-space
// limits.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "common/address_space.h"
#include "common/byte_buffer.h"
#include "common/child_process.h"
#include "common/sanitizers.h"

namespace vok {
namespace {

using testing_support::limit_address_space_growth;
using testing_support::run_in_child;

TEST(ByteBuffer, ReserveAndSetSizeKeepTheContent) {
  ByteBuffer buffer = ByteBuffer::copy_of("hello");
  // Past one page, then past the 2 MiB huge-page size, then further: the bytes may move.
  for (const std::size_t capacity :
       {std::size_t{10000}, std::size_t{3} << 20, std::size_t{9} << 20}) {
    SCOPED_TRACE("capacity " + std::to_string(capacity));
    buffer.reserve(capacity, "a test buffer");
    EXPECT_GE(buffer.capacity(), capacity);
    EXPECT_EQ(buffer.text(), "hello");
    // Grown large, the bytes stay where whole huge pages can back them.
    if (capacity >= (std::size_t{2} << 20)) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % (std::size_t{2} << 20), 0u);
    }
  }
  buffer.set_size(std::size_t{9} << 20);
  EXPECT_EQ(buffer.text().substr(0, 5), "hello");
  EXPECT_TRUE(std::all_of(buffer.data() + 5, buffer.data() + buffer.size(),
                          [](std::uint8_t b) { return b == 0; }));

  // Bytes hidden by a smaller size come back unchanged.
  buffer.data()[(std::size_t{9} << 20) - 1] = 0x42;
  buffer.set_size(2);
  EXPECT_EQ(buffer.text(), "he");
  buffer.set_size(std::size_t{9} << 20);
  EXPECT_EQ(buffer.text().substr(0, 5), "hello");
  EXPECT_EQ(buffer.data()[buffer.size() - 1], 0x42);
}

// Under an address-space limit with room for the buffer but not for the 2 MiB more that
// aligning it takes, or for the old and the grown buffer at once, the buffer still comes,
// holding its bytes (the child's status: 0, or 71 when it could not be had).
TEST(ByteBuffer, ABufferThatFitsOnlyWithoutItsSlackStillComes) {
  SKIP_UNDER_ADDRESS_SANITIZER();
  constexpr std::size_t mib = std::size_t{1} << 20;
  struct Row {
    const char* name;
    std::size_t first;  // a zeroed buffer of this size
    std::size_t grown;  // then reserved to this capacity (0: not grown)
    std::size_t headroom;
  };
  const Row rows[] = {
      {"new buffer, no room to align", 8 * mib, 0, 9 * mib},
      {"grown buffer, no room for both", 6 * mib, 12 * mib, 13 * mib},
  };
  for (const Row& row : rows) {
    const auto child = run_in_child([&] {
      if (!limit_address_space_growth(row.headroom)) ::_exit(3);
      ByteBuffer buffer = ByteBuffer::zeroed(row.first, "a test buffer");
      buffer.data()[row.first - 1] = 0x42;
      if (row.grown != 0) buffer.reserve(row.grown, "a test buffer");
      if (buffer.capacity() < std::max(row.first, row.grown)) ::_exit(4);
      if (buffer.data()[row.first - 1] != 0x42 || buffer.data()[0] != 0) ::_exit(5);
      buffer.data()[buffer.capacity() - 1] = 1;  // every byte is there to write
    });
    EXPECT_EQ(child.status, 0) << row.name << ": " << child.err;
  }
}

}  // namespace
}  // namespace vok
