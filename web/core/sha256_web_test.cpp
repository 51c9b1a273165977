// SHA-256 as the web build computes it (build/sha256.cpp over build/sha256_plain.cpp, with no
// SHA instructions): the published vectors, and any split into pieces, as the page's worker
// hashes a stretch at a time, giving the digest of the whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "build/sha256.h"

namespace vok {
namespace {

std::string digest_of(std::span<const std::uint8_t> bytes, std::size_t piece) {
  Sha256 hash;
  while (!bytes.empty()) {
    const std::size_t size = std::min(piece, bytes.size());
    hash.update(bytes.first(size));
    bytes = bytes.subspan(size);
  }
  return hash.hex_digest();
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(WebSha256, MatchesThePublishedVectors) {
  struct Row {
    const char* name;
    std::string input;
    const char* digest;
  };
  const Row cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448 bits: the length no longer fits the first padding block",
       "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"896 bits",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"one million 'a'", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Row& row : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64},
                                    std::size_t{65}, std::size_t{1} << 20}) {
      EXPECT_EQ(digest_of(bytes_of(row.input), piece), row.digest)
          << row.name << ", pieces of " << piece;
    }
  }
}

// Lengths around the block and padding boundaries, whole against pieces that start and end
// at every offset within a block.
TEST(WebSha256, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
  std::vector<std::uint8_t> bytes(4096 + 200);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  }
  for (std::size_t length = 0; length <= bytes.size(); length += (length < 300 ? 1 : 97)) {
    const std::span<const std::uint8_t> whole(bytes.data(), length);
    const std::string expected = digest_of(whole, whole.size() + 1);
    for (const std::size_t piece :
         std::initializer_list<std::size_t>{1, 7, 55, 56, 63, 64, 65, 129, 200}) {
      EXPECT_EQ(digest_of(whole, piece), expected) << "length " << length << ", piece " << piece;
    }
  }
}

}  // namespace
}  // namespace vok
