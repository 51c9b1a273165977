// The command line of the built tool: usage errors, help, and how options reach the build.

#include <string>
#include <vector>

#include "e2e/run_tool.h"

namespace vok::testing_support {
namespace {

// The help test looks for this as one unbroken piece, so it must match the tool's text to the
// letter, and a line break inside it would end the match.
constexpr const char* description = "Apply VOK to rebuild ROM from 8 patched DSKs (RLE-aware)";

// Tests pass arguments to run() and look at the status, both streams and the files left behind.
// Since the inputs are valid, a wrong status or a new file points to how the command line was
// read.
class EndToEndCommandLine : public ToolTest {
 protected:
  // A recipe and eight disks that would build, so that a command line taken as valid shows
  // up as a written reconstructed.rom.
  void SetUp() override {
    ToolTest::SetUp();
    write("b.vok", basic_recipe());
    write_disks();
    // Taken after the inputs are written, so that they belong to the expected state and a later
    // difference comes from the tool.
    before_ = listing();
  }

  std::set<std::string> before_;
};

struct UsageErrorRow {
  const char* name;
  std::vector<std::string> args;
};

// Makes names alone, from d1.dsk up to the count; no file is created for them.
std::vector<std::string> disks(int count) {
  std::vector<std::string> names;
  for (int n = 1; n <= count; ++n) names.push_back(numbered("d", n, ".dsk"));
  return names;
}

// Takes `a` by value and returns the extended copy, so a list such as `eight` can serve many rows
// unchanged.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(EndToEndCommandLine, UsageErrorsPrintUsageOnStandardErrorAndTouchNoFile) {
  const std::vector<std::string> eight = concat({"b.vok"}, disks(8));
  // Apart from the rows with a missing recipe or too many or too few disks, the rows add one fault
  // to a command that would build. The ninth disk is d1.dsk again, a file that exists, so it is
  // the count that must be refused. In "-vo --strict" the cluster ends in the option that needs a
  // value, and what follows is an option, not a file name.
  const UsageErrorRow rows[] = {
      {"no arguments", {}},
      {"recipe only", {"b.vok"}},
      {"seven disks", concat({"b.vok"}, disks(7))},
      {"nine disks", concat(eight, {"d1.dsk"})},
      // Reading the missing recipe would end the run with status 66 instead.
      {"nine disks, the recipe missing", concat({"missing.vok"}, disks(9))},
      {"-o as the last argument", concat(eight, {"-o"})},
      {"--out as the last argument", concat(eight, {"--out"})},
      {"-o followed by an option", concat({"-o", "--strict"}, eight)},
      {"--out followed by -v", concat({"--out", "-v"}, eight)},
      {"--strict=1", concat(eight, {"--strict=1"})},
      {"--strict=true", concat(eight, {"--strict=true"})},
      {"--strict=", concat(eight, {"--strict="})},
      {"--verbose=0", concat(eight, {"--verbose=0"})},
      {"--delete-on-mismatch=yes", concat(eight, {"--delete-on-mismatch=yes"})},
      {"undeclared long option", concat(eight, {"--force"})},
      {"undeclared short option", concat(eight, {"-x"})},
      {"-vo clustered, followed by an option", concat({"-vo", "--strict"}, eight)},
      {"-o followed by --", concat(eight, {"-o", "--", "--strict=1"})},
      {"-h=1", concat(eight, {"-h=1"})},
      {"-v=1", concat(eight, {"-v=1"})},
  };
  for (const UsageErrorRow& row : rows) {
    SCOPED_TRACE(row.name);
    const RunResult result = run(row.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("Usage"), std::string::npos) << result.err;
    EXPECT_TRUE(has_line_starting(result.err, "apply-vok: error:")) << result.err;
    // Compared after each row, so a file written by one bad command is reported under that row's
    // name.
    EXPECT_EQ(listing(), before_) << "a usage error must leave every file untouched";
  }
}

struct UsageLineRow {
  const char* name;
  std::vector<std::string> args;
  std::string error;  // the error line, without the program's name and the hint
};

// The error line names the first fault that matters: an unknown option before whatever it
// caused, then a misused option, then the count of disks; and it points to the help.
TEST_F(EndToEndCommandLine, TheUsageErrorLineNamesTheFaultAndPointsToTheHelp) {
  const std::vector<std::string> eight = concat({"b.vok"}, disks(8));
  // With no arguments the message asks for the recipe as well, while a lone recipe leaves just the
  // disks to count, hence "none" in one and "0" in the other. Inside a cluster both the letter and
  // the whole argument are quoted, as in '-x' in '-vx'.
  const UsageLineRow rows[] = {
      {"a typo with too few positionals", {"--stirct", "b.vok"}, "unknown option '--stirct'"},
      {"a typo alone", {"--verison"}, "unknown option '--verison'"},
      {"a typo with a value", concat(eight, {"--stirct=1"}), "unknown option '--stirct'"},
      {"an unknown short option", concat(eight, {"-x"}), "unknown option '-x'"},
      {"an unknown short option in a cluster", concat(eight, {"-vx"}),
       "unknown option '-x' in '-vx'"},
      {"an unknown option after a misused one", concat(eight, {"--strict=1", "--force"}),
       "unknown option '--force'"},
      {"no arguments", {}, "expected a recipe and exactly 8 disk images, got none"},
      {"recipe only", {"b.vok"}, "expected exactly 8 disk images, got 0"},
      {"seven disks", concat({"b.vok"}, disks(7)), "expected exactly 8 disk images, got 7"},
      {"nine disks", concat(eight, {"d1.dsk"}), "expected exactly 8 disk images, got 9"},
      {"a flag with a value, too few disks",
       {"--strict=1", "b.vok"},
       "option '--strict' is a flag and takes no value, got '--strict=1'"},
      {"a short flag with a value", concat(eight, {"-v=1"}),
       "option '-v' is a flag and takes no value, got '-v=1'"},
      {"-o as the last argument", concat(eight, {"-o"}), "option '-o' requires a file name"},
      {"--out followed by an option", concat({"--out", "--strict"}, eight),
       "option '--out' requires a file name, not the option '--strict'"},
  };
  for (const UsageLineRow& row : rows) {
    SCOPED_TRACE(row.name);
    const RunResult result = run(row.args);
    EXPECT_EQ(result.status, 2);
    const std::vector<std::string> lines = lines_of(result.err);
    // Must stop the test when nothing was printed, because back() on an empty vector is undefined.
    // The error is expected last, so that it stays in view below the usage text.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "apply-vok: error: " + row.error + "; try 'apply-vok --help'");
  }
}

TEST_F(EndToEndCommandLine, HelpGoesToStandardOutputInTheDeclaredOrder) {
  // These commands lack disks, name a recipe that does not exist, or are complete; help must
  // answer before any of that is looked at.
  const std::vector<std::string> rows[] = {
      {"-h"},
      {"--help"},
      {"b.vok", "d1.dsk", "d2.dsk", "--help"},
      {"b.vok", "d1.dsk", "d2.dsk", "-h"},
      {"missing.vok", "d1.dsk", "d2.dsk", "--help"},
      concat(concat({"b.vok"}, disks(8)), {"-h"}),
      // Help wins over any usage error around it.
      {"-h", "--bogus"},
      {"--strict=1", "--help"},
      {"-vh"},
  };
  for (const std::vector<std::string>& args : rows) {
    SCOPED_TRACE(testing::PrintToString(args));
    const RunResult result = run(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(listing(), before_) << "help must open and write no file";
    const std::string& help = result.out;
    EXPECT_EQ(help.find("reconstructed.rom"), std::string::npos) << "the default is shown";

    // Usage, description, the positionals, then the options, each help text exactly.
    const std::string in_order[] = {"Usage",
                                    description,
                                    "build.vok",
                                    "disk1.dsk ... disk8.dsk",
                                    "--help",
                                    "output ROM file",
                                    "print each record applied",
                                    "treat any SHA mismatch as an error exit",
                                    "delete output if ROM SHA mismatches"};
    // Each search starts behind the previous match, so a piece that appears too early does not
    // count. A file name inside the usage line, for example, cannot stand in for the one in the
    // list after the description.
    std::size_t at = 0;
    for (const std::string& piece : in_order) {
      const std::size_t found = help.find(piece, at);
      ASSERT_NE(found, std::string::npos) << "'" << piece << "' missing or out of order in\n"
                                          << help;
      at = found + piece.size();
    }
    // The ordered search would accept text in front of "Usage"; this pins it to the very start.
    EXPECT_EQ(help.find("Usage"), 0u) << help;

    // Each option shares its line with its own help text.
    const std::pair<std::vector<std::string>, std::string> options[] = {
        {{"vok"}, "build.vok"},
        {{"disks"}, "disk1.dsk ... disk8.dsk"},
        {{"-o", "--out"}, "output ROM file"},
        {{"-v", "--verbose"}, "print each record applied"},
        {{"--strict"}, "treat any SHA mismatch as an error exit"},
        {{"--delete-on-mismatch"}, "delete output if ROM SHA mismatches"},
    };
    const std::vector<std::string> lines = lines_of(help);
    for (const auto& [names, text] : options) {
      // Without this flag a help text found on no line would pass, as the checks on the names
      // would not run at all.
      bool seen = false;
      for (const std::string& line : lines) {
        if (line.find(text) == std::string::npos) continue;
        seen = true;
        for (const std::string& name : names) {
          EXPECT_NE(line.find(name), std::string::npos) << "'" << name << "' not on: " << line;
        }
      }
      EXPECT_TRUE(seen) << text;
    }
  }
}

TEST_F(EndToEndCommandLine, WithoutOutTheImageGoesToReconstructedRomInTheWorkingDirectory) {
  const RunResult result = run(command("b.vok"));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(read("reconstructed.rom"), basic_image());
  EXPECT_NE(result.out.find("Wrote reconstructed.rom (12 bytes).\n"), std::string::npos)
      << result.out;
}

TEST_F(EndToEndCommandLine, TheLastOutWinsAndARepeatedFlagIsAccepted) {
  // Both spellings of the output option set the same value, so second.rom replaces first.rom. The
  // absent files show that the earlier name was dropped and not written as well.
  const RunResult result =
      run(command("b.vok", {"-o", "first.rom", "--strict", "--out", "second.rom", "--strict"}));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(exists("first.rom"));
  EXPECT_FALSE(exists("reconstructed.rom"));
  EXPECT_EQ(read("second.rom"), basic_image());
}

TEST_F(EndToEndCommandLine, AnOutputNameThatBeginsWithAHyphenIsNoOption) {
  // Unlike '--strict' after -o, which is refused as an option, '-x.rom' names no option and is
  // taken as the file to write.
  const RunResult result = run(command("b.vok", {"-o", "-x.rom"}));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read("-x.rom"), basic_image());
}

TEST_F(EndToEndCommandLine, OptionsMayStandBeforeThePositionals) {
  // Tries a flag and an option with a value in front of the recipe. The output file shows that the
  // name was not counted as a positional, and the LITERAL line shows that -v took effect.
  const RunResult result = run(concat({"-v", "-o", "early.rom"}, command("b.vok")));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read("early.rom"), basic_image());
  EXPECT_NE(result.out.find("LITERAL@0x000000 len=0x4\n"), std::string::npos) << result.out;
}

// The two kinds of failure can be told apart by status and by text: a usage error gives 2 and
// "apply-vok: error:", while this gives 66 and a single line with the program's name and the path,
// without usage text.
TEST_F(EndToEndCommandLine, AMissingRecipeIsABuildFailureNotAUsageError) {
  const RunResult result = run(command("missing.vok"));
  EXPECT_EQ(result.status, 66);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.find("Usage"), std::string::npos) << result.err;
  ASSERT_EQ(lines_of(result.err).size(), 1u) << result.err;
  EXPECT_TRUE(result.err.starts_with("apply-vok: ")) << result.err;
  EXPECT_FALSE(result.err.starts_with("apply-vok: error:")) << result.err;
  EXPECT_NE(result.err.find("'missing.vok'"), std::string::npos) << result.err;
  EXPECT_EQ(listing(), before_);
}

TEST_F(EndToEndCommandLine, OneFileMayStandForAllEightDisks) {
  write("same.dsk", "0123456789");
  // Three disk numbers lead to the same ten bytes: offsets 0, 4 and 8 give "01", "45" and "89",
  // which together make "014589". The last range ends at 8 + 2 = 10, exactly the end of the file,
  // which is allowed.
  write("all.vok",
        "COPY rom_off=0 d=1 disk_off=0 len=2\n"
        "COPY rom_off=2 d=5 disk_off=4 len=2\n"
        "COPY rom_off=4 d=8 disk_off=8 len=2\n");
  std::vector<std::string> args{"all.vok"};
  args.insert(args.end(), 8, "same.dsk");
  args.insert(args.end(), {"-o", "out.rom"});
  const RunResult result = run(args);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read("out.rom"), "014589");
}

TEST_F(EndToEndCommandLine, AnEmptyArgumentIsAPathLikeAnyOther) {
  // An empty recipe path is passed on to the build, which cannot read it.
  const RunResult result = run(command(""));
  // Status 66 shows that the empty string was counted as the recipe. Had it been dropped, d1.dsk
  // would have moved into its place, leaving seven disks and status 2.
  EXPECT_EQ(result.status, 66) << result.err;
  EXPECT_EQ(result.err.find("Usage"), std::string::npos) << result.err;
  EXPECT_EQ(listing(), before_);
}

}  // namespace
}  // namespace vok::testing_support
