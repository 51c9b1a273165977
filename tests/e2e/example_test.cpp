// The example shipped in examples/ rebuilds, in strict mode, to the image it promises, and
// examples/expected.sha256 checks it the way the README says: `sha256sum -c` from the
// folder that holds build/example.rom.

#include <unistd.h>

#include <string>
#include <vector>

#include "build/digest.h"
#include "common/child_process.h"
#include "e2e/run_tool.h"

namespace vok::testing_support {
namespace {

using EndToEndExample = ToolTest;

// sha256sum -c on `check_file`, run in `dir`; its status.
int sha256sum_check(const fs::path& dir, const fs::path& check_file) {
  return testing_support::run_in_child([&] {
           if (::chdir(dir.c_str()) != 0) ::_exit(126);
           ::execlp("sha256sum", "sha256sum", "--check", "--strict", "--quiet", check_file.c_str(),
                    nullptr);
           ::_exit(127);
         })
      .status;
}

TEST_F(EndToEndExample, TheShippedExampleRebuildsInStrictModeAndChecksWithSha256sum) {
  const fs::path examples = APPLY_VOK_EXAMPLES;
  const std::string check_line = read_file(examples / "expected.sha256");
  const std::string image_name = "build/example.rom";
  ASSERT_EQ(check_line.size(), 64 + 2 + image_name.size() + 1) << check_line;
  ASSERT_EQ(check_line.substr(64), "  " + image_name + "\n") << "not in sha256sum -c format";
  const std::string expected = check_line.substr(0, 64);

  std::vector<std::string> args{(examples / "build.vok").string()};
  for (int n = 1; n <= 8; ++n) {
    args.push_back((examples / numbered("disk", n, ".dsk")).string());
  }
  args.insert(args.end(), {"--strict", "--delete-on-mismatch", "-o", image_name});
  const RunResult result = run(args);

  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> lines = lines_of(result.out);
  ASSERT_GE(lines.size(), 3u) << result.out;
  EXPECT_EQ(lines[lines.size() - 3], "Wrote " + image_name + " (4,096 bytes).");
  EXPECT_EQ(lines[lines.size() - 2], "ROM SHA256     | expected: " + expected);
  EXPECT_EQ(lines[lines.size() - 1], "                 actual  : " + expected);

  const std::string image = read(image_name);
  EXPECT_EQ(image.size(), 4096u);
  EXPECT_EQ(sha256({reinterpret_cast<const std::uint8_t*>(image.data()), image.size()}), expected);
  EXPECT_EQ(sha256sum_check(path(""), examples / "expected.sha256"), 0);
  write(image_name, image.substr(1) + "x");
  EXPECT_NE(sha256sum_check(path(""), examples / "expected.sha256"), 0) << "the check is void";
}

// The README's three steps on the example: vok make writes a recipe from the image, vok apply
// rebuilds the image from it, and vok check finds the recipe, the disks and the image clean,
// warnings counted as failures; the shipped recipe is clean the same way.
TEST_F(EndToEndExample, MakeApplyCheckOnTheExample) {
  const fs::path examples = APPLY_VOK_EXAMPLES;
  std::vector<std::string> disks;
  for (int n = 1; n <= 8; ++n) disks.push_back((examples / numbered("disk", n, ".dsk")).string());
  const auto vok = [&](std::vector<std::string> args) {
    args.insert(args.end(), disks.begin(), disks.end());
    return run_vok(args, dir_);
  };
  const RunResult shipped = vok({"check", "-W", (examples / "build.vok").string()});
  EXPECT_EQ(shipped.status, 0) << shipped.out << shipped.err;
  EXPECT_EQ(shipped.err, "");

  const RunResult applied =
      vok({"apply", "-q", "-o", "example.rom", (examples / "build.vok").string()});
  ASSERT_EQ(applied.status, 0) << applied.err;
  const RunResult made = vok({"make", "-q", "-o", "made.vok", "example.rom"});
  ASSERT_EQ(made.status, 0) << made.err;
  const RunResult again = vok({"apply", "-q", "-o", "again.rom", "made.vok"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(read("again.rom"), read("example.rom"));
  const RunResult checked = vok({"check", "-W", "-q", "made.vok", "--image", "again.rom"});
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  EXPECT_EQ(checked.out + checked.err, "");
}

}  // namespace
}  // namespace vok::testing_support
