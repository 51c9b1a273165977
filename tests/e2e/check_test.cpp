// End-to-end tests of `vok check`: verdicts, the lines that find a difference, statuses and
// the JSON report, on the small disks of ToolTest.

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "e2e/run_tool.h"

namespace vok::testing_support {
namespace {

// Two digest lines to append to a recipe: one for disk 2 as write_disks leaves it, one for the
// 12-byte image the basic recipe builds. The text has no leading newline, so the recipe before it
// must end in one. If the fixture's disk 2 or basic recipe changes, both values must change with
// it, and so must the image digest that JsonReportReadsBack spells out again.
std::string digests() {
  return std::string("DISK_SHA256 2 ") +
         "36db1adc807ac50e4c85bd86a174b4aa260154e4f172a3659698945d7b16d084" +
         "\nROM_SHA256 161700e9e27cf183f655e4d54ce7af2830958a44290a73259e01014db8d56b84\n";
}

// Compares whole lines, so a message with extra text before or after the expected one does not
// count. Expected lines can therefore be listed in any order, and other lines in the output are
// ignored.
bool has_line(const std::string& text, const std::string& line) {
  const std::vector<std::string> lines = lines_of(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class CheckTest : public ToolTest {
 protected:
  // The basic recipe (lines 1 to 4) with its RLE byte in range, so that it warns of
  // nothing: it builds the same image.
  static std::string clean_recipe() {
    // The low eight bits of 0x1ff are 0xff, which is why the image stays the same. The basic
    // recipe must contain the text "0x1ff": without it find returns npos and replace throws
    // std::out_of_range.
    std::string recipe = basic_recipe();
    recipe.replace(recipe.find("0x1ff"), 5, "0xff");
    return recipe;
  }
  // The clean recipe followed by its digests (lines 5 and 6).
  static std::string checked_recipe() { return clean_recipe() + digests(); }

  // Builds the argument list as options, then r.vok, then d1.dsk to d8.dsk unless with_disks is
  // false. Because the recipe follows the options directly, an option that takes a value must come
  // with that value, or it would be followed by r.vok. A run that hangs is reported here, so
  // callers need not look at timed_out.
  RunResult check(const std::vector<std::string>& options, bool with_disks = true) const {
    std::vector<std::string> args{"check"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("r.vok");
    for (int n = 1; with_disks && n <= 8; ++n) args.push_back(numbered("d", n, ".dsk"));
    RunResult result = run_vok(args, dir_);
    EXPECT_FALSE(result.timed_out);
    return result;
  }
};

// One run of `vok check`: the files to prepare, the options to give and what must come back. The
// out and err lists are minimum contents, so an empty list checks nothing about that stream.
struct Outcome {
  const char* name;
  std::string recipe;
  // Pairs of disk number and new content; nullopt deletes the disk, which is how a row gets an
  // unreadable one.
  std::vector<std::pair<int, std::optional<std::string>>> disks;  // replaced (or removed) disks
  // Only creates the file. The row must still pass --image in its options to have it compared, and
  // nullopt leaves rom.bin absent.
  std::optional<std::string> image;                               // rom.bin, for --image
  std::vector<std::string> options;
  int status;
  std::vector<std::string> out;  // lines standard output must hold
  std::vector<std::string> err;  // lines standard error must hold
};

TEST_F(CheckTest, OutcomesTable) {
  std::string changed = ToolTest::basic_image();
  changed[5] = 0x41;
  // The basic image fills offsets 0 to 11 and this record writes offset 16, so the image grows to
  // 17 bytes and no record writes offsets 12 to 15.
  const std::string gap_recipe = checked_recipe() + "RLE rom_off=16 byte=7 len=1\n";
  // The 17 bytes the gap recipe builds: 12 basic bytes, 4 zeros and the final 0x07. Setting offset
  // 13 (0xd) to 1 then puts the difference inside the gap, where the report has no record to name.
  std::string gap_image = ToolTest::basic_image() + std::string(4, '\0') + "\x07";
  gap_image[13] = 0x01;
  // The statuses separate the kinds of outcome: 0 for agreement, 1 for a failed comparison,
  // nothing to build or warnings under -W, 65 for a recipe that cannot be built, and 66 for an
  // input that cannot be read. A bad range does not hide later errors: 8 + 9 = 17 runs past a
  // 16-byte disk, and the COPY from disk 9 on the next line is reported too. In the shorter and
  // longer rows the common bytes agree, so the length alone must cause the failure.
  const Outcome rows[] = {
      {"all OK",
       checked_recipe(),
       {},
       ToolTest::basic_image(),
       {"--image", "rom.bin"},
       0,
       {"recipe (r.vok): 3 records (1 COPY, 1 LITERAL, 1 RLE); image of 12 bytes; reads disk 2",
        "disk 2 (d2.dsk): OK", "built image: OK", "image file (rom.bin): OK"},
       {}},
      {"a wrong disk",
       checked_recipe(),
       {{2, std::string(16, 'x')}},
       std::nullopt,
       {},
       1,
       {"disk 2 (d2.dsk): FAILED; read by 1 record", "built image: FAILED"},
       {}},
      {"a disk used but not listed",
       clean_recipe(),
       {},
       std::nullopt,
       {},
       0,
       {"disk 2 (d2.dsk): not listed; read by 1 record"},
       {"r.vok:3: warning: disk 2 is read by 1 COPY record but has no DISK_SHA256 line; it "
        "cannot be verified",
        "r.vok: warning: no ROM_SHA256 line; the rebuilt image cannot be verified"}},
      {"warnings fail with -W",
       clean_recipe(),
       {},
       std::nullopt,
       {"-W"},
       1,
       {"disk 2 (d2.dsk): not listed; read by 1 record"},
       {}},
      {"one changed byte",
       checked_recipe(),
       {},
       changed,
       {"--image", "rom.bin"},
       1,
       {"built image: OK",
        "image file (rom.bin): FAILED: first difference at 0x5 (file 0x41, recipe 0x21), written "
        "by "
        "r.vok:3 (COPY from disk 2); 1 byte differs"},
       {}},
      {"a byte no record writes",
       gap_recipe,
       {},
       gap_image,
       {"--image", "rom.bin"},
       1,
       {"image file (rom.bin): FAILED: first difference at 0xd (file 0x01, recipe 0x00), written "
        "by "
        "no record (zero fill); 1 byte differs"},
       {}},
      {"a shorter file",
       checked_recipe(),
       {},
       ToolTest::basic_image().substr(0, 10),
       {"--image", "rom.bin"},
       1,
       {"image file (rom.bin): FAILED: the file is 2 bytes shorter than the image (10 against 12 "
        "bytes)"},
       {}},
      {"a longer file",
       checked_recipe(),
       {},
       ToolTest::basic_image() + "zz",
       {"--image", "rom.bin"},
       1,
       {"image file (rom.bin): FAILED: the file is 2 bytes longer than the image (14 against 12 "
        "bytes)"},
       {}},
      {"a device that never ends, read only past the image",
       checked_recipe(),
       {},
       std::nullopt,
       {"--image", "/dev/zero"},
       1,
       {"image file (/dev/zero): FAILED: first difference at 0x0 (file 0x00, recipe 0x41), written "
        "by r.vok:2 (LITERAL); 12 bytes differ; the file is longer than the image (it goes on "
        "past 1,048,576 bytes, against 12)"},
       {}},
      {"an unreadable disk",
       checked_recipe(),
       {{3, std::nullopt}},
       std::nullopt,
       {},
       66,
       {},
       {"vok: cannot read disk 3 'd3.dsk': No such file or directory"}},
      {"an unreadable image file",
       checked_recipe(),
       {},
       std::nullopt,
       {"--image", "rom.bin"},
       66,
       {},
       {"vok: cannot read image 'rom.bin': No such file or directory"}},
      {"a range past its disk's end, the disks still verified",
       checked_recipe() +
           "COPY rom_off=0 d=2 disk_off=8 len=9\nCOPY rom_off=0 d=9 disk_off=0 len=1\n",
       {},
       std::nullopt,
       {},
       65,
       {"disk 2 (d2.dsk): OK", "built image: not built"},
       {"r.vok:7: error: COPY: source range runs past the end of disk 2: disk_off 8 + len 9 > "
        "disk size 16 bytes",
        "r.vok:8: error: COPY: disk number 9 is outside 1 to 8"}},
      {"a negative length",
       checked_recipe() + "RLE rom_off=0 byte=0 len=-1\n",
       {},
       std::nullopt,
       {},
       65,
       {},
       {"r.vok:7: error: RLE: negative 'len' (-1); offsets and lengths must be 0 or more"}},
      {"an image of size 0 stops before the COPY's disk number",
       digests() + "COPY rom_off=0 d=9 disk_off=0 len=0\n",
       {},
       std::nullopt,
       {},
       1,
       {},
       {"r.vok: error: the records size the image to 0 bytes; nothing to build"}},
      {"no records",
       digests(),
       {},
       std::nullopt,
       {},
       1,
       {"disk 2 (d2.dsk): OK"},
       {"r.vok: error: no records; nothing to build"}},
      {"a line the reader rejects",
       "VOKv1\nbogus\n",
       {},
       std::nullopt,
       {},
       65,
       {},
       {"r.vok:2: error: Unknown line: bogus"}},
      {"quiet when all is well",
       checked_recipe(),
       {},
       ToolTest::basic_image(),
       {"-q", "--image", "rom.bin"},
       0,
       {},
       {}},
  };
  for (const Outcome& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows share one directory, so the disks are written afresh to undo what the previous row
    // replaced or removed.
    write_disks();
    for (const auto& [n, content] : row.disks) {
      if (content)
        write(numbered("d", n, ".dsk"), *content);
      else
        fs::remove(path(numbered("d", n, ".dsk")));
    }
    write("r.vok", row.recipe);
    // An image left by an earlier row would make the "unreadable image file" row find one.
    // Removing a file that does not exist is no error for fs::remove.
    fs::remove(path("rom.bin"));
    if (row.image) write("rom.bin", *row.image);
    const RunResult result = check(row.options);
    EXPECT_EQ(result.status, row.status) << result.out << result.err;
    for (const std::string& line : row.out)
      EXPECT_TRUE(has_line(result.out, line)) << line << "\n--\n" << result.out;
    for (const std::string& line : row.err)
      EXPECT_TRUE(has_line(result.err, line)) << line << "\n--\n" << result.err;
    // The lists can only demand lines, not silence, so the quiet row needs this extra check. It is
    // tied to the row by its name: renaming the row means changing the text here as well.
    if (std::string(row.name) == "quiet when all is well") {
      EXPECT_EQ(result.out + result.err, "");
    }
  }
}

// Without disks the checks that need their contents or size are left out. The added COPY reads
// offset 999, far past the 16 bytes of disk 2, yet the status is 0 and only the misspelt key is
// mentioned. It writes offset 0, so the image stays at 12 bytes.
TEST_F(CheckTest, TheRecipeAloneIsLintedWithoutDisks) {
  write("r.vok", checked_recipe() + "COPY rom_off=0 d=2 disk_off=999 len=1 lenght=2\n");
  const RunResult result = check({}, /*with_disks=*/false);
  EXPECT_EQ(result.status, 0) << result.err;
  // Both streams are compared as complete lists, unlike in the table above, so one additional
  // warning or report line fails the test.
  EXPECT_EQ(lines_of(result.out),
            std::vector<std::string>{"recipe (r.vok): 4 records (2 COPY, 1 LITERAL, 1 RLE); "
                                     "image of 12 bytes; reads disk 2"});
  EXPECT_EQ(lines_of(result.err),
            std::vector<std::string>{
                "r.vok:7: warning: key 'lenght' is not used by COPY and is ignored"});
}

TEST_F(CheckTest, UsageErrors) {
  write_disks();
  write("r.vok", checked_recipe());
  const std::vector<std::string> rows[] = {
      command("r.vok", {"d9.dsk"}),
      {"check"},
      {"check", "--bogus", "r.vok"},
  };
  // The argument count serves as the label of a failing row, since the rows have 10, 1 and 3
  // arguments.
  for (const std::vector<std::string>& args : rows) {
    const RunResult result = run_vok(args, dir_);
    EXPECT_EQ(result.status, 2) << args.size() << result.err;
    EXPECT_EQ(result.out, "") << args.size();
  }
}

// A faulty command line and the message it must produce. The message is compared in full after
// JSON decoding, so it is written here as plain text, without JSON escapes.
struct JsonUsageCase {
  std::vector<std::string> args;  // after "check"
  std::string message;            // the document's error message
};

// Lets a case be streamed into a failure message. The quotes keep empty arguments and arguments
// with spaces recognizable.
std::ostream& operator<<(std::ostream& out, const JsonUsageCase& usage) {
  for (const std::string& arg : usage.args) out << "'" << arg << "' ";
  return out;
}

// Once --json is given as an option, every usage error is one JSON document on standard
// output, in the report's shape, with nothing on standard error; the status stays 2.
TEST_F(CheckTest, UsageErrorsWithJsonAreOneDocument) {
  write_disks();
  write("r.vok", checked_recipe());
  const std::vector<std::string> disks = command("r.vok");
  // Gives standard input two roles at once, image and recipe. After the insert, index 3 holds
  // r.vok, the first element of command("r.vok"), and overwriting it with "-" keeps the number of
  // file names at nine. The run therefore fails for the repeated "-" and not for too many files.
  std::vector<std::string> dash_twice{"--json", "--image", "-"};
  dash_twice.insert(dash_twice.end(), disks.begin(), disks.end());
  dash_twice[3] = "-";
  // Puts --json before the ten file names; a later case puts it after them, to show that its
  // position does not matter.
  std::vector<std::string> nine_disks{"--json"};
  for (const std::string& arg : command("r.vok", {"d9.dsk"})) nine_disks.push_back(arg);
  // A recipe and 8 disks make nine names, so ten is the first count refused. Several cases have
  // the faulty argument before --json, as in "-qx --json": the request for a document must be
  // honoured even when the error comes earlier on the command line.
  const JsonUsageCase cases[] = {
      {nine_disks, "expected a recipe and up to 8 disks, got 10 file names"},
      {{"--json"}, "expected a recipe and up to 8 disks, got none"},
      {command("r.vok", {"d9.dsk", "--json"}),
       "expected a recipe and up to 8 disks, got 10 file names"},
      {{"--json", "--bogus", "r.vok"}, "unknown option '--bogus'"},
      {{"--json", "--imgae", "rom.bin", "r.vok"},
       "unknown option '--imgae'; did you mean '--image'?"},
      {{"-qx", "--json", "r.vok"}, "unknown option '-x' in '-qx'"},
      {{"--json", "r.vok", "--image"}, "option '--image' needs a file name"},
      // --json stands where a value was expected: it is read as the option it is.
      {{"r.vok", "--image", "--json"},
       "option '--image' needs a file name, not the option '--json'"},
      {{"--json", "--image", "a.rom", "--image", "b.rom", "r.vok"},
       "option '--image' is given twice"},
      {{"--json", "r.vok", "d1.dsk", "d2.dsk", "d3.dsk", "d4.dsk", "d5.dsk", "d6.dsk", "d7.dsk",
        "d8.dsk", "d9.dsk"},
       "expected a recipe and up to 8 disks, got 10 file names"},
      {{"--json", "-W=1", "r.vok"}, "unknown option '-=' in '-W=1'"},
      {dash_twice, "'-' (standard input) stands 2 times; it can be read only once"},
      {{"--json", "--", "-", "-", "d2.dsk", "d3.dsk", "d4.dsk", "d5.dsk", "d6.dsk", "d7.dsk",
        "d8.dsk"},
       "'-' (standard input) stands 2 times; it can be read only once"},
      // Text from the command line is escaped in the document; bytes that are not UTF-8
      // become U+FFFD.
      {{"--json", "--a\"b\\c\x1b[2J\x01", "r.vok"}, "unknown option '--a\"b\\c\x1b[2J\x01'"},
      {{"--json", "--\xff\xfe", "r.vok"}, "unknown option '--\xEF\xBF\xBD\xEF\xBF\xBD'"},
  };
  for (const JsonUsageCase& usage : cases) {
    std::vector<std::string> args{"check"};
    args.insert(args.end(), usage.args.begin(), usage.args.end());
    const RunResult result = run_vok(args, dir_);
    EXPECT_EQ(result.status, 2) << usage;
    EXPECT_EQ(result.err, "") << usage;
    // Counts bytes of 0x80 and above and control characters other than newline; there must be
    // none. Together with the message comparison below, this shows that ESC and U+FFFD are written
    // as JSON escapes and still decode to the right text.
    EXPECT_EQ(std::count_if(result.out.begin(), result.out.end(),
                            [](char c) {
                              // The cast is needed where char is signed: such a byte is then
                              // negative and could never compare as 0x80 or more.
                              return static_cast<unsigned char>(c) >= 0x80 ||
                                     (c < 0x20 && c != '\n');
                            }),
              0)
        << usage << "the document is printable ASCII";
    nlohmann::json report;
    // Stops the test when the output is no JSON, as the comparisons below would then look into an
    // empty value. The variable is declared outside because the macro runs its statement in a
    // scope of its own.
    ASSERT_NO_THROW(report = nlohmann::json::parse(result.out)) << usage << result.out;
    EXPECT_EQ(report["status"], 2) << usage;
    // Comparing the whole object also rejects additional members. Path and line are null because a
    // usage error concerns the command line and not a place in an input file.
    EXPECT_EQ(report["error"],
              (nlohmann::json{
                  {"status", 2}, {"message", usage.message}, {"path", nullptr}, {"line", nullptr}}))
        << usage;
    // The recipe and the disks exist in the directory, but a usage error reports nothing about
    // them: lists are empty and single sections are null.
    EXPECT_EQ(report["recipe"], nullptr) << usage;
    EXPECT_EQ(report["warnings"], nlohmann::json::array()) << usage;
    EXPECT_EQ(report["errors"], nlohmann::json::array()) << usage;
    EXPECT_EQ(report["disks"], nlohmann::json::array()) << usage;
    EXPECT_EQ(report["built_image"], nullptr) << usage;
    EXPECT_EQ(report["image_file"], nullptr) << usage;
  }
}

// Only the option asks for the document: "--json" after "--" is a file name, one that is
// the value of an option is that value, a flag misused as "--json=yes" is no request, and
// help still wins.
TEST_F(CheckTest, JsonThatIsNoOptionLeavesUsageErrorsInText) {
  write_disks();
  write("r.vok", checked_recipe());
  // Each command line has a usage error of its own, so that status 2 is certain and only the form
  // of the message is in question. In the first, "--json" is the tenth file name; in the second it
  // is the value of --image and d9.dsk is one disk too many; in the third the flag has a value.
  const std::vector<std::string> cases[] = {
      {"check", "r.vok", "d1.dsk", "d2.dsk", "d3.dsk", "d4.dsk", "d5.dsk", "d6.dsk", "d7.dsk",
       "d8.dsk", "--", "--json"},
      {"check", "--image=--json", "r.vok", "d1.dsk", "d2.dsk", "d3.dsk", "d4.dsk", "d5.dsk",
       "d6.dsk", "d7.dsk", "d8.dsk", "d9.dsk"},
      {"check", "-q", "--json=yes", "r.vok"},
  };
  for (const std::vector<std::string>& args : cases) {
    const RunResult result = run_vok(args, dir_);
    // The third argument differs in the three rows (d1.dsk, r.vok, --json=yes), so it is enough to
    // identify the failing one.
    EXPECT_EQ(result.status, 2) << args[2];
    EXPECT_EQ(result.out, "") << args[2];
    EXPECT_TRUE(result.err.starts_with("vok check: error: ")) << args[2] << result.err;
  }
  // The plain help text is the reference, so the test does not depend on its wording. The second
  // command line below also has an unknown option ahead of --help, which must not win over it.
  const RunResult help = run_vok({"check", "--help"}, dir_);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"check", "--json", "-h", "r.vok", "d1.dsk"},
                                             {"check", "--bogus", "--json", "--help"}}) {
    const RunResult result = run_vok(args, dir_);
    EXPECT_EQ(result.status, 0) << args[2];
    EXPECT_EQ(result.out, help.out) << args[2];
    EXPECT_EQ(result.err, "") << args[2];
  }
}

TEST_F(CheckTest, JsonReportReadsBack) {
  write_disks();
  write("r.vok",
        clean_recipe() + "COPY rom_off=0 d=2 disk_off=0 len=1 len=1\n" +
            "ROM_SHA256 161700e9e27cf183f655e4d54ce7af2830958a44290a73259e01014db8d56b84\n");
  std::string image = ToolTest::basic_image();
  // The recipe now builds 0x20 at offset 0, the first byte of disk 2, while the other 11 bytes are
  // those of the basic image. With 'Z' in the file, exactly one byte differs.
  image[0] = 'Z';
  write("rom.bin", image);
  const RunResult result = check({"--json", "--image", "rom.bin"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "");
  const nlohmann::json report = nlohmann::json::parse(result.out);
  EXPECT_EQ(report["status"], 1);
  EXPECT_EQ(report["recipe"]["path"], "r.vok");
  EXPECT_EQ(report["recipe"]["records"], 4);
  EXPECT_EQ(report["recipe"]["copy"], 2);
  EXPECT_EQ(report["recipe"]["image_size"], 12);
  EXPECT_EQ(report["recipe"]["disks_read"], nlohmann::json::array({2}));
  ASSERT_EQ(report["warnings"].size(), 2u) << report["warnings"].dump();
  EXPECT_EQ(report["warnings"][0]["line"], 3);
  EXPECT_EQ(report["warnings"][0]["code"], "unlisted_disk");
  EXPECT_EQ(report["warnings"][1]["line"], 5);
  EXPECT_EQ(report["warnings"][1]["code"], "repeated_key");
  EXPECT_EQ(report["errors"], nlohmann::json::array());
  ASSERT_EQ(report["disks"].size(), 8u);
  // The array starts at 0 while disks are numbered from 1, so index 1 is disk 2 and index 0 is
  // disk 1, which no record reads. Having no listed digest, disk 2 also shows no actual one.
  EXPECT_EQ(report["disks"][1]["status"], "not listed");
  EXPECT_EQ(report["disks"][1]["records"], 2);
  EXPECT_EQ(report["disks"][1]["actual"], nullptr);
  EXPECT_EQ(report["disks"][0]["status"], "not used");
  // The image now starts with disk 2's first byte: its digest no longer matches.
  EXPECT_EQ(report["built_image"]["status"], "failed");
  EXPECT_EQ(report["built_image"]["expected"],
            "161700e9e27cf183f655e4d54ce7af2830958a44290a73259e01014db8d56b84");
  // Only the length is checked: a SHA-256 digest has 32 bytes, written as 64 hexadecimal digits.
  EXPECT_EQ(report["built_image"]["actual"].get<std::string>().size(), 64u);
  const nlohmann::json& file = report["image_file"];
  EXPECT_EQ(file["status"], "failed");
  EXPECT_EQ(file["size"], 12);
  EXPECT_EQ(file["differing_bytes"], 1);
  EXPECT_EQ(file["first_difference"]["offset"], 0);
  // A char becomes a JSON number, so this compares with 90 and not with the string "Z".
  EXPECT_EQ(file["first_difference"]["file_byte"], 'Z');
  EXPECT_EQ(file["first_difference"]["image_byte"], 0x20);
  EXPECT_EQ(file["first_difference"]["record"],
            (nlohmann::json{{"line", 5}, {"kind", "COPY"}, {"disk", 2}}));
}

// The error's path names the input the failure is about, as the failure carries it, never a
// file name that a message happens to quote: a missing disk, an unreadable image, a recipe
// whose unknown line quotes the name of a disk.
TEST_F(CheckTest, JsonErrorNamesTheInputItIsAbout) {
  struct Case {
    const char* name;
    std::string recipe;
    std::string remove;  // the file made missing
    std::vector<std::string> options;
    // The exact path expected in the error. It is the name as given on the command line, with no
    // directory in front.
    nlohmann::json path;
  };
  // In the last case the recipe quotes 'd4.dsk' while d5.dsk is the missing file, so a path picked
  // out of quoted text would be the wrong one.
  const Case cases[] = {
      {"a missing disk", clean_recipe(), "d3.dsk", {}, "d3.dsk"},
      {"a missing image file", clean_recipe(), "", {"--image", "none.rom"}, "none.rom"},
      {"a missing disk, with a line that quotes another's name",
       clean_recipe() + "# 'd4.dsk'\n",
       "d5.dsk",
       {},
       "d5.dsk"},
  };
  for (const Case& c : cases) {
    write_disks();
    write("r.vok", c.recipe);
    // An empty name means that no disk goes missing. The disk removed for an earlier case is back,
    // since write_disks runs for each case.
    if (!c.remove.empty()) fs::remove(path(c.remove));
    std::vector<std::string> options{"--json"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const RunResult result = check(options);
    const nlohmann::json report = nlohmann::json::parse(result.out);
    EXPECT_EQ(report["status"], 66) << c.name;
    EXPECT_EQ(report["error"]["path"], c.path) << c.name << report["error"].dump();
  }
}

// On a terminal the JSON document stays a JSON document (no line cut, nothing escaped a
// second time), and text from the recipe cannot drive the terminal: JSON escapes it.
TEST_F(CheckTest, JsonOnATerminalIsTheSameDocumentAndSafe) {
  // The digest value holds a sequence that would set a terminal's title (ESC ] 0 ; ... BEL), then
  // U+009B, the one-character form of ESC [, encoded in UTF-8. The 300 letters after it make the
  // text far longer than a usual terminal line, so cutting lines to the width would damage the
  // document.
  write("r.vok",
        clean_recipe() + "ROM_SHA256 \x1b]0;owned\x07\xc2\x9b" + std::string(300, 'f') + "\n");
  RunOptions options;
  options.terminal = true;
  const RunResult result = run_vok({"check", "--json", "r.vok"}, dir_, options);
  ASSERT_FALSE(result.timed_out);
  // Neither introducer may appear in raw form. The BEL needs no search of its own, because the
  // parser below rejects unescaped control characters inside strings.
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(result.out.find("\xc2\x9b"), std::string::npos);
  const nlohmann::json report = nlohmann::json::parse(result.out);
  EXPECT_EQ(report["recipe"]["records"], 3);
  // Searches by code instead of position, since the recipe also lacks a DISK_SHA256 line for disk
  // 2 and other warnings may stand beside this one.
  bool bad_digest = false;
  for (const nlohmann::json& warning : report["warnings"]) {
    bad_digest = bad_digest || warning["code"] == "bad_digest";
  }
  EXPECT_TRUE(bad_digest) << report["warnings"].dump();
}

// Past 100 warnings of one kind, the text report gives one line with the count of the rest
// and the JSON report one field per kind; -W still fails on them.
TEST_F(CheckTest, WarningsBeyondAHundredOfAKindAreCounted) {
  std::string recipe = checked_recipe();
  // Each added record has an unused key x, which gives 150 warnings, 50 over the limit. Each also
  // writes only offset 0, so the next one hides it: 149 are hidden, the last is not, and 49 are
  // over the limit.
  for (int i = 0; i < 150; ++i) recipe += "RLE rom_off=0 byte=1 len=1 x=1\n";
  write("r.vok", recipe);
  // The digest in the recipe no longer fits the image, but without disks no image is built to
  // compare, so the warnings alone decide the status.
  RunResult text = check({}, /*with_disks=*/false);
  EXPECT_EQ(text.status, 0) << text.err;
  const std::vector<std::string> lines = lines_of(text.err);
  // Counts the individual warnings by their wording. The summary line names the kind 'unused_key'
  // instead and is not included.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("'x' is not used") != l.npos; }),
            100);
  EXPECT_TRUE(has_line(text.err, "r.vok: warning: 50 more warnings of kind 'unused_key' not shown"))
      << text.err;
  EXPECT_TRUE(
      has_line(text.err, "r.vok: warning: 49 more warnings of kind 'hidden_record' not shown"))
      << text.err;
  EXPECT_EQ(check({"-W"}, false).status, 1);
  const RunResult json = check({"--json"}, false);
  const nlohmann::json report = nlohmann::json::parse(json.out);
  // The limit applies to each kind separately: 100 of unused_key and 100 of hidden_record. The
  // comparison of the whole object below also shows that no other kind went over it.
  EXPECT_EQ(report["warnings"].size(), 200u);
  EXPECT_EQ(report["warnings_not_shown"],
            nlohmann::json({{"unused_key", 50}, {"hidden_record", 49}}));
}

}  // namespace
}  // namespace vok::testing_support
