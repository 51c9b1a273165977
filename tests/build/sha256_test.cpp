// SHA-256 as the core computes it, in every build: the plain code on its own and Sha256
// (with the processor's SHA instructions where it has them, and nettle or the plain code for
// the rest) against the published vectors and each other.

#include "build/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "build/sha256_plain.h"

namespace vok {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string hex_of(const std::uint8_t* digest, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += "0123456789abcdef"[digest[i] >> 4];
    text += "0123456789abcdef"[digest[i] & 0xF];
  }
  return text;
}

// The plain code, the bytes given in one call.
std::string plain_digest(std::span<const std::uint8_t> bytes) {
  PlainSha256 context;
  plain_sha256_init(&context);
  plain_sha256_update(&context, bytes.size(), bytes.data());
  std::uint8_t digest[sha256_digest_size];
  plain_sha256_digest(&context, sizeof digest, digest);
  return hex_of(digest, sizeof digest);
}

std::string class_digest(std::span<const std::uint8_t> bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.hex_digest();
}

struct Vector {
  const char* name;
  std::string input;
  const char* digest;
};

// FIPS 180-2's examples, the empty input, and the 896-bit message of its successors.
std::vector<Vector> published_vectors() {
  return {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448 bits, two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"896 bits",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
       "opqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"one million 'a'", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
}

TEST(PlainSha256, MatchesThePublishedVectors) {
  for (const Vector& row : published_vectors()) {
    EXPECT_EQ(plain_digest(bytes_of(row.input)), row.digest) << row.name;
  }
}

TEST(PlainSha256, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
  const std::string million(1000000, 'a');
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{55}, std::size_t{64}, std::size_t{65}, std::size_t{4097}}) {
    PlainSha256 context;
    plain_sha256_init(&context);
    for (std::size_t at = 0; at < million.size(); at += piece) {
      const std::size_t size = std::min(piece, million.size() - at);
      plain_sha256_update(&context, size, bytes_of(million).data() + at);
    }
    std::uint8_t digest[sha256_digest_size];
    plain_sha256_digest(&context, sizeof digest, digest);
    EXPECT_EQ(hex_of(digest, sizeof digest),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0")
        << "pieces of " << piece;
  }
}

TEST(Sha256Class, MatchesThePublishedVectors) {
  std::vector<std::string> inputs;
  for (const Vector& row : published_vectors()) {
    EXPECT_EQ(class_digest(bytes_of(row.input)), row.digest) << row.name;
    inputs.push_back(row.input);
  }
  std::vector<std::span<const std::uint8_t>> spans;
  for (const std::string& input : inputs) spans.push_back(bytes_of(input));
  const std::vector<std::string> each = sha256_each(spans);
  ASSERT_EQ(each.size(), inputs.size());
  for (std::size_t i = 0; i < each.size(); ++i) {
    EXPECT_EQ(each[i], published_vectors()[i].digest) << "sha256_each, " << i;
  }
}

// The disks hashed on several threads give each input its own digest, in its own place,
// whatever the thread count and however unequal the sizes (more inputs than threads, more
// threads than inputs, empty inputs among them).
TEST(Sha256Each, TheSameDigestsOnAnyNumberOfThreads) {
  std::vector<std::string> inputs;
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1} << 20, std::size_t{3}, std::size_t{64}, std::size_t{200000},
        std::size_t{0}, std::size_t{65}, std::size_t{5} << 18}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + size) & 0xff);
    inputs.push_back(std::move(bytes));
  }
  std::vector<std::span<const std::uint8_t>> spans;
  for (const std::string& input : inputs) spans.push_back(bytes_of(input));
  const std::vector<std::string> alone = sha256_each(spans);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(alone[i], sha256(spans[i])) << "input " << i;
  }
  for (const int threads : {0, 1, 2, 3, 8, 16}) {
    EXPECT_EQ(sha256_each(spans, threads), alone) << threads << " threads";
  }
  EXPECT_TRUE(sha256_each({}, 4).empty());
}

// Every length around the block boundaries, whole and through pieces that leave partial
// blocks at every offset: the block runs (the SHA instructions, where the processor has them)
// and the partial blocks agree with the plain code on its own.
TEST(Sha256Class, AgreesWithThePlainCodeAtEveryLength) {
  std::vector<std::uint8_t> bytes(5000);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  }
  for (std::size_t length = 0; length <= 300; ++length) {
    const std::span<const std::uint8_t> whole(bytes.data(), length);
    const std::string expected = plain_digest(whole);
    ASSERT_EQ(class_digest(whole), expected) << "length " << length;
    Sha256 hash;
    for (std::size_t at = 0, piece = 1; at < length; at += piece, piece = piece * 7 % 131 + 1) {
      hash.update(whole.subspan(at, std::min(piece, length - at)));
    }
    ASSERT_EQ(hash.hex_digest(), expected) << "in pieces, length " << length;
  }
  const std::span<const std::uint8_t> long_input(bytes);
  EXPECT_EQ(class_digest(long_input), plain_digest(long_input));
}

}  // namespace
}  // namespace vok
