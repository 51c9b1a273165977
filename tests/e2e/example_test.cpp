// The example shipped in examples/ rebuilds, in strict mode, to the image it promises.

#include <string>
#include <vector>

#include "build/digest.h"
#include "e2e/run_tool.h"

namespace vok::e2e {
namespace {

using EndToEndExample = ToolTest;

TEST_F(EndToEndExample, TheShippedExampleRebuildsInStrictMode) {
  const fs::path examples = APPLY_VOK_EXAMPLES;
  std::string expected = read_file(examples / "expected.sha256");
  expected = expected.substr(0, expected.find_first_of(" \t\r\n"));
  ASSERT_EQ(expected.size(), 64u) << "expected.sha256 holds no digest";

  std::vector<std::string> args{(examples / "build.vok").string()};
  for (int n = 1; n <= 8; ++n) {
    args.push_back((examples / numbered("disk", n, ".dsk")).string());
  }
  args.insert(args.end(), {"--strict", "--delete-on-mismatch", "-o", "rebuilt.rom"});
  const RunResult result = run(args);

  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> lines = lines_of(result.out);
  ASSERT_GE(lines.size(), 3u) << result.out;
  EXPECT_EQ(lines[lines.size() - 3], "Wrote rebuilt.rom (4,096 bytes).");
  EXPECT_EQ(lines[lines.size() - 2], "ROM SHA256     | expected: " + expected);
  EXPECT_EQ(lines[lines.size() - 1], "                 actual  : " + expected);

  const std::string image = read("rebuilt.rom");
  EXPECT_EQ(image.size(), 4096u);
  EXPECT_EQ(sha256({reinterpret_cast<const std::uint8_t*>(image.data()), image.size()}), expected);
}

}  // namespace
}  // namespace vok::e2e
