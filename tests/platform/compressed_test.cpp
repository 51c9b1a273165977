// The containers: told by magic, round trips on threads, concatenated streams, damage named
// by container, and output that cannot be held.

#include "platform/compressed.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/address_space.h"
#include "common/child_process.h"
#include "common/failure.h"
#include "common/failure_of.h"
#include "common/rows.h"
#include "common/sanitizers.h"
#include "platform/compressed_test_helper.h"

namespace vok {
namespace {

using testing_support::failure_of;
using testing_support::for_each_row;
using testing_support::limit_address_space_growth;
using testing_support::run_in_child;

// Container::none is left out: the tests that loop over this list pack text and expect the result
// to carry a recognisable format.
constexpr Container all_containers[] = {Container::xz, Container::zstd, Container::gzip};

// The span borrows the text's bytes, so the text must outlive its use. The size comes from the
// view, so zero bytes inside compressed data are kept.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Recipe-like text of about `lines` lines, varied enough that its compressed form has no
// long stretch that a flipped byte could hit without changing anything.
std::string recipe_text(int lines) {
  std::string text = "VOKv1\n";
  // A fixed start value gives the same text on every run, so the damage tests always hit the same
  // input.
  std::uint32_t state = 12345;
  for (int i = 0; i < lines; ++i) {
    // Unsigned 32-bit arithmetic wraps, which keeps the sequence well defined. The first step
    // turns 12345 into 87628868.
    state = state * 1664525u + 1013904223u;
    // The top three bits pick d from 1 to 8, and the shift by 8 keeps disk_off below 2^24. The
    // first state, 87628868, gives "COPY rom_off=0 d=1 disk_off=342300 len=64"; rom_off then
    // advances by the 64 bytes of each record.
    text += "COPY rom_off=" + std::to_string(i * 64) + " d=" + std::to_string(1 + (state >> 29)) +
            " disk_off=" + std::to_string(state >> 8) + " len=64\n";
  }
  return text;
}

// Returns an owning string, so that tests can join, cut and alter the compressed bytes after the
// buffer is gone.
std::string packed(Container container, std::string_view text) {
  const ByteBuffer out = compress(container, bytes_of(text), "recipe");
  return std::string(out.text());
}

// The data comes from memory; "recipe" and "r.vok" are the words that the damage test expects back
// in failure messages. The text is copied out before the temporary buffer is destroyed.
std::string unpacked(Container container, std::string_view data) {
  return std::string(decompress(container, bytes_of(data), "recipe", "r.vok").text());
}

TEST(Container, ToldByMagicBytesAlone) {
  struct Row {
    const char* name;
    std::string head;
    Container container;
  };
  // The xz heads need explicit lengths because a plain C string would end at the first zero byte.
  // Eight bytes cover the whole six-byte magic, while five stop just before its zero. The literals
  // are split after \xfd because the following 7 would otherwise be read as part of the hex
  // escape.
  const std::vector<Row> rows = {
      {"xz",
       std::string("\xfd"
                   "7zXZ\0\0\0",
                   8),
       Container::xz},
      {"xz cut before its last magic byte",
       std::string("\xfd"
                   "7zXZ",
                   5),
       Container::none},
      {"zstd frame", "\x28\xb5\x2f\xfd\x00", Container::zstd},
      {"zstd skippable frame", "\x5a\x2a\x4d\x18....", Container::zstd},
      {"gzip", "\x1f\x8b\x08", Container::gzip},
      {"a recipe", "VOKv1\n", Container::none},
      {"empty", "", Container::none},
      {"one gzip byte", "\x1f", Container::none},
  };
  for_each_row(rows,
               [](const Row& row) { EXPECT_EQ(container_of(bytes_of(row.head)), row.container); });
}

TEST(Container, NamesAndEndings) {
  for (const Container c : {Container::none, Container::xz, Container::zstd, Container::gzip}) {
    EXPECT_EQ(container_named(container_name(c)), c) << container_name(c);
  }
  // An unknown name gives no value at all, which differs from Container::none, itself a container
  // with a name.
  EXPECT_EQ(container_named("lz4"), std::nullopt);
  EXPECT_EQ(container_by_ending("game.vok.xz"), Container::xz);
  EXPECT_EQ(container_by_ending("game.vok.zst"), Container::zstd);
  EXPECT_EQ(container_by_ending("game.vok.gz"), Container::gzip);
  EXPECT_EQ(container_by_ending("game.vok"), Container::none);
  // The last ending decides: an earlier ".xz" inside the name does not count.
  EXPECT_EQ(container_by_ending("game.xz.vok"), Container::none);
}

TEST(Compressed, RoundTripsAndIsToldByItsMagic) {
  // Empty, small, and large enough that the output buffer grows several times.
  for (const std::string& text : {std::string(), recipe_text(10), recipe_text(15000)}) {
    for (const Container c : all_containers) {
      SCOPED_TRACE(std::string(container_name(c)) + ", " + std::to_string(text.size()));
      const std::string data = packed(c, text);
      EXPECT_EQ(container_of(bytes_of(data)), c);
      // The empty and ten-line texts are exempt from the size check, since a format's fixed
      // overhead weighs heavily on so little data.
      if (text.size() > 1000) {
        EXPECT_LT(data.size(), text.size() / 4);
      }
      EXPECT_EQ(unpacked(c, data), text);
    }
  }
}

TEST(Compressed, TextOfSeveralBlocksRoundTripsOnThreads) {
  // At the lowest settings both ways are made, in one block and in blocks of 16 MiB; the
  // text spans two blocks, and the decoder may share them out on its threads.
  set_fast_compression(true);
  // Going past 20 MiB guarantees a second 16 MiB block.
  std::string text;
  while (text.size() < (std::size_t{20} << 20)) text += recipe_text(20000);
  const ByteBuffer data = compress(Container::xz, bytes_of(text), "recipe", 4);
  // The setting outlives the compress call, so it is put back before anything else runs.
  set_fast_compression(false);
  for (const int threads : {1, 4}) {
    const ByteBuffer back = decompress(Container::xz, data.bytes(), "recipe", "r.vok", threads);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of over 20 MiB.
    EXPECT_TRUE(back.text() == text) << threads << " threads";
  }
}

TEST(Compressed, ConcatenatedStreamsReadAsOne) {
  const std::string first = recipe_text(30), second = "# the second part\n" + recipe_text(5);
  for (const Container c : all_containers) {
    SCOPED_TRACE(container_name(c));
    // The packed empty text at the end must be accepted as a stream and add nothing.
    EXPECT_EQ(unpacked(c, packed(c, first) + packed(c, second) + packed(c, "")), first + second);
  }
  // xz streams may be followed by padding: zero bytes, four at a time.
  EXPECT_EQ(unpacked(Container::xz, packed(Container::xz, first) + std::string(8, '\0') +
                                        packed(Container::xz, second)),
            first + second);
}

TEST(Compressed, DamageIsBadDataNamingTheContainer) {
  const std::string text = recipe_text(3000);
  struct Row {
    const char* name;
    Container container;
    // A plain function pointer is enough because the lambdas below capture nothing.
    std::string (*damage)(std::string);
    // Null where the wording is the library's own; then only the prefix and the presence of some
    // reason are checked.
    const char* reason;
  };
  const auto flipped = [](std::string data) {
    // XOR with a nonzero value always changes the byte, so this row can never pass intact data.
    data[data.size() / 2] = static_cast<char>(data[data.size() / 2] ^ 0x55);
    return data;
  };
  const auto cut = [](std::string data) { return data.substr(0, data.size() * 2 / 3); };
  // Losing a single byte leaves nearly everything decodable, so the decoder must notice that the
  // stream never properly ended.
  const auto cut_at_end = [](std::string data) { return data.substr(0, data.size() - 1); };
  const auto trailing = [](std::string data) { return data + "garbage"; };
  // Three zero bytes break the four-at-a-time rule for xz padding, so they count as garbage.
  const auto stray_zero = [](std::string data) { return data + std::string(3, '\0'); };
  const std::vector<Row> rows = {
      {"xz flipped", Container::xz, flipped, "xz: compressed data is corrupt"},
      {"xz cut", Container::xz, cut, "xz: compressed data is truncated"},
      {"xz cut at its end", Container::xz, cut_at_end, "xz: compressed data is truncated"},
      {"xz trailing", Container::xz, trailing, "xz: trailing garbage after the compressed data"},
      {"xz padding not a multiple of 4", Container::xz, stray_zero,
       "xz: trailing garbage after the compressed data"},
      {"zstd flipped", Container::zstd, flipped, nullptr},
      {"zstd cut", Container::zstd, cut, "zstd: compressed data is truncated"},
      {"zstd cut at its end", Container::zstd, cut_at_end, "zstd: compressed data is truncated"},
      {"zstd trailing", Container::zstd, trailing,
       "zstd: trailing garbage after the compressed data"},
      {"gzip flipped", Container::gzip, flipped, nullptr},
      {"gzip cut", Container::gzip, cut, "gzip: compressed data is truncated"},
      {"gzip cut at its end", Container::gzip, cut_at_end, "gzip: compressed data is truncated"},
      {"gzip trailing", Container::gzip, trailing,
       "gzip: trailing garbage after the compressed data"},
  };
  for_each_row(rows, [&](const Row& row) {
    const std::string data = row.damage(packed(row.container, text));
    // Each row packs intact text first and damages the result, so the failure can come only from
    // reading it back.
    const Failure failure = failure_of([&] { unpacked(row.container, data); });
    EXPECT_EQ(failure.status(), exit_status::bad_data);
    const std::string prefix =
        "cannot read recipe 'r.vok': " + std::string(container_name(row.container)) + ": ";
    EXPECT_TRUE(failure.message().starts_with(prefix)) << failure.message();
    // Where the library words the reason itself, any of its words will do.
    if (row.reason != nullptr) {
      EXPECT_EQ(failure.message(), "cannot read recipe 'r.vok': " + std::string(row.reason));
    } else {
      EXPECT_GT(failure.message().size(), prefix.size()) << failure.message();
    }
  });
}

TEST(Compressed, OutputThatCannotBeHeldIsNoMemory) {
  SKIP_UNDER_ADDRESS_SANITIZER();
  // 256 MiB of one byte in 16 frames of a few hundred bytes: the output cannot be had under
  // a limit of 64 MiB more, and that is status 71, not a crash.
  const std::string frame = packed(Container::zstd, std::string(std::size_t{16} << 20, 'a'));
  // The input is built in the parent, so the child's limited growth is left for decompression.
  std::string data;
  for (int i = 0; i < 16; ++i) data += frame;
  // The limit applies to a whole process, so a child takes it and the other tests keep their room.
  const auto child = run_in_child([&] {
    // The exit codes tell the outcomes apart: 3 when the limit could not be set, 4 for a Failure
    // with another status, 5 when decompression succeeded, and 0 for the expected no_memory.
    if (!limit_address_space_growth(std::size_t{64} << 20)) ::_exit(3);
    try {
      unpacked(Container::zstd, data);
    } catch (const Failure& failure) {
      ::_exit(failure.status() == exit_status::no_memory ? 0 : 4);
    }
    ::_exit(5);
  });
  EXPECT_EQ(child.status, 0) << child.err;
}

}  // namespace
}  // namespace vok
