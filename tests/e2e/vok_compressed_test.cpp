// End-to-end tests of compressed recipes: vok apply and vok check reading recipes that the
// command-line tools compressed, and vok make writing them; binary data given as a recipe.

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/rows.h"
#include "e2e/run_tool.h"

namespace vok::testing_support {
namespace {

// Passes recipes through the xz, zstd and gzip tools and checks that vok reads the results like
// plain text, then that vok make writes containers that can be read back. The kinds table drives
// the loops: compressed() runs a kind's tool on a text, the test writes the bytes to its folder,
// and apply() builds out.rom for comparison with basic_image(). The reading tests also follow the
// container's name into the text and JSON reports, and damage the bytes to see the errors. The
// make tests share a fixture that prepares the disks and image.rom first.
struct Kind {
  const char* name;    // as vok names the container
  const char* tool;    // the command-line tool that makes it
  const char* ending;  // a file name's ending for it
  const char* magic;   // its first bytes
};
// Later tests pick entries by index, 0 for xz, 1 for zstd and 2 for gzip, so the order must stay.
// The xz bytes are split into two literals because a hex escape takes in every hex digit after it:
// joined, \xfd7 would be one value too large for a char.
const Kind kinds[] = {
    {"xz", "/usr/bin/xz", ".xz",
     "\xfd"
     "7zXZ"},
    {"zstd", "/usr/bin/zstd", ".zst", "\x28\xb5\x2f\xfd"},
    {"gzip", "/bin/gzip", ".gz", "\x1f\x8b"},
};

class VokCompressedTest : public ToolTest {
 protected:
  // `text` compressed by the kind's own command-line tool.
  std::string compressed(const Kind& kind, const std::string& text) {
    // The name is fixed, so each call overwrites the text of the call before; only the returned
    // bytes last.
    write("plain.tmp", text);
    RunOptions options;
    options.binary = kind.tool;
    // -c sends the compressed bytes to standard output, so they come back in made.out and no file
    // name has to be worked out from the kind's ending.
    const RunResult made = run_tool({"-c", "-9", "plain.tmp"}, dir_, options);
    EXPECT_EQ(made.status, 0) << kind.tool << ": " << made.err;
    return made.out;
  }
  // The exit status is left to the caller, since many of these runs are meant to fail.
  RunResult vok(const std::vector<std::string>& args, const RunOptions& options = {}) {
    RunResult result = run_vok(args, dir_, options);
    EXPECT_FALSE(result.timed_out);
    return result;
  }
  // vok apply on `recipe` with d1.dsk ... d8.dsk into out.rom.
  RunResult apply(const std::string& recipe, const RunOptions& options = {}) {
    // The list from command() holds no subcommand, so "apply" is put in front of it. Loops build
    // the same out.rom again and again, hence -f.
    std::vector<std::string> args = command(recipe, {"-q", "-f", "-o", "out.rom"});
    args.insert(args.begin(), "apply");
    return vok(args, options);
  }
};

TEST_F(VokCompressedTest, EachKindIsReadByApplyAndCheck) {
  write_disks();
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const std::string name = std::string("r.vok") + kind.ending;
    const std::string data = compressed(kind, basic_recipe());
    write(name, data);
    const RunResult applied = apply(name);
    // Stops the test, because after a failed run out.rom could be missing or still be the one
    // built from the previous kind.
    ASSERT_EQ(applied.status, 0) << applied.err;
    EXPECT_EQ(read("out.rom"), basic_image());

    const RunResult checked = vok({"check", name});
    EXPECT_EQ(checked.status, 0) << checked.err;
    // For xz this reads "recipe (r.vok.xz, xz, N bytes -> M bytes): 3 records", where N is the
    // size of the compressed file and M that of the recipe text inside it.
    const std::string line = "recipe (" + name + ", " + kind.name + ", " +
                             std::to_string(data.size()) + " bytes -> " +
                             std::to_string(basic_recipe().size()) + " bytes): 3 records";
    EXPECT_TRUE(has_line_starting(checked.out, line)) << checked.out;
    const RunResult json = vok({"check", "--json", name});
    EXPECT_NE(json.out.find("\"container\": \"" + std::string(kind.name) + "\""), std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"stored_size\": " + std::to_string(data.size())), std::string::npos);
    const RunResult applied_json =
        vok({"apply", "--json", "-f", "-o", "out.rom", name, "d1.dsk", "d2.dsk", "d3.dsk", "d4.dsk",
             "d5.dsk", "d6.dsk", "d7.dsk", "d8.dsk"});
    EXPECT_EQ(applied_json.status, 0) << applied_json.out;
    EXPECT_EQ(nlohmann::json::parse(applied_json.out)["recipe"]["container"], kind.name);
  }
  // The counterpart without compression: JSON still has the container key, with the value none,
  // while the text line drops the kind and both sizes.
  write("plain.vok", basic_recipe());
  const RunResult plain = vok({"check", "--json", "plain.vok"});
  EXPECT_NE(plain.out.find("\"container\": \"none\""), std::string::npos) << plain.out;
  const RunResult plain_applied =
      vok({"apply", "--json", "-f", "-o", "out.rom", "plain.vok", "d1.dsk", "d2.dsk", "d3.dsk",
           "d4.dsk", "d5.dsk", "d6.dsk", "d7.dsk", "d8.dsk"});
  EXPECT_EQ(nlohmann::json::parse(plain_applied.out)["recipe"]["container"], "none");
  EXPECT_TRUE(has_line_starting(vok({"check", "plain.vok"}).out, "recipe (plain.vok): 3 records"));
}

TEST_F(VokCompressedTest, ConcatenatedStreamsAndStandardInputAreReadWhole) {
  write_disks();
  // The second part overwrites the first's LITERAL: only a whole read builds "WXYZ".
  const std::string second = "LITERAL rom_off=0 data=5758595a\n";
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    // Each part is a complete stream of its own. The second has no VOKv1 line because its text
    // simply continues the first once both are unpacked.
    write("both.vok", compressed(kind, basic_recipe()) + compressed(kind, second));
    RunOptions from_stdin;
    from_stdin.input = path("both.vok").string();
    // Neither the dash nor both.vok has an ending that names a kind, so the container has to be
    // recognised by its bytes.
    const RunResult applied = apply("-", from_stdin);
    ASSERT_EQ(applied.status, 0) << applied.err;
    // The hex digits 57 58 59 5a are the letters WXYZ. They replace bytes 0 to 3, and the image is
    // unchanged from byte 4 on.
    EXPECT_EQ(read("out.rom"), "WXYZ" + basic_image().substr(4));
    const RunResult checked = vok({"check", "-"}, from_stdin);
    EXPECT_TRUE(has_line_starting(checked.out, "recipe (<stdin>, " + std::string(kind.name)))
        << checked.out;
  }
}

TEST_F(VokCompressedTest, DamagedContainersAre65NamingTheContainer) {
  write_disks();
  // Long enough that the middle byte lies in the compressed data, past the headers.
  std::string text = basic_recipe();
  // The numbers vary so that the comments do not shrink to almost nothing: i = 0, 1, 2 gives 0,
  // 828, 643, and no number comes twice in the 200 lines.
  for (int i = 0; i < 200; ++i) text += "# comment " + std::to_string(i * 7919 % 1013) + "\n";
  for (const Kind& kind : kinds) {
    const std::string data = compressed(kind, text);
    std::string flipped = data;
    // XOR with a value other than zero is certain to change the byte. The result is an int, hence
    // the cast back to char.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
    const std::vector<std::pair<std::string, std::string>> damaged = {
        {"flipped", flipped},
        {"truncated", data.substr(0, data.size() - 5)},
        {"trailing", data + "trailing garbage"},
    };
    for (const auto& [how, bytes] : damaged) {
      SCOPED_TRACE(std::string(kind.name) + " " + how);
      write("bad.vok", bytes);
      // The container's name follows the path, as in "vok: cannot read recipe 'bad.vok': xz: ".
      // The reason after it is not compared, as it may differ with the kind and the damage.
      const std::string prefix =
          "vok: cannot read recipe 'bad.vok': " + std::string(kind.name) + ": ";
      for (const RunResult& run : {apply("bad.vok"), vok({"check", "bad.vok"})}) {
        EXPECT_EQ(run.status, 65);
        EXPECT_TRUE(run.err.starts_with(prefix)) << run.err;
        EXPECT_EQ(lines_of(run.err).size(), 1u) << run.err;
      }
      // No run in this test succeeds, so out.rom must be absent after every round; a file here
      // means that a failed apply left output behind.
      EXPECT_FALSE(exists("out.rom"));
      const RunResult json = vok({"check", "--json", "bad.vok"});
      EXPECT_NE(json.out.find("\"container\": \"" + std::string(kind.name) + "\""),
                std::string::npos)
          << json.out;
      const RunResult applied_json =
          vok({"apply", "--json", "-f", "-o", "out.rom", "bad.vok", "d1.dsk", "d2.dsk", "d3.dsk",
               "d4.dsk", "d5.dsk", "d6.dsk", "d7.dsk", "d8.dsk"});
      EXPECT_EQ(applied_json.status, 65);
      // Even a failed apply must print a JSON document that parses, and the status in it must
      // equal the exit status.
      const nlohmann::json document = nlohmann::json::parse(applied_json.out);
      EXPECT_EQ(document["recipe"]["container"], kind.name) << applied_json.out;
      EXPECT_EQ(document["status"], 65);
    }
  }
}

TEST_F(VokCompressedTest, BinaryDataIsNotARecipe) {
  write_disks();
  std::string rom(3000, '\0');
  // Gives values from 0 to 250, starting 0, 37, 74, so the very first byte is a NUL and many
  // others are not text.
  for (std::size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<char>(i * 37 % 251);
  struct Row {
    const char* name;
    std::string bytes;
    int status;
    // A null pointer means that the text is not fixed here: the error must then start with the
    // recipe's name, and apply-vok must refuse the recipe too.
    const char* err;  // vok's standard error for both subcommands
  };
  // The lengths 19 and 6 are needed because a string built from a plain literal would end at its
  // NUL. The gzipped image shows that the unpacked contents are judged, not the container. In the
  // last row the 5000 '#' form one comment line that pushes the binary data past byte 4096, and
  // the recipe then fails by line instead of as binary data.
  const std::vector<Row> rows = {
      {"an image", rom, 65, "r.vok: error: not a recipe: it holds binary data\n"},
      {"an image, gzipped", compressed(kinds[2], rom), 65,
       "r.vok: error: not a recipe: it holds binary data\n"},
      // A readable first line: the recipe keeps its line's message, as apply-vok gives it.
      {"a stray NUL on line 3", std::string("VOKv1\n# fine\nCO\0PY\n", 19), 65, nullptr},
      {"a NUL in a comment", std::string("# a\0b\n", 6) + basic_recipe(), 0, ""},
      {"binary past the first 4 KiB", basic_recipe() + std::string(5000, '#') + "\n" + rom, 65,
       nullptr},
  };
  for_each_row(rows, [&](const Row& row) {
    write("r.vok", row.bytes);
    const RunResult applied = apply("r.vok");
    const RunResult checked = vok({"check", "-q", "r.vok"});
    EXPECT_EQ(applied.status, row.status) << applied.err;
    EXPECT_EQ(checked.status, row.status) << checked.err;
    if (row.err != nullptr) {
      EXPECT_EQ(applied.err, row.err);
      // For a good recipe only apply has to be silent: basic_recipe() draws an RLE warning from
      // check even with -q.
      if (row.status != 0) {
        EXPECT_EQ(checked.err, row.err);
      }
    } else {
      EXPECT_TRUE(has_line_starting(applied.err, "r.vok:")) << applied.err;
      // Without a subcommand in front, this list runs the separate apply tool, which must fail on
      // the same bytes with its own "Unknown line" message.
      const RunResult plain = run(command("r.vok", {"-o", "plain.rom"}));
      EXPECT_EQ(plain.status, 65);
      EXPECT_NE(plain.err.find("Unknown line"), std::string::npos) << plain.err;
    }
  });
}

class VokMakeCompressedTest : public VokCompressedTest {
 protected:
  // Runs before each test of this fixture, so make() can count on the eight disks and image.rom
  // being there.
  void SetUp() override {
    write_disks();
    write("image.rom", basic_image());
  }
  // The options go after the file names: make image.rom d1.dsk ... d8.dsk --stats -o m.vok.xz.
  RunResult make(const std::vector<std::string>& extra) {
    std::vector<std::string> args{"make", "image.rom"};
    for (int n = 1; n <= 8; ++n) args.push_back(numbered("d", n, ".dsk"));
    args.insert(args.end(), extra.begin(), extra.end());
    return vok(args);
  }
};

TEST_F(VokMakeCompressedTest, WritesEachKindByEndingOrOption) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string file;  // what holds the recipe; empty: standard output
    const char* magic;
  };
  // The ending of the output name chooses the container unless --compress is given, which wins
  // even when it says none. With neither, the recipe is plain text and starts with VOKv1.
  const std::vector<Row> rows = {
      {"xz by ending", {"-o", "m.vok.xz"}, "m.vok.xz", kinds[0].magic},
      {"zstd by ending", {"-o", "m.vok.zst"}, "m.vok.zst", kinds[1].magic},
      {"gzip by ending", {"-o", "m.vok.gz"}, "m.vok.gz", kinds[2].magic},
      {"option over no ending", {"--compress", "xz", "-o", "m.vok"}, "m.vok", kinds[0].magic},
      {"option over an ending", {"--compress", "gzip", "-o", "m.xz"}, "m.xz", kinds[2].magic},
      {"none over an ending", {"--compress", "none", "-o", "m.gz"}, "m.gz", "VOKv1\n"},
      {"standard output", {"--compress", "zstd", "-o", "-"}, "", kinds[1].magic},
      {"standard output, none", {}, "", "VOKv1\n"},
  };
  for_each_row(rows, [&](const Row& row) {
    const RunResult made = make(row.args);
    ASSERT_EQ(made.status, 0) << made.err;
    // Output that went to standard output is saved to a file, so that the checks below are the
    // same for every row.
    if (row.file.empty()) write("stdout.vok", made.out);
    const std::string file = row.file.empty() ? "stdout.vok" : row.file;
    EXPECT_TRUE(read(file).starts_with(row.magic));
    // Takes away the image of the row before, so that the comparison below cannot pass on an old
    // file. In the first row there is nothing to remove, and the failure is ignored.
    std::remove(path("out.rom").c_str());
    // The name can disagree with the contents, as with m.xz holding gzip data or m.gz holding
    // plain text; reading must go by the contents.
    const RunResult applied = apply(file);
    // Inside the lambda a failed ASSERT leaves only this row's call, not the whole test.
    ASSERT_EQ(applied.status, 0) << applied.err;
    EXPECT_EQ(read("out.rom"), basic_image());
    EXPECT_EQ(vok({"check", file}).status, 0);
  });
}

TEST_F(VokMakeCompressedTest, StatsGiveTheWrittenSizeAndXzIsNoLargerThanByHand) {
  const RunResult made = make({"--stats", "-o", "m.vok.xz"});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string data = read("m.vok.xz");
  // The size reported on standard error must be that of the file on disk, not of the recipe text.
  EXPECT_NE(made.err.find("; written with xz: " + std::to_string(data.size()) + " bytes"),
            std::string::npos)
      << made.err;
  RunOptions xz;
  xz.binary = kinds[0].tool;
  // Unpacking with the xz tool itself shows that the file is valid beyond vok's own reader, and
  // yields the exact text for the size comparison.
  const RunResult text = run_tool({"-dc", "m.vok.xz"}, dir_, xz);
  ASSERT_EQ(text.status, 0) << text.err;
  write("m.vok", text.out);
  // Both sizes are for the same text, so the comparison is fair: vok's file may equal the result
  // of xz -9 but not exceed it.
  EXPECT_LE(data.size(), compressed(kinds[0], text.out).size());
}

TEST_F(VokMakeCompressedTest, AnUnknownContainerIsAUsageError) {
  const RunResult made = make({"--compress", "lz4", "-o", "m.vok"});
  EXPECT_EQ(made.status, 2);
  EXPECT_NE(made.err.find("option '--compress' takes 'xz', 'zstd', 'gzip' or 'none', got 'lz4'"),
            std::string::npos)
      << made.err;
  // The option is refused before any output is made, so not even an empty file is left.
  EXPECT_FALSE(exists("m.vok"));
}

}  // namespace
}  // namespace vok::testing_support
