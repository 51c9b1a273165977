// End-to-end tests of `vok`'s command line: the exact usage error lines of every subcommand,
// the help of each, and "-" for standard input.

#include <algorithm>

#include "e2e/run_tool.h"

namespace vok::testing_support {
namespace {

// Runs vok with chosen arguments in the test's folder and compares its exit status, standard
// output and standard error with what is expected. The tests go through vok(): each builds an
// argument list, with_disks() completing it where eight disk names are wanted, and judges the
// RunResult that comes back. Usage errors are rows of a table, so a new message needs a row and no
// new code. Tests that read recipes, disks or images write them first, since the files must be in
// the folder before the command starts.
class VokCommandLine : public ToolTest {
 protected:
  // A run that hangs fails here, so the tests need not look at timed_out. EXPECT is used because
  // GoogleTest's ASSERT macros cannot stand in a function that returns a value.
  RunResult vok(const std::vector<std::string>& args, const RunOptions& options = {}) const {
    RunResult result = run_vok(args, dir_, options);
    EXPECT_FALSE(result.timed_out);
    return result;
  }
};

// Appends d1.dsk to d8.dsk, so whatever the caller gives stands before the disks. With "check",
// "r.vok" and "d9.dsk" that makes a recipe and nine disks, the 10 file names that the usage error
// counts.
std::vector<std::string> with_disks(std::vector<std::string> args) {
  for (int n = 1; n <= 8; ++n) args.push_back(numbered("d", n, ".dsk"));
  return args;
}

struct UsageRow {
  std::vector<std::string> args;
  std::string err;  // the whole of standard error
};

// GoogleTest prints this after a failed expectation to tell which row it was. The quotes keep an
// empty argument visible, as in 'check' '--disks' '' 'r.vok'.
std::ostream& operator<<(std::ostream& out, const UsageRow& row) {
  for (const std::string& arg : row.args) out << "'" << arg << "' ";
  return out;
}

TEST_F(VokCommandLine, UsageErrorsAreOneLineInTheToolsVoice) {
  // A near miss gets a suggestion, as chek and chekc give check, while frob resembles no command
  // and gets the --help hint. 1025 is the first job count past the limit. In the row with two
  // dashes, d2.dsk to d8.dsk bring the file names to nine, the right count for make, so the
  // repeated standard input is what gets reported. The last row shows that a dash given to --image
  // counts together with one given as the recipe.
  const UsageRow rows[] = {
      {{}, "vok: error: a command is required: make, apply or check; try 'vok --help'\n"},
      {{"frob"}, "vok: error: 'frob' is not a vok command; try 'vok --help'\n"},
      {{"chek", "r.vok"}, "vok: error: 'chek' is not a vok command; did you mean 'check'?\n"},
      {{"mkae"}, "vok: error: 'mkae' is not a vok command; did you mean 'make'?\n"},
      {{"help", "chekc"}, "vok: error: 'chekc' is not a vok command; did you mean 'check'?\n"},
      {{"--frob"},
       "vok: error: unknown option '--frob' (options go after the command); try 'vok --help'\n"},
      {{"check"},
       "vok check: error: expected a recipe and up to 8 disks, got none; try 'vok check "
       "--help'\n"},
      {with_disks({"check", "r.vok", "d9.dsk"}),
       "vok check: error: expected a recipe and up to 8 disks, got 10 file names; try 'vok "
       "check --help'\n"},
      {{"check", "--disks", "", "r.vok"},
       "vok check: error: option '--disks' needs a file or folder name, got ''; try 'vok check "
       "--help'\n"},
      {{"apply"},
       "vok apply: error: expected a recipe and up to 8 disks, got none; try 'vok apply "
       "--help'\n"},
      {with_disks({"apply", "r.vok", "d9.dsk"}),
       "vok apply: error: expected a recipe and up to 8 disks, got 10 file names; try 'vok "
       "apply --help'\n"},
      {{"apply", "--disks=", "r.vok"},
       "vok apply: error: option '--disks' needs a file or folder name, got ''; try 'vok apply "
       "--help'\n"},
      {{"check", "--image", "a.rom", "--image", "b.rom", "r.vok"},
       "vok check: error: option '--image' is given twice; try 'vok check --help'\n"},
      {{"check", "--jsno", "r.vok"},
       "vok check: error: unknown option '--jsno'; did you mean '--json'?\n"},
      {{"check", "-qx", "r.vok"},
       "vok check: error: unknown option '-x' in '-qx'; try 'vok check --help'\n"},
      {{"check", "--json=yes", "r.vok"},
       "vok check: error: option '--json' takes no value, got '--json=yes'; try 'vok check "
       "--help'\n"},
      {{"check", "r.vok", "--image"},
       "vok check: error: option '--image' needs a file name; try 'vok check --help'\n"},
      {{"make"},
       "vok make: error: expected an image and 8 disks, got none; try 'vok make --help'\n"},
      {{"make", "a.rom", "d1.dsk"},
       "vok make: error: expected an image and 8 disks, got 2 file names; try 'vok make "
       "--help'\n"},
      {with_disks({"make", "-j", "1025", "a.rom"}),
       "vok make: error: option '--jobs' takes a number from 0 (all cores) to 1024, got '1025'; "
       "try 'vok make "
       "--help'\n"},
      {with_disks({"make", "--jobs=many", "a.rom"}),
       "vok make: error: option '--jobs' takes a number from 0 (all cores) to 1024, got 'many'; "
       "try 'vok "
       "make --help'\n"},
      {with_disks({"make", "-o", "-q", "a.rom"}),
       "vok make: error: option '-o' needs a file name, not the option '-q'; try 'vok make "
       "--help'\n"},
      {{"make", "--stast"}, "vok make: error: unknown option '--stast'; did you mean '--stats'?\n"},
      {{"make", "-", "-", "d2.dsk", "d3.dsk", "d4.dsk", "d5.dsk", "d6.dsk", "d7.dsk", "d8.dsk"},
       "vok make: error: '-' (standard input) stands 2 times; it can be read only once; try "
       "'vok make --help'\n"},
      {with_disks({"check", "--image", "-", "-"}),
       "vok check: error: '-' (standard input) stands 2 times; it can be read only once; try "
       "'vok check --help'\n"},
  };
  for (const UsageRow& row : rows) {
    const RunResult result = vok(row.args);
    EXPECT_EQ(result.status, 2) << row;
    // Comparing the whole text also proves that no second line follows the error.
    EXPECT_EQ(result.err, row.err) << row;
    EXPECT_EQ(result.out, "") << row;
  }
}

// Help wins over a usage error on the same line, as it does for apply-vok.
TEST_F(VokCommandLine, HelpWinsOverUsageErrors) {
  // This output is the reference that the other ways of asking must match byte for byte.
  const RunResult help = vok({"make", "--help"});
  // Each list needs at least two entries, because args[1] labels the failures. -j 0 is within the
  // allowed range, so the usage error in that row is the lack of an image and disks.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"make", "-j", "0", "-h"}, {"make", "--json=1", "--help"}, {"help", "make"}}) {
    const RunResult result = vok(args);
    EXPECT_EQ(result.status, 0) << args[1];
    EXPECT_EQ(result.out, help.out) << args[1];
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(VokCommandLine, EachHelpFitsEightyColumnsAndEndsWithExamples) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"help"}, {"make", "--help"}, {"check", "-h"}, {"apply", "--help"}}) {
    const RunResult result = vok(args);
    EXPECT_EQ(result.status, 0) << args[0];
    const std::vector<std::string> lines = lines_of(result.out);
    // size() counts bytes, so a character outside ASCII would use up more than one of the 80.
    for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
    const auto examples = std::find(lines.begin(), lines.end(), "Examples:");
    // This must be an ASSERT: without the heading, examples equals lines.end() and examples + 1
    // below would step past the end.
    ASSERT_NE(examples, lines.end()) << result.out;
    // The 1 is the heading itself: with 20 lines and the heading at index 17, 20 - 17 - 1 = 2
    // examples. Everything up to the end counts, so no other section may follow.
    const auto count = lines.end() - examples - 1;
    EXPECT_TRUE(count == 2 || count == 3) << result.out;
    for (auto line = examples + 1; line != lines.end(); ++line) {
      // An example may also be a pipeline, where vok stands after the bar instead of at the start.
      EXPECT_TRUE(line->starts_with("  vok ") || line->starts_with("  apply-vok ") ||
                  line->find("| vok ") != std::string::npos)
          << *line;
    }
  }
}

// A recipe's unreadable line is reported in compiler form, which editors can jump to.
TEST_F(VokCommandLine, RecipeLineFailuresStartWithPathAndLine) {
  write("typo.vok", "VOKv1\nCOPY rom_off=0 d=1 disk_off=0 len=4\nLITERAL rom_off=4 data=4g\n");
  const RunResult result = vok({"check", "typo.vok"});
  EXPECT_EQ(result.status, 65);
  EXPECT_EQ(result.err,
            "typo.vok:3: error: LITERAL: key 'data': character 2 of '4g' is not a hex digit "
            "(0-9, a-f, A-F)\n");
  const RunResult missing = vok({"check", "none.vok"});
  EXPECT_EQ(missing.status, 66);
  // Only the start is compared, which leaves the reason after the colon open. A missing file gives
  // 66 and no line number, unlike the 65 for a recipe that was read but not understood.
  EXPECT_TRUE(missing.err.starts_with("vok: cannot read recipe 'none.vok': ")) << missing.err;
}

TEST_F(VokCommandLine, DashReadsStandardInput) {
  write_disks();
  write("r.vok", basic_recipe());
  RunOptions from_recipe;
  from_recipe.input = path("r.vok").string();
  const RunResult checked = vok(with_disks({"check", "-q", "-"}), from_recipe);
  EXPECT_EQ(checked.status, 0) << checked.err;
  // Messages put <stdin> where the file name would stand. The warning is expected in spite of -q,
  // and it leaves the status at 0.
  EXPECT_TRUE(has_line_starting(checked.err, "<stdin>:4: warning: RLE byte 511")) << checked.err;

  write("bad.vok", "VOKv1\nbogus\n");
  RunOptions from_bad;
  from_bad.input = path("bad.vok").string();
  // No disks are given: check reports a bad line from the recipe alone.
  const RunResult bad = vok({"check", "-"}, from_bad);
  EXPECT_EQ(bad.status, 65);
  EXPECT_EQ(bad.err, "<stdin>:2: error: Unknown line: bogus\n");

  write("image.rom", basic_image());
  RunOptions from_image;
  from_image.input = path("image.rom").string();
  // Here the dash is the image, the first file name that make takes.
  const RunResult made = vok(with_disks({"make", "-q", "-o", "made.vok", "-"}), from_image);
  EXPECT_EQ(made.status, 0) << made.err;
  // Checks the recipe made from standard input against the same image read from its file. The
  // disks land after image.rom, which --image takes as its value, so made.vok is still the first
  // file name and thus the recipe.
  const RunResult again = vok(with_disks({"check", "-q", "made.vok", "--image", "image.rom"}));
  EXPECT_EQ(again.status, 0) << again.out << again.err;
}

}  // namespace
}  // namespace vok::testing_support
