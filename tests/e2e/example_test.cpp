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

}  // namespace
}  // namespace vok::testing_support
