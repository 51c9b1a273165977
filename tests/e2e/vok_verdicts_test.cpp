// End-to-end tests of what vok's verdicts let a script trust: the notes vok make writes and
// what vok apply and vok check make of them, the statuses, inputs of the wrong kind named as
// such, and --json as one document whatever happens.

#include <nlohmann/json.hpp>

#include "build/digest.h"
#include "e2e/run_tool.h"

namespace vok::testing_support {
namespace {

using nlohmann::json;

std::string digest_of(std::string_view text) {
  return sha256({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Bytes no recipe holds, and no compressed format starts with: a script or the disk image
// itself given in the recipe's place reads like this.
std::string binary_garbage() {
  std::string bytes =
      "\x7f"
      "ELF\x02\x01\x01";
  for (int i = 0; i < 64; ++i) bytes += static_cast<char>((i * 37) & 0xff);
  return bytes;
}

class VokVerdicts : public ToolTest {
 protected:
  // 4 KiB of bytes that repeat nowhere, as disk 2.
  static std::string long_disk() {
    std::string bytes(4096, '\0');
    std::uint32_t state = 12345;
    for (char& c : bytes) {
      state = state * 1664525u + 1013904223u;
      c = static_cast<char>(state >> 24);
    }
    return bytes;
  }
  // A header and 1000 bytes of disk 2.
  static std::string long_image() { return "HEADER-" + long_disk().substr(100, 1000); }
  // The disks, disk 2 long, the image as image.rom, and a recipe made for it by vok make,
  // as made.vok.
  std::string make_recipe(const std::vector<std::string>& extra = {}) {
    write_disks();
    write("d2.dsk", long_disk());
    write("image.rom", long_image());
    std::vector<std::string> args{"make", "-q", "-o", "made.vok"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("image.rom");
    for (int n = 1; n <= 8; ++n) args.push_back(numbered("d", n, ".dsk"));
    const RunResult made = run_vok(args, dir_);
    EXPECT_EQ(made.status, 0) << made.err;
    return read("made.vok");
  }
  RunResult apply(const std::string& recipe, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"apply", "-f", "-o", "out.rom"};
    args.insert(args.end(), extra.begin(), extra.end());
    for (const std::string& arg : command(recipe)) args.push_back(arg);
    return run_vok(args, dir_);
  }
  RunResult check(const std::vector<std::string>& args) {
    std::vector<std::string> all{"check"};
    all.insert(all.end(), args.begin(), args.end());
    return run_vok(all, dir_);
  }
};

TEST_F(VokVerdicts, MakeWritesTheNotesAndTheEndLine) {
  const std::string recipe = make_recipe();
  const std::vector<std::string> lines = lines_of(recipe);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_TRUE(lines[1].starts_with("# made by vok make ")) << lines[1];
  EXPECT_EQ(lines[2], "# image: image.rom, 1,007 bytes");
  EXPECT_EQ(lines[3], "# disk 2: d2.dsk, 4,096 bytes");
  EXPECT_EQ(lines[4].rfind("DISK_SHA256 2 ", 0), 0u);
  const std::size_t end = recipe.rfind("# end: ");
  ASSERT_NE(end, std::string::npos);
  std::size_t records = 0;
  for (const std::string& line : lines) {
    records +=
        line.starts_with("COPY ") || line.starts_with("LITERAL ") || line.starts_with("RLE ");
  }
  EXPECT_EQ(recipe.substr(end), "# end: " + std::to_string(records) +
                                    (records == 1 ? " record" : " records") + ", sha256 " +
                                    digest_of(recipe.substr(0, end)) + "\n");
  const RunResult applied = apply("made.vok", {"-q"});
  EXPECT_EQ(applied.status, 0) << applied.err;
  EXPECT_EQ(applied.err, "");
  const RunResult checked = check({"-W", "made.vok"});
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_TRUE(has_line_starting(checked.out, "made by vok make ")) << checked.out;
  EXPECT_NE(checked.out.find("disk 2 d2.dsk, 4,096 bytes"), std::string::npos) << checked.out;
}

// Cut anywhere after the maker line and before the end line is whole: vok apply refuses it
// (65) naming the last line it has, and vok check lists it as an error; nothing is written.
TEST_F(VokVerdicts, ARecipeCutOffIsRefused) {
  const std::string recipe = make_recipe();
  const std::size_t end = recipe.rfind("# end: ");
  for (const std::size_t size : {recipe.find("# image"), recipe.find("DISK_SHA256") + 5,
                                 recipe.find("\nCOPY") + 1, end, end + 20, recipe.size() - 2}) {
    SCOPED_TRACE(size);
    const std::string cut = recipe.substr(0, size);
    write("cut.vok", cut);
    const std::size_t last_line =
        static_cast<std::size_t>(std::count(cut.begin(), cut.end(), '\n')) +
        (cut.ends_with('\n') ? 0 : 1);
    const std::string message =
        "cut.vok:" + std::to_string(last_line) +
        ": error: the recipe ends here without its end line: it was cut off";
    std::filesystem::remove(path("out.rom"));
    const RunResult applied = apply("cut.vok");
    EXPECT_EQ(applied.status, 65);
    EXPECT_EQ(applied.out, "");
    EXPECT_EQ(applied.err, message + "\n");
    EXPECT_FALSE(exists("out.rom"));
    const RunResult checked = check({"cut.vok", "--json"});
    EXPECT_EQ(checked.status, 65);
    const json report = json::parse(checked.out);
    ASSERT_FALSE(report["errors"].empty());
    EXPECT_EQ(report["errors"].back()["code"], "cut_off");
    EXPECT_EQ(report["errors"].back()["line"], last_line);
  }
}

// A recipe changed after it was made is a warning with its code; the run goes on.
TEST_F(VokVerdicts, ARecipeEditedAfterMakeIsAWarning) {
  const std::string recipe = make_recipe();
  struct Row {
    const char* name;
    std::string text;
  };
  std::string commented = recipe;
  commented.insert(recipe.find("\n\n") + 1, "# checked by hand\n");
  const Row rows[] = {
      {"a comment added", commented},
      {"a record added after the end line", recipe + "RLE rom_off=0 byte=0x48 len=1\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write("edited.vok", row.text);
    const RunResult applied = apply("edited.vok", {"-q"});
    EXPECT_EQ(applied.status, 0) << applied.err;
    EXPECT_EQ(lines_of(applied.err).size(), 1u) << applied.err;
    EXPECT_NE(applied.err.find(": warning: the recipe was changed after vok make wrote it: "),
              std::string::npos)
        << applied.err;
    const RunResult checked = check({"--json", "edited.vok"});
    EXPECT_EQ(checked.status, 0) << checked.out;
    const json report = json::parse(checked.out);
    ASSERT_EQ(report["warnings"].size(), 1u) << checked.out;
    EXPECT_EQ(report["warnings"][0]["code"], "edited_after_make");
    EXPECT_EQ(check({"-W", "edited.vok"}).status, 1);
  }
}

// --image without the disks: the file against ROM_SHA256, and against the size the notes
// give when the recipe has no digest.
TEST_F(VokVerdicts, ImageFileWithoutDisks) {
  make_recipe();
  write("wrong.rom", long_image().substr(0, 1006) + "!");
  write("short.rom", long_image().substr(0, 11));
  const std::string made_sha = digest_of(long_image());
  const RunResult same = check({"-q", "made.vok", "--image", "image.rom"});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.out, "");
  EXPECT_TRUE(has_line_starting(check({"made.vok", "--image", "image.rom"}).out,
                                "image file (image.rom): OK"));
  const RunResult wrong = check({"made.vok", "--image", "wrong.rom"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_TRUE(has_line_starting(wrong.out, "image file (wrong.rom): FAILED; expected sha256 " +
                                               made_sha + ", found " +
                                               digest_of(read("wrong.rom"))))
      << wrong.out;

  make_recipe({"-f", "--no-digests"});
  const RunResult sized = check({"made.vok", "--image", "short.rom"});
  EXPECT_EQ(sized.status, 1);
  EXPECT_TRUE(has_line_starting(sized.out,
                                "image file (short.rom): FAILED; the file holds 11 bytes, the "
                                "image 1,007"))
      << sized.out;
  const RunResult as_json = check({"--json", "made.vok", "--image", "short.rom"});
  EXPECT_EQ(as_json.status, 1);
  const json report = json::parse(as_json.out);
  EXPECT_EQ(report["image_file"]["status"], "failed");
  EXPECT_EQ(report["image_file"]["size"], 11);
  EXPECT_EQ(report["image_file"]["image_size"], 1007);

  write("plain.vok", basic_recipe());  // no digest, no notes: nothing to judge by
  const RunResult unlisted = check({"plain.vok", "--image", "short.rom"});
  EXPECT_EQ(unlisted.status, 0);
  EXPECT_TRUE(has_line_starting(unlisted.out, "image file (short.rom): not listed; sha256 "));
}

// --allow-mismatch keeps the image, but a script reading the status never takes it for a
// verified one.
TEST_F(VokVerdicts, KeptMismatchesEndWithOne) {
  make_recipe();
  write("d2.dsk", std::string(4096, 'x'));
  const RunResult kept = apply("made.vok", {"-q", "--allow-mismatch"});
  EXPECT_EQ(kept.status, 1);
  EXPECT_TRUE(exists("out.rom"));
  EXPECT_NE(kept.err.find("vok: warning: the image does not match the recipe's ROM_SHA256; it "
                          "was kept as 'out.rom' (--allow-mismatch)"),
            std::string::npos)
      << kept.err;
}

// A disk of the wrong kind is named for what it is, only when its digest is not the listed
// one; a binary recipe and one with a byte-order mark are named so in both commands.
TEST_F(VokVerdicts, InputsOfTheWrongKind) {
  make_recipe();
  struct DiskRow {
    const char* name;
    std::string disk2;
    std::string verdict;
    const char* wrong_kind;
  };
  const DiskRow disks[] = {
      {"xz", bytes_of({0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00}) + "rest of it",
       "FAILED; this is an xz-compressed file, not a disk image", "xz"},
      {"zstd", bytes_of({0x28, 0xb5, 0x2f, 0xfd}) + "rest",
       "FAILED; this is a zstd-compressed "
       "file, not a disk image",
       "zstd"},
      {"gzip", bytes_of({0x1f, 0x8b, 0x08}) + "rest",
       "FAILED; this is a gzip-compressed file, "
       "not a disk image",
       "gzip"},
      {"the image", long_image(), "FAILED; this is the image, not a disk", "image"},
  };
  for (const DiskRow& row : disks) {
    SCOPED_TRACE(row.name);
    write("d2.dsk", row.disk2);
    const RunResult applied = apply("made.vok", {"-q"});
    EXPECT_EQ(applied.status, 1);
    EXPECT_EQ(applied.out, "disk 2 (d2.dsk): " + row.verdict + "\n");
    const RunResult checked = check({"--json", "made.vok", "d1.dsk", "d2.dsk", "d3.dsk", "d4.dsk",
                                     "d5.dsk", "d6.dsk", "d7.dsk", "d8.dsk"});
    EXPECT_EQ(json::parse(checked.out)["disks"][1]["wrong_kind"], row.wrong_kind);
  }
  // A real disk that starts as a compressed file does is just a disk.
  write_disks();
  write("d2.dsk", bytes_of({0x1f, 0x8b}) + std::string(14, 'z'));
  write("gz.vok", "DISK_SHA256 2 " + digest_of(read("d2.dsk")) + "\n" + basic_recipe());
  EXPECT_EQ(apply("gz.vok", {"-q"}).status, 0);

  write_disks();
  write("binary.vok", binary_garbage());
  const RunResult applied = apply("binary.vok");
  EXPECT_EQ(applied.status, 65);
  EXPECT_EQ(applied.err, "binary.vok: error: not a recipe: it holds binary data\n");
  const RunResult checked = check({"binary.vok"});
  EXPECT_EQ(checked.status, 65);
  EXPECT_EQ(checked.err, "binary.vok: error: not a recipe: it holds binary data\n");

  write("bom.vok", "\xEF\xBB\xBF" + basic_recipe());
  const RunResult bom = apply("bom.vok");
  EXPECT_EQ(bom.status, 65);
  EXPECT_TRUE(bom.err.ends_with("; the file starts with a byte-order mark: save it without one\n"))
      << bom.err;
  EXPECT_EQ(bom.err, check({"bom.vok"}).err);
}

TEST_F(VokVerdicts, MakeNeedsForceToReplaceAndTakesJobsZero) {
  const std::string recipe = make_recipe();
  write("made.vok", "old");
  std::vector<std::string> args{"make", "-o", "made.vok", "image.rom"};
  for (int n = 1; n <= 8; ++n) args.push_back(numbered("d", n, ".dsk"));
  const RunResult refused = run_vok(args, dir_);
  EXPECT_EQ(refused.status, 73);
  EXPECT_EQ(refused.err, "vok: output 'made.vok' exists; use -f to replace it\n");
  EXPECT_EQ(read("made.vok"), "old");
  args.insert(args.begin() + 1, {"-f", "-j0"});
  const RunResult forced = run_vok(args, dir_);
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(read("made.vok"), recipe);
}

TEST_F(VokVerdicts, HelpHelpIsTheProgramsHelp) {
  const RunResult help = run_vok({"help", "help"}, dir_);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, run_vok({"--help"}, dir_).out);
  EXPECT_NE(help.out.find("vok help COMMAND"), std::string::npos);
}

// --json: one document on standard output and nothing on standard error, whatever happens.
TEST_F(VokVerdicts, JsonIsOneDocumentWhateverHappens) {
  make_recipe();
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string field;  // a field of the document that must not be null
  };
  std::vector<std::string> apply_args{"apply", "--json", "-f", "-o", "out.rom"};
  for (const std::string& arg : command("made.vok")) apply_args.push_back(arg);
  std::vector<std::string> missing_disk = apply_args;
  missing_disk.back() = "missing.dsk";
  std::vector<std::string> make_args{"make", "--json", "-f", "-o", "again.vok", "image.rom"};
  for (int n = 1; n <= 8; ++n) make_args.push_back(numbered("d", n, ".dsk"));
  std::vector<std::string> make_to_stdout = make_args;
  make_to_stdout.erase(make_to_stdout.begin() + 3, make_to_stdout.begin() + 5);
  const Row rows[] = {
      {"apply, verified", apply_args, 0, "image"},
      {"apply, a disk that cannot be read", missing_disk, 66, "error"},
      {"apply, -o - with --json",
       {"apply", "--json", "-o", "-", "made.vok", "d1.dsk", "d2.dsk", "d3.dsk", "d4.dsk", "d5.dsk",
        "d6.dsk", "d7.dsk", "d8.dsk"},
       2,
       "error"},
      {"apply, a count of files",
       {"apply", "--json", "made.vok", "d1.dsk", "d2.dsk", "d3.dsk", "d4.dsk", "d5.dsk", "d6.dsk",
        "d7.dsk", "d8.dsk", "d9.dsk"},
       2,
       "error"},
      {"apply, an unknown option", {"apply", "--json", "--bogus"}, 2, "error"},
      {"make, the summary", make_args, 0, "recipe"},
      {"make, the recipe to standard output", make_to_stdout, 2, "error"},
      {"make, an unknown option", {"make", "--json", "--bogus"}, 2, "error"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const RunResult result = run_vok(row.args, dir_);
    EXPECT_EQ(result.status, row.status) << result.out;
    EXPECT_EQ(result.err, "");
    json document;
    ASSERT_NO_THROW(document = json::parse(result.out)) << result.out;  // one document, whole
    EXPECT_EQ(document["status"], row.status);
    EXPECT_FALSE(document[row.field].is_null()) << result.out;
  }
  const json applied = json::parse(run_vok(apply_args, dir_).out);
  EXPECT_EQ(applied["image"]["status"], "ok");
  EXPECT_EQ(applied["image"]["kept"], true);
  EXPECT_EQ(applied["recipe"]["end_line"], "whole");
  EXPECT_EQ(applied["disks"][1]["status"], "ok");
  EXPECT_EQ(applied["disks"][1]["name"], "d2.dsk");
  EXPECT_EQ(applied["disks"][1]["size"], 4096);
  EXPECT_TRUE(applied["disks"][1].contains("found_as"));
  const json made = json::parse(run_vok(make_args, dir_).out);
  EXPECT_EQ(made["recipe"]["size"], read("again.vok").size());
  EXPECT_EQ(made["recipe"]["records"]["copy"], 1);

  write("d2.dsk", std::string(4096, 'x'));
  std::vector<std::string> kept_args = apply_args;
  kept_args.insert(kept_args.begin() + 1, "--allow-mismatch");
  const RunResult kept = run_vok(kept_args, dir_);
  EXPECT_EQ(kept.status, 1);
  const json kept_document = json::parse(kept.out);
  EXPECT_EQ(kept_document["disks"][1]["status"], "failed");
  EXPECT_EQ(kept_document["image"]["kept"], true);
  EXPECT_EQ(kept_document["warnings"][0]["code"], "kept_mismatch");
}

// A refused disk leaves nothing written, and the document says so, also when the image was
// being built beside the disks' hashing (more than one thread).
TEST_F(VokVerdicts, ARefusedDiskMeansNothingWrittenOnAnyThreads) {
  write_disks();
  write("r.vok",
        "VOKv1\nDISK_SHA256 2 " + std::string(64, '0') + "\nRLE rom_off=0 byte=1 len=3000000\n");
  for (const char* jobs : {"1", "4"}) {
    std::vector<std::string> args{"apply", "--json", "-j", jobs, "-o", "out.rom", "r.vok"};
    for (int n = 1; n <= 8; ++n) args.push_back(numbered("d", n, ".dsk"));
    const RunResult applied = run_vok(args, dir_);
    EXPECT_EQ(applied.status, 1) << jobs;
    const json report = json::parse(applied.out);
    EXPECT_EQ(report["image"]["written"], false) << jobs;
    EXPECT_FALSE(exists("out.rom")) << jobs;
  }
}

}  // namespace
}  // namespace vok::testing_support
