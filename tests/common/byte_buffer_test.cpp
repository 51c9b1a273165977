// The byte buffer on any storage; on the platform's mappings in tests/platform/memory_test.cpp.

#include "common/byte_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "common/failure.h"
#include "common/failure_of.h"

namespace vok {
namespace {

using testing_support::failure_of;

bool all_zero(const ByteBuffer& buffer) {
  return std::all_of(buffer.data(), buffer.data() + buffer.size(),
                     [](std::uint8_t b) { return b == 0; });
}

TEST(ByteBuffer, ZeroedHoldsZeroBytes) {
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{5} << 20}) {
    const ByteBuffer buffer = ByteBuffer::zeroed(size, "the image");
    EXPECT_EQ(buffer.size(), size);
    EXPECT_GE(buffer.capacity(), size);
    EXPECT_TRUE(all_zero(buffer)) << "size " << size;
  }
}

TEST(ByteBuffer, MovesTransferTheBytes) {
  ByteBuffer source = ByteBuffer::copy_of("moved bytes");
  // Taken before the move, so that the comparison below can show that the bytes stayed at the same
  // address and were not copied.
  const std::uint8_t* data = source.data();

  ByteBuffer constructed(std::move(source));
  EXPECT_EQ(constructed.text(), "moved bytes");
  EXPECT_EQ(constructed.data(), data);
  EXPECT_EQ(source.size(), 0u);  // NOLINT(bugprone-use-after-move): the moved-from state
  EXPECT_EQ(source.data(), nullptr);

  // Given content first, so that the move assignment has old memory to replace.
  ByteBuffer assigned = ByteBuffer::copy_of("old content, released");
  assigned = std::move(constructed);
  EXPECT_EQ(assigned.text(), "moved bytes");
  EXPECT_EQ(constructed.size(), 0u);  // NOLINT(bugprone-use-after-move)

  // A moved-from buffer can be used again.
  constructed = ByteBuffer::copy_of("again");
  EXPECT_EQ(constructed.text(), "again");
}

TEST(ByteBuffer, ImpossibleSizeIsAMemoryFailure) {
  struct Row {
    const char* name;
    std::size_t size;
  };
  // More than any memory holds: 2^62 where sizes have 64 bits; where they have 32
  // (WebAssembly), the address space less a page.
  const bool wide = sizeof(std::size_t) >= 8;
  const Row cases[] = {{wide ? "2^62" : "the address space less a page",
                        wide ? static_cast<std::size_t>(std::uint64_t{1} << 62) : SIZE_MAX - 4095},
                       {"largest size", SIZE_MAX}};
  for (const Row& row : cases) {
    SCOPED_TRACE(row.name);
    const Failure failure = failure_of([&] { ByteBuffer::zeroed(row.size, "the image"); });
    const std::string message = failure.what();
    EXPECT_EQ(failure.status(), exit_status::no_memory);
    EXPECT_NE(message.find(std::to_string(row.size)), std::string::npos) << message;
    EXPECT_NE(message.find("the image"), std::string::npos) << message;
    // Growing a buffer that already holds bytes fails the same way and keeps them.
    ByteBuffer buffer = ByteBuffer::copy_of("kept");
    const Failure grown = failure_of([&] { buffer.reserve(row.size, "disk 3"); });
    EXPECT_EQ(grown.status(), exit_status::no_memory);
    EXPECT_NE(std::string(grown.what()).find("disk 3"), std::string::npos) << grown.what();
    EXPECT_EQ(buffer.text(), "kept");
  }
}

}  // namespace
}  // namespace vok
