// End-to-end tests of what `vok check` says where users go wrong: disks given in each
// other's place, a byte-order mark, several unreadable lines, long tokens, and the JSON
// document that a run stopped early still prints.

#include <nlohmann/json.hpp>

#include "e2e/run_tool.h"

namespace vok::testing_support {
namespace {

// Runs `vok check` on recipes and disks with typical user mistakes and compares its text or JSON
// report, often word for word. The fixture builds the command line and a recipe that lists two
// disks; each test writes its own files before running. Two tests also give the same recipe to
// apply-vok, to fix where the programs differ: apply-vok stops at the first unreadable line and
// quotes tokens whole. Status 1 means that a check failed, 65 an unreadable recipe and 66 an
// unreadable input.
class CheckMistakes : public ToolTest {
 protected:
  // A run that hangs is reported here, so that tests need not check for it themselves.
  RunResult vok(const std::vector<std::string>& args) const {
    RunResult result = run_vok(args, dir_);
    EXPECT_FALSE(result.timed_out);
    return result;
  }
  // Gives "check", the options, the recipe and then disks 1 to 8. Options come before the recipe
  // and shift everything after them, which matters to tests that replace an argument by index.
  static std::vector<std::string> check_args(std::vector<std::string> options) {
    std::vector<std::string> args{"check"};
    args.insert(args.end(), options.begin(), options.end());
    for (const std::string& arg : command("r.vok")) args.push_back(arg);
    return args;
  }
  // Disks 1 and 2 listed; COPY records read both.
  static std::string two_disk_recipe() {
    return std::string("DISK_SHA256 1 ") + disk1_sha + "\nDISK_SHA256 2 " + disk2_sha +
           "\nCOPY rom_off=0 d=1 disk_off=0 len=4\n" + "COPY rom_off=4 d=2 disk_off=0 len=4\n";
  }
};

// The contents given for disks 1 and 2, and how both report forms must describe them. In
// listed_as, 0 stands for JSON null, as disk numbers start at 1.
struct DiskRow {
  const char* name;
  std::string disk1;  // content of d1.dsk
  std::string disk2;  // content of d2.dsk
  std::vector<std::string> lines;
  std::vector<int> listed_as;  // JSON listed_as of disks 1 and 2 (0: null)
};

TEST_F(CheckMistakes, DisksInEachOthersPlaceAreNamed) {
  const DiskRow rows[] = {
      {"swapped",
       disk_content(2),
       disk_content(1),
       {"disk 1 (d1.dsk): FAILED; this is the disk listed as disk 2",
        "disk 2 (d2.dsk): FAILED; this is the disk listed as disk 1"},
       {2, 1}},
      {"disk 2 given twice",
       disk_content(2),
       disk_content(2),
       {"disk 1 (d1.dsk): FAILED; this is the disk listed as disk 2", "disk 2 (d2.dsk): OK"},
       {2, 0}},
      {"a wrong disk matches nothing",
       std::string(16, 'x'),
       disk_content(2),
       {"disk 1 (d1.dsk): FAILED; read by 1 record", "disk 2 (d2.dsk): OK"},
       {0, 0}},
  };
  for (const DiskRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Must come before the two writes below, which replace d1.dsk and d2.dsk with the row's
    // contents.
    write_disks();
    write("d1.dsk", row.disk1);
    write("d2.dsk", row.disk2);
    write("r.vok", two_disk_recipe());
    const RunResult text = vok(check_args({}));
    EXPECT_EQ(text.status, 1);
    std::vector<std::string> disk_lines;
    for (const std::string& line : lines_of(text.out)) {
      // Other report lines are left out, but the comparison below is exact: a line of this kind
      // for one of the six unlisted disks would fail it.
      if (line.starts_with("disk ")) disk_lines.push_back(line);
    }
    EXPECT_EQ(disk_lines, row.lines) << text.out;
    const RunResult json = vok(check_args({"--json"}));
    const nlohmann::json report = nlohmann::json::parse(json.out);
    for (int n = 0; n < 2; ++n) {
      // The array counts from 0, so entry 0 is disk 1. A disk that is in its right place has null
      // here, just like one that matches no listed digest.
      const nlohmann::json& listed_as = report["disks"][n]["listed_as"];
      if (row.listed_as[n] == 0) {
        EXPECT_TRUE(listed_as.is_null()) << n;
      } else {
        EXPECT_EQ(listed_as, row.listed_as[n]) << n;
      }
    }
  }
}

// The recipe's image is right and only the file given with --image is wrong: 12 - 4 = 8 bytes
// short. With -q just the failure is printed; the second run, without it, shows that the built
// image passed on its own.
TEST_F(CheckMistakes, BuiltImageAndImageFileAreNamedApart) {
  write_disks();
  write("r.vok",
        basic_recipe() + "DISK_SHA256 2 " + disk2_sha + "\nROM_SHA256 " + basic_image_sha + "\n");
  write("bad.rom", "ABCD");
  const RunResult result = vok(check_args({"-q", "--image", "bad.rom"}));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            "image file (bad.rom): FAILED: the file is 8 bytes shorter than the image (4 against "
            "12 bytes)\n");
  const RunResult all = vok(check_args({"--image", "bad.rom"}));
  EXPECT_TRUE(has_line_starting(all.out, "built image: OK")) << all.out;
}

TEST_F(CheckMistakes, ByteOrderMarkGetsAHint) {
  // The mark's three bytes become part of the first line, so it no longer reads as VOKv1. The last
  // hex escape ends at V because V is not a hex digit; a letter from A to F there would be taken
  // into it.
  write("r.vok", "\xEF\xBB\xBFVOKv1\nRLE rom_off=0 byte=1 len=1\n");
  const RunResult result = vok({"check", "r.vok"});
  EXPECT_EQ(result.status, 65);
  EXPECT_EQ(result.err,
            "r.vok:1: error: Unknown line: \xEF\xBB\xBFVOKv1; the file starts with a byte-order "
            "mark: save it without one\n");
  EXPECT_EQ(result.out, "");
}

// vok check reads on after an unreadable line, for up to 20 of them; apply-vok stops at the
// first, as it always has.
TEST_F(CheckMistakes, KeepsGoingAfterTheFirstUnreadableLine) {
  write_disks();
  write("r.vok",
        "VOKv1\nbogus\nRLE rom_off=0 byte=1 len=1 len=2\nCOPY rom_off=x d=1 disk_off=0 len=1\n");
  const RunResult result = vok({"check", "r.vok"});
  EXPECT_EQ(result.status, 65);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "r.vok:3: warning: key 'len' given twice; the last one (2) counts\n"
            "r.vok:2: error: Unknown line: bogus\n"
            "r.vok:4: error: COPY: key 'rom_off': malformed number 'x' (expected decimal digits, "
            "or 0x and hex digits, with single '_' between digits)\n");
  const RunResult applied = run(command("r.vok"));
  EXPECT_EQ(applied.status, 65);
  EXPECT_EQ(applied.err, "apply-vok: r.vok:2: Unknown line: bogus\n");

  std::string many;
  for (int n = 1; n <= 25; ++n) many += "bad" + std::to_string(n) + "\n";
  write("many.vok", many);
  const RunResult stopped = vok({"check", "many.vok"});
  EXPECT_EQ(stopped.status, 65);
  const std::vector<std::string> lines = lines_of(stopped.err);
  ASSERT_EQ(lines.size(), 21u) << stopped.err;
  EXPECT_EQ(lines[19], "many.vok:20: error: Unknown line: bad20");
  EXPECT_EQ(lines[20],
            "many.vok:21: error: too many errors (20); the rest of the recipe is not read");
}

// A long token is quoted to 80 characters with a count of the rest, and the reason stays
// whole; apply-vok off a terminal gives the whole token, as it always has.
TEST_F(CheckMistakes, LongTokensAreCutAndTheReasonKept) {
  write_disks();
  // The bad character is the last of 10001, inside the part that is cut: 80 quoted and 9921
  // counted make 10001. The position still refers to the whole token.
  const std::string data = std::string(10'000, 'a') + "x";
  write("r.vok", "LITERAL rom_off=0 data=" + data + "\n");
  const std::string reason = " is not a hex digit (0-9, a-f, A-F)";
  const RunResult checked = vok({"check", "r.vok"});
  EXPECT_EQ(checked.status, 65);
  EXPECT_EQ(checked.err, "r.vok:1: error: LITERAL: key 'data': character 10001 of '" +
                             std::string(80, 'a') + "\u2026' [9921 more characters]" + reason +
                             "\n");
  const RunResult applied = run(command("r.vok"));
  EXPECT_EQ(applied.status, 65);
  EXPECT_EQ(applied.err, "apply-vok: r.vok:1: LITERAL: key 'data': character 10001 of '" + data +
                             "'" + reason + "\n");
}

// How one stopped run must look in JSON. path and line are JSON values so that a row can expect
// null, as for a file that cannot be read and so has no line to name.
struct StoppedRow {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string message_start;
  nlohmann::json path;
  nlohmann::json line;
};

// --json prints one document whatever stops the run, with an `error` object saying what.
TEST_F(CheckMistakes, JsonIsOneDocumentWhenTheRunStops) {
  write_disks();
  write("r.vok", basic_recipe() + "RLE rom_off=0 byte=1 len=1 len=1\nbogus\n");
  write("ok.vok", basic_recipe());
  std::vector<std::string> missing_disk = check_args({"--json"});
  // With one option, index 2 is the recipe and 3 to 10 are the disks, so 5 is disk 3. The readable
  // ok.vok is needed, or the run would stop at the recipe before reaching the disk.
  missing_disk[2] = "ok.vok";
  missing_disk[5] = "none.dsk";
  std::vector<std::string> missing_image = check_args({"--json", "--image", "none.rom"});
  // Three arguments precede the recipe after "check", so it is at index 4 here.
  missing_image[4] = "ok.vok";
  const StoppedRow rows[] = {
      {"unreadable line", check_args({"--json"}), 65, "Unknown line: bogus", "r.vok", 6},
      {"no recipe",
       {"check", "--json", "none.vok"},
       66,
       "cannot read recipe 'none.vok': ",
       "none.vok",
       nullptr},
      {"no disk 3", missing_disk, 66, "cannot read disk 3 'none.dsk': ", "none.dsk", nullptr},
      {"no image file", missing_image, 66, "cannot read image 'none.rom': ", "none.rom", nullptr},
  };
  for (const StoppedRow& row : rows) {
    SCOPED_TRACE(row.name);
    const RunResult result = vok(row.args);
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.err, "");
    // parse throws on text after the first document, so this also proves that there is only one.
    const nlohmann::json report = nlohmann::json::parse(result.out);
    EXPECT_EQ(report["status"], row.status);
    const nlohmann::json& error = report["error"];
    EXPECT_EQ(error["status"], row.status);
    EXPECT_TRUE(error["message"].get<std::string>().starts_with(row.message_start)) << error.dump();
    EXPECT_EQ(error["path"], row.path);
    EXPECT_EQ(error["line"], row.line);
  }
  // What was found before the stop is kept: the records read and the lines' warnings.
  const nlohmann::json report = nlohmann::json::parse(vok(check_args({"--json"})).out);
  // The RLE with the repeated key still counts as a record, although it drew a warning. The
  // unreadable line appears in the errors list as well as in the `error` object.
  EXPECT_EQ(report["recipe"]["records"], 4);
  EXPECT_EQ(report["warnings"][0]["code"], "repeated_key");
  EXPECT_EQ(report["errors"][0]["code"], "unreadable_line");
}

}  // namespace
}  // namespace vok::testing_support
