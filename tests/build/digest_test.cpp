// Tests of SHA-256 (published vectors, pieces, two at a time) and of apply-vok's disk and image
// digest reports: order, strict mode's statuses, removal of the written file only.

#include "build/digest.h"

#include <gtest/gtest.h>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "build/sha256.h"
#include "common/child_process.h"
#include "common/failure.h"
#include "common/failure_of.h"
#include "common/output_capture.h"
#include "common/rows.h"
#include "common/scratch_dir.h"
#include "platform/exit.h"

namespace vok {
namespace {

using testing_support::for_each_row;

using testing_support::failure_of;

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_in_child;
using testing_support::ScratchDir;
using testing_support::StdoutCapture;
using testing_support::write_file;

// The result is a view, so `text` must outlive its use. Both callers in these tests hash it at
// once.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string digest_of(std::string_view text) { return sha256(bytes_of(text)); }

// The parameter is an unsigned char because toupper is undefined for negative values other than
// EOF. Digits stay as they are, so an upper-cased digest names the same hash in different text.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

TEST(Sha256, MatchesThePublishedVectors) {
  struct Row {
    const char* name;
    std::string input;
    const char* digest;
  };
  // The rows differ in how the padding falls. SHA-256 appends one marker byte and an eight-byte
  // length: 56 bytes plus 9 make 65, one more than a 64-byte block, hence the second block. One
  // million bytes are exactly 15625 blocks, so a final block holds padding alone.
  const Row cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448 bits, two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"one million 'a'", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Row& row : cases) EXPECT_EQ(digest_of(row.input), row.digest) << row.name;
  // A default span has a null data pointer, unlike the empty string in the first row. That row
  // must stay first, since its digest is reused here.
  EXPECT_EQ(sha256({}), cases[0].digest) << "empty span without data";
}

// Nettle alone, one call: the reference for the block-run path.
std::string nettle_digest(std::span<const std::uint8_t> bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), bytes.data());
  // The raw digest is 32 bytes, and the loop below turns it into 64 lower-case characters.
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  std::string text;
  for (const std::uint8_t byte : digest) {
    // The high half of the byte comes first, so 0xe3 becomes "e3".
    text += "0123456789abcdef"[byte >> 4];
    text += "0123456789abcdef"[byte & 0xF];
  }
  return text;
}

// Every length around the block size and a few long ones, fed whole and in pieces whose
// sizes start and end runs of blocks at every offset within a block.
TEST(Sha256, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
  // The longest length tested is 1 MiB + 199, so each span stays inside these bytes.
  std::vector<std::uint8_t> bytes((1 << 20) + 200);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The multiplication scatters the index and the cast keeps eight bits of it: index 0 gives 0
    // and index 1 gives 187. The content is the same in each run, and its variety makes a skipped,
    // repeated or swapped block show in the digest.
    bytes[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  }
  std::vector<std::size_t> lengths;
  // Lengths 0 to 300 take in the points where padding needs another block (55 to 56, 119 to 120
  // and so on) and more than four whole blocks.
  for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (const std::size_t n :
       {std::size_t{4095}, std::size_t{4096}, std::size_t{4097}, std::size_t{65536 + 63},
        std::size_t{1} << 20, (std::size_t{1} << 20) + 199}) {
    lengths.push_back(n);
  }
  // The first pieces reach offsets 1, 64, 128, 193 and 323. The second completes a block, the
  // third is one aligned block, the fourth leaves one byte over, and the fifth fills that block,
  // adds another and leaves three bytes. One round adds up to 4758 bytes, 22 more than a multiple
  // of 64, so the next round meets other offsets within a block.
  const std::size_t piece_sizes[] = {1, 63, 64, 65, 130, 7, 4096, 200, 129, 3};
  for (const std::size_t length : lengths) {
    const std::span<const std::uint8_t> whole(bytes.data(), length);
    const std::string expected = nettle_digest(whole);
    // An assertion ends the test at the first bad length, instead of repeating the failure for up
    // to 307 of them.
    ASSERT_EQ(sha256(whole), expected) << "whole, length " << length;
    Sha256 hash;
    std::size_t at = 0;
    // Length 0 never enters the loop, so the digest of a hash that was given nothing is checked as
    // well.
    for (std::size_t i = 0; at < length; ++i) {
      // The last piece is cut to what is left, which keeps the subspan inside `whole`.
      const std::size_t size = std::min(piece_sizes[i % std::size(piece_sizes)], length - at);
      hash.update(whole.subspan(at, size));
      at += size;
    }
    ASSERT_EQ(hash.hex_digest(), expected) << "in pieces, length " << length;
  }
}

// Inputs of unequal sizes, so that each lane finishes at its own time and takes the next
// input while the other lane is part way through one; empty and sub-block inputs between.
TEST(Sha256, EachInputHashedTwoAtATimeGetsItsOwnDigest) {
  // Inputs start below 1 MiB + 200 and the longest is 2 MiB + 37, so the furthest end is 3 MiB +
  // 236. A longer input in the table would need a larger buffer.
  std::vector<std::uint8_t> bytes((3 << 20) + 300);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>((i * 2246822519u) >> 11);
  }
  // The first row has no inputs and must give no digests. One input leaves the second lane without
  // work, and two equal ones finish together. The mixed rows put short inputs beside long ones, so
  // one lane takes several inputs while the other still works on its first.
  const std::vector<std::vector<std::size_t>> cases = {
      {},
      {0},
      {1 << 20},
      {1 << 20, 1 << 20},
      {(1 << 20) + 1, 64, 0, 63, 65, 128, (2 << 20) + 37, 1, 4096, 200},
      {5, (1 << 20) + 63, 0, 0, (1 << 20) - 1, 129, 64 * 1000, 7},
  };
  for (const std::vector<std::size_t>& sizes : cases) {
    std::vector<std::span<const std::uint8_t>> inputs;
    std::size_t at = 0;
    for (const std::size_t size : sizes) {
      inputs.emplace_back(bytes.data() + at, size);  // neighbours, distinct bytes each
      // The 13 bytes between inputs move the start even after an empty one. Two inputs of 1 MiB
      // start at 0 and 1048589, so they have different bytes and swapped digests would be noticed.
      // The remainder wraps the start: 1048756 + 65 + 13 becomes 58.
      at = (at + size + 13) % ((1 << 20) + 200);
    }
    const std::vector<std::string> digests = sha256_each(inputs);
    // The loop below indexes `digests` by input, so a wrong count has to end the test here.
    ASSERT_EQ(digests.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      EXPECT_EQ(digests[i], nettle_digest(inputs[i])) << "input " << i << " of " << sizes.size();
    }
  }
}

// Two inputs hashed side by side in pieces of their own sizes: pieces that leave partial
// blocks in either hash, of unequal lengths, empty ones.
TEST(Sha256, TwoInputsInPiecesSideBySideGetTheirOwnDigests) {
  std::vector<std::uint8_t> bytes(1 << 20);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  }
  const std::span<const std::uint8_t> first(bytes.data(), 300000);
  // The two inputs overlap but are shifted by seven bytes, so their digests differ. Neither length
  // is a multiple of 64: 300000 leaves 32 bytes and 250001 leaves 17, so both hashes end on a
  // partial block.
  const std::span<const std::uint8_t> second(bytes.data() + 7, 250001);
  // Each pair holds the piece size for the first and the second hash. With {1, 63} the two hashes
  // reach block ends at different calls. With {65536, 1000} the first is done after 5 calls, while
  // the second needs 251 and the first gets empty pieces meanwhile.
  const std::vector<std::pair<std::size_t, std::size_t>> pieces = {
      {64, 64}, {4096, 4096}, {1, 63}, {65536, 1000}, {0, 129}, {100000, 100000}, {3, 0}};
  for (const auto& [first_piece, second_piece] : pieces) {
    Sha256 a;
    Sha256 b;
    std::size_t at_a = 0;
    std::size_t at_b = 0;
    // A hash that has reached its end keeps taking part with empty pieces, because the subspan at
    // its end is still valid.
    while (at_a < first.size() || at_b < second.size()) {
      const std::size_t size_a = std::min(first_piece, first.size() - at_a);
      const std::size_t size_b = std::min(second_piece, second.size() - at_b);
      // A lane whose pieces are empty is given the rest at the end.
      const bool stuck = size_a == 0 && size_b == 0;
      // With {0, 129} the second input is used up after 1938 calls while the first has not moved.
      // Both sizes are then 0, and the first gets all 300000 bytes in one call. Without this the
      // loop would never end, as neither position could advance.
      update_both(a, first.subspan(at_a, stuck ? first.size() - at_a : size_a), b,
                  second.subspan(at_b, stuck ? second.size() - at_b : size_b));
      at_a = stuck ? first.size() : at_a + size_a;
      at_b = stuck ? second.size() : at_b + size_b;
    }
    EXPECT_EQ(a.hex_digest(), nettle_digest(first)) << first_piece << " " << second_piece;
    EXPECT_EQ(b.hex_digest(), nettle_digest(second)) << first_piece << " " << second_piece;
  }
}

// Disk n holds "disk n content"; disk 4 is empty.
LoadedDisks make_disks() {
  LoadedDisks disks;
  // disk_digest() below repeats this content rule and the exception for disk 4, so the two have to
  // change together.
  for (int n = 1; n <= disk_count; ++n) {
    if (n != 4)
      disks[static_cast<std::size_t>(n - 1)] =
          ByteBuffer::copy_of("disk " + std::to_string(n) + " content");
  }
  return disks;
}

// The digest is worked out from the text and not from a loaded disk, so a check that hashed the
// wrong disk would not agree with it.
std::string disk_digest(int n) {
  return n == 4 ? digest_of("") : digest_of("disk " + std::to_string(n) + " content");
}

constexpr std::string_view actual_prefix = "                 actual  : ";
// An image's "expected" line has its digest at the same column, 27, so the two digests of the
// image line up. A disk's "expected" line has it at 26, one column to the left.
static_assert(actual_prefix.size() == 27);

// The two report lines of one disk.
std::string disk_lines(int n, const std::string& expected) {
  // The expected digest is printed as the recipe gives it, in whatever case or length. The actual
  // one comes from disk_digest().
  return "Disk " + std::to_string(n) + " SHA256 | expected: " + expected + "\n" +
         std::string(actual_prefix) + disk_digest(n) + "\n";
}

std::string disk_error(int n) {
  return "ERROR: Disk " + std::to_string(n) + " SHA256 mismatch (strict mode).\n";
}

// The entries are set in the order listed. The disk number is a signed 64-bit value, so tests can
// also list disks that do not exist, such as 0 and -1.
Recipe recipe_listing(std::initializer_list<std::pair<std::int64_t, std::string>> entries) {
  Recipe recipe;
  for (const auto& [disk, digest] : entries) recipe.expected_disks.set(disk, digest);
  return recipe;
}

TEST(CheckDiskDigests, ReportsListedDisksInTheOrderTheRecipeFirstNamesThem) {
  const LoadedDisks disks = make_disks();
  // Disk 5 stands before disk 2, so output in numeric order would fail. The wrong digest for disk
  // 2 is printed but stops nothing, as strict mode is off.
  const Recipe recipe = recipe_listing({{5, disk_digest(5)}, {2, "wrong"}});
  StdoutCapture stdout_capture;
  check_disk_digests(recipe, disks, false);
  const std::string out = stdout_capture.text();
  EXPECT_EQ(out, disk_lines(5, disk_digest(5)) + disk_lines(2, "wrong"));
  // The expected digest starts at the 27th character, the actual one at the 28th.
  EXPECT_EQ(out.find(disk_digest(5)), 26u);
  // The search resumes at 27 to pass the first hit, which begins at 26. The second line starts
  // just after the newline, and its digest 27 characters further on.
  EXPECT_EQ(out.find(disk_digest(5), 27), out.find('\n') + 1 + 27);
}

// A digest that came with a disk (the search hashed exactly those bytes) is the one reported:
// the disk is not hashed again. The stand-in digest shows which was used.
TEST(ListedDiskDigests, ADigestThatCameWithItsDiskIsNotComputedAgain) {
  DiskSet disks = make_disks();
  // It has the 64 characters of a digest but is not the hash of disk 3's content, so hashing that
  // disk again would give another string.
  const std::string stand_in(64, '7');
  // Index 2 is disk 3. Disks 5 and 1 get no digest here, so theirs have to be computed.
  disks.digests[2] = stand_in;
  const Recipe recipe = recipe_listing({{5, "x"}, {3, "y"}, {1, "z"}});
  // The result follows the recipe's order 5, 3, 1. The expected digests "x", "y" and "z" do not
  // affect it.
  EXPECT_EQ(listed_disk_digests(recipe, disks),
            (std::vector<std::string>{disk_digest(5), stand_in, disk_digest(1)}));
}

TEST(CheckDiskDigests, ReportCases) {
  struct Row {
    const char* name;
    std::vector<std::pair<std::int64_t, std::string>> entries;
    std::string out;
  };
  // In the second row disk 3 is set twice: the later set replaces its digest but keeps its place,
  // so disk 3 is printed before disk 1 and with the right digest. In the last row three mismatches
  // in a row, one of them by capitals alone, still end with status 0 and nothing on the error
  // stream.
  const Row cases[] = {
      {"no entries print nothing", {}, ""},
      {"a disk listed twice: once, at its first place, against the last digest",
       {{3, "first"}, {1, disk_digest(1)}, {3, disk_digest(3)}},
       disk_lines(3, disk_digest(3)) + disk_lines(1, disk_digest(1))},
      {"an empty disk is hashed like any other", {{4, "x"}}, disk_lines(4, "x")},
      {"every digest wrong: all lines, no message",
       {{8, "a"}, {7, "b"}, {6, upper(disk_digest(6))}},
       disk_lines(8, "a") + disk_lines(7, "b") + disk_lines(6, upper(disk_digest(6)))},
  };
  const LoadedDisks disks = make_disks();
  for_each_row(cases, [&](const Row& row) {
    Recipe recipe;
    for (const auto& [disk, digest] : row.entries) recipe.expected_disks.set(disk, digest);
    // exit_run() ends the process, so it runs in a child, whose status and two output streams are
    // then compared separately.
    const auto result = run_in_child([&] { exit_run(check_disk_digests(recipe, disks, false)); });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.err, "");
  });
}

TEST(CheckDiskDigests, StrictModeStopsAtTheFirstMismatch) {
  struct Row {
    const char* name;
    std::vector<std::pair<std::int64_t, std::string>> entries;
    int status;
    std::string out;
    std::string err;
  };
  const std::string d3 = disk_digest(3);
  // Digests are compared as exact text: capitals, a missing last character or an extra one each
  // count as a mismatch. The lines of the failing disk are printed before the error, so its two
  // digests can still be seen. Checking stops there, which is why the bad disk number 9 in the
  // last row is never reached and the status is 2.
  const Row cases[] = {
      {"every digest right",
       {{3, d3}, {4, disk_digest(4)}},
       0,
       disk_lines(3, d3) + disk_lines(4, disk_digest(4)),
       ""},
      {"capital letters never match", {{3, upper(d3)}}, 2, disk_lines(3, upper(d3)), disk_error(3)},
      {"63 characters", {{3, d3.substr(0, 63)}}, 2, disk_lines(3, d3.substr(0, 63)), disk_error(3)},
      {"65 characters", {{3, d3 + "0"}}, 2, disk_lines(3, d3 + "0"), disk_error(3)},
      {"first entry wrong: later ones are not reported",
       {{5, "wrong"}, {2, disk_digest(2)}},
       2,
       disk_lines(5, "wrong"),
       disk_error(5)},
      {"second entry wrong",
       {{2, disk_digest(2)}, {5, "wrong"}, {1, "also wrong"}},
       2,
       disk_lines(2, disk_digest(2)) + disk_lines(5, "wrong"),
       disk_error(5)},
      {"a mismatch before a bad disk number wins",
       {{1, "wrong"}, {9, "x"}},
       2,
       disk_lines(1, "wrong"),
       disk_error(1)},
  };
  const LoadedDisks disks = make_disks();
  for_each_row(cases, [&](const Row& row) {
    Recipe recipe;
    for (const auto& [disk, digest] : row.entries) recipe.expected_disks.set(disk, digest);
    const auto result = run_in_child([&] { exit_run(check_disk_digests(recipe, disks, true)); });
    // Status 2 stands for a disk mismatch; an image mismatch gives 3 in the tests further down.
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.err, row.err);
  });
}

TEST(CheckDiskDigestsDeathTest, StrictMismatchExitsWithStatusTwo) {
  const LoadedDisks disks = make_disks();
  // Disk 1 matches, so the run has to go past a good entry before it fails. Disk 5 differs in
  // letter case alone.
  const Recipe recipe = recipe_listing({{1, disk_digest(1)}, {5, upper(disk_digest(5))}});
  // The pattern is anchored at both ends and is matched against the error stream, so another
  // message there, before or after the error, would fail the test. The report lines go to standard
  // output and are not part of the match.
  EXPECT_EXIT(exit_run(check_disk_digests(recipe, disks, true)), ::testing::ExitedWithCode(2),
              "^ERROR: Disk 5 SHA256 mismatch \\(strict mode\\)\\.\n$");
}

TEST(CheckDiskDigests, DiskNumberOutsideOneToEightFailsAfterTheEarlierLines) {
  const LoadedDisks disks = make_disks();
  // The values lie just outside both ends of the range, below zero and far above it.
  for (const std::int64_t bad : {0, 9, -1, 1000000}) {
    SCOPED_TRACE("disk " + std::to_string(bad));
    // Disk 1's wrong digest does not stop the check, as strict mode is off. The run therefore
    // reaches the bad number, and disk 2 after it must leave no output.
    const Recipe recipe = recipe_listing({{1, "wrong"}, {bad, "x"}, {2, disk_digest(2)}});
    StdoutCapture stdout_capture;
    // The failure is thrown and not turned into an exit, so the test can catch it in its own
    // process and still read what was printed before it.
    const Failure failure = failure_of([&] { check_disk_digests(recipe, disks, false); });
    EXPECT_EQ(failure.status(), exit_status::bad_data);
    EXPECT_NE(std::string(failure.what()).find(std::to_string(bad)), std::string::npos)
        << failure.what();
    EXPECT_EQ(stdout_capture.text(), disk_lines(1, "wrong"));
  }
}

// check_image_digest, row by row of its outcome table. The file at out_rom holds other bytes
// than the image, so a digest read back from the file would show.
enum class Expected { absent, equal, different, capitals, one_short };

// The first three fields choose the case and the last three say what must come of it: the text on
// the error stream, whether the output file is gone, and the exit status.
struct ImageCase {
  Expected expected;
  bool strict;
  bool delete_on_mismatch;
  std::string err;
  bool removed;
  int status;
};

std::ostream& operator<<(std::ostream& out, const ImageCase& row) {
  // The names are indexed by the enumerator's value, so they must keep the order of Expected, and
  // a new enumerator needs its name at the same place.
  static const char* const names[] = {"absent", "equal", "different", "capitals",
                                      "one character short"};
  return out << "expected " << names[static_cast<int>(row.expected)]
             << (row.strict ? ", strict" : "")
             << (row.delete_on_mismatch ? ", delete-on-mismatch" : "");
}

constexpr std::string_view image_bytes = "the image as built in memory";
const std::string warning = "WARNING: ROM SHA256 mismatch.\n";
const std::string error = "ERROR: ROM SHA256 mismatch (strict mode).\n";
// The notice follows the warning or the error on the error stream, and appears when the file was
// in fact removed.
const std::string notice = "Output file deleted due to mismatch (--delete-on-mismatch).\n";

// Leaving expected_rom unset is a case of its own: the report then says "(not in file)" and
// nothing can mismatch.
Recipe recipe_expecting(Expected expected) {
  Recipe recipe;
  switch (expected) {
    case Expected::absent:
      break;
    case Expected::equal:
      recipe.expected_rom = digest_of(image_bytes);
      break;
    case Expected::different:
      recipe.expected_rom = digest_of("something else");
      break;
    case Expected::capitals:
      recipe.expected_rom = upper(digest_of(image_bytes));
      break;
    case Expected::one_short:
      // Dropping the first character leaves 63 correct ones, so a comparison that accepted a
      // matching tail would be caught.
      recipe.expected_rom = digest_of(image_bytes).substr(1);
      break;
  }
  return recipe;
}

// The actual digest is that of the bytes in memory. The file at the output path holds other
// content in these tests, so hashing the file would give another second line.
std::string image_report(const Recipe& recipe) {
  return "ROM SHA256     | expected: " + recipe.expected_rom.value_or("(not in file)") + "\n" +
         std::string(actual_prefix) + digest_of(image_bytes) + "\n";
}

TEST(CheckImageDigest, OutcomeTable) {
  // With no expected digest or an equal one, neither flag changes the outcome. On a mismatch the
  // two flags act independently: strict turns the warning into an error and status 0 into 3, while
  // delete-on-mismatch decides about the file and the notice. A file removed without strict mode
  // still ends with status 0.
  const ImageCase cases[] = {
      {Expected::absent, false, false, "", false, 0},
      {Expected::absent, false, true, "", false, 0},
      {Expected::absent, true, false, "", false, 0},
      {Expected::absent, true, true, "", false, 0},
      {Expected::equal, false, false, "", false, 0},
      {Expected::equal, false, true, "", false, 0},
      {Expected::equal, true, false, "", false, 0},
      {Expected::equal, true, true, "", false, 0},
      {Expected::different, false, false, warning, false, 0},
      {Expected::different, false, true, warning + notice, true, 0},
      {Expected::different, true, false, error, false, 3},
      {Expected::different, true, true, error + notice, true, 3},
      {Expected::capitals, false, false, warning, false, 0},
      {Expected::capitals, false, true, warning + notice, true, 0},
      {Expected::capitals, true, false, error, false, 3},
      {Expected::capitals, true, true, error + notice, true, 3},
      {Expected::one_short, false, false, warning, false, 0},
      {Expected::one_short, true, false, error, false, 3},
  };
  const Image image = ByteBuffer::copy_of(image_bytes);
  for (const ImageCase& row : cases) {
    SCOPED_TRACE(::testing::PrintToString(row));
    ScratchDir dir;
    const std::string out_rom = dir / "out.rom";
    write_file(out_rom, "stale bytes on disk");
    // The identity is taken right after the file is written and is how the check later recognises
    // it. Dereferencing the result relies on the file being there.
    const FileIdentity written = *identity_at(out_rom, false);
    const Recipe recipe = recipe_expecting(row.expected);
    const auto result = run_in_child([&] {
      exit_run(check_image_digest(sha256(image.bytes()), recipe, out_rom, row.strict,
                                  row.delete_on_mismatch, written));
    });
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.out, image_report(recipe));
    EXPECT_EQ(result.err, row.err);
    EXPECT_EQ(fs::exists(out_rom), !row.removed);
    // A file that is kept must also keep its content, so a check that emptied or rewrote it would
    // fail here.
    if (!row.removed) {
      EXPECT_EQ(read_file(out_rom), "stale bytes on disk");
    }
  }
}

TEST(CheckImageDigest, FailedRemovalGivesNoNotice) {
  struct Row {
    const char* name;
    bool strict;
    bool make_directory;  // a directory at out_rom, which unlink refuses
    std::string err;
    int status;
  };
  // Deletion is requested in each row and cannot succeed, so the notice must be absent. The failed
  // removal leaves the status alone: 0 without strict mode, 3 with it.
  const Row cases[] = {
      {"no file at out_rom", false, false, warning, 0},
      {"no file at out_rom, strict", true, false, error, 3},
      {"a directory at out_rom", false, true, warning, 0},
      {"a directory at out_rom, strict", true, true, error, 3},
  };
  const Image image = ByteBuffer::copy_of(image_bytes);
  const Recipe recipe = recipe_expecting(Expected::different);
  for_each_row(cases, [&](const Row& row) {
    ScratchDir dir;
    const std::string out_rom = dir / "out.rom";
    if (row.make_directory) fs::create_directory(out_rom);
    // With nothing at the path there is no identity to read, and a default one is passed. For the
    // directory the identity is its own, so it does match what stands at the path.
    const FileIdentity written = identity_at(out_rom, false).value_or(FileIdentity{});
    const auto result = run_in_child([&] {
      exit_run(
          check_image_digest(sha256(image.bytes()), recipe, out_rom, row.strict, true, written));
    });
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.out, image_report(recipe));
    EXPECT_EQ(result.err, row.err);
    // The directory must survive, and where there was nothing, nothing may have been created as a
    // directory.
    EXPECT_EQ(fs::is_directory(out_rom), row.make_directory);
  });
}

TEST(CheckImageDigest, LinesAppearInTheOrderTheyWereIssued) {
  const Image image = ByteBuffer::copy_of(image_bytes);
  const Recipe recipe = recipe_expecting(Expected::different);
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "strict" : "not strict");
    ScratchDir dir;
    const std::string out_rom = dir / "out.rom";
    write_file(out_rom, "x");
    const FileIdentity written = *identity_at(out_rom, false);
    // Standard output and the error stream go into one capture here. Captured apart, they could
    // not show that the report comes before the message, as it would not if it stayed in a buffer
    // until exit.
    const auto result = run_in_child(
        [&] {
          exit_run(
              check_image_digest(sha256(image.bytes()), recipe, out_rom, strict, true, written));
        },
        /*merge_streams=*/true);
    EXPECT_EQ(result.out, image_report(recipe) + (strict ? error : warning) + notice);
  }
}

// Only the file the run wrote is removed: whatever else stands at the output path stays,
// with no notice, and the status is the row's own.
TEST(CheckImageDigest, RemovesOnlyTheFileThatWasWritten) {
  struct Row {
    const char* name;
    // Puts something at out_rom after `written` (the file the run wrote) was made.
    void (*replace)(const std::string& out_rom, const std::string& written);
    bool strict;
    bool removed;
  };
  // The rows vary what stands at the path by the time of the check. Strict mode is on in some of
  // them to show that the status depends on the mismatch and not on the removal.
  const Row cases[] = {
      {"the file written", [](const std::string&, const std::string&) {}, false, true},
      {"the file written, strict", [](const std::string&, const std::string&) {}, true, true},
      {"a symbolic link to the file written",
       [](const std::string& out_rom, const std::string& written) {
         fs::remove(out_rom);
         // Following the link would lead to the written file and its matching identity. The link
         // itself is a different object, so it must be left in place.
         fs::create_symlink(written, out_rom);
       },
       false, false},
      {"another file moved there",
       [](const std::string& out_rom, const std::string&) {
         const std::string other = out_rom + ".other";
         write_file(other, "someone else's");
         // The rename replaces the directory entry, so the path now names a regular file with
         // another inode. Being a regular file at the right path is not enough for removal.
         fs::rename(other, out_rom);
       },
       true, false},
      {"a device node",
       [](const std::string& out_rom, const std::string&) {
         fs::remove(out_rom);
         // Major 1, minor 3 is the null device on Linux, and making a node usually needs
         // privileges. The symbolic link used otherwise is also something other than the written
         // file, so the expected outcome is the same.
         if (::mknod(out_rom.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
           ::symlink("/dev/null", out_rom.c_str());  // without the right to make one
         }
       },
       false, false},
  };
  const Image image = ByteBuffer::copy_of(image_bytes);
  const Recipe recipe = recipe_expecting(Expected::different);
  for_each_row(cases, [&](const Row& row) {
    ScratchDir dir;
    const std::string out_rom = dir / "out.rom";
    const std::string kept = dir / "kept.rom";
    write_file(out_rom, "as written");
    // A hard link keeps the written file reachable, so that its inode is not reused.
    fs::create_hard_link(out_rom, kept);
    // The identity has to be read before `replace` runs; read afterwards, it would describe the
    // replacement, which would then count as the written file.
    const FileIdentity written = *identity_at(out_rom, false);
    row.replace(out_rom, kept);
    const auto result = run_in_child([&] {
      exit_run(
          check_image_digest(sha256(image.bytes()), recipe, out_rom, row.strict, true, written));
    });
    EXPECT_EQ(result.status, row.strict ? 3 : 0);
    EXPECT_EQ(result.err, (row.strict ? error : warning) + (row.removed ? notice : ""));
    // symlink_status() looks at the entry itself. Plain exists() would follow a link and report on
    // its target instead.
    EXPECT_EQ(fs::exists(fs::symlink_status(out_rom)), !row.removed);
    // The second name still reaches the written inode, so this shows that at most the name at the
    // output path was taken away and that the content was not changed.
    EXPECT_EQ(read_file(kept), "as written");
  });
}

TEST(CheckImageDigestDeathTest, StrictMismatchExitsWithStatusThree) {
  const Image image = ByteBuffer::copy_of(image_bytes);
  const Recipe recipe = recipe_expecting(Expected::capitals);
  // Nothing exists at this path, so the requested deletion fails and the error must be the last
  // text on the error stream; the anchored pattern would not match if the notice followed it.
  EXPECT_EXIT(exit_run(check_image_digest(sha256(image.bytes()), recipe, "/nonexistent/out.rom",
                                          true, true, FileIdentity{})),
              ::testing::ExitedWithCode(3), "^ERROR: ROM SHA256 mismatch \\(strict mode\\)\\.\n$");
}

}  // namespace
}  // namespace vok
