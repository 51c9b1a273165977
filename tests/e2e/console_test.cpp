// What the built tool does with its console: a report that cannot be written fails the run,
// and text from a recipe or a path is escaped on a terminal and left as it is elsewhere.

#include <fcntl.h>

#include <string>
#include <vector>

#include "e2e/run_tool.h"

namespace vok::testing_support {
namespace {

class EndToEndConsole : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    write("b.vok", basic_recipe());
    write("bad.vok", "ROM_SHA256 0\nRLE rom_off=0 byte=1 len=4\n");
    write_disks();
  }
};

// Standard output that fails: /dev/full, closed, or a pipe whose reader is gone (SIGPIPE
// is ignored by the test binary and so by the tool).
TEST_F(EndToEndConsole, AReportThatCannotBeWrittenFailsTheRun) {
  struct Row {
    const char* name;
    std::string binary;
    std::vector<std::string> args;
    const char* stdout_to;  // "full", "closed" or "gone"
    int status;
    std::string err;
  };
  const std::string full = "apply-vok: error writing standard output: No space left on device\n";
  const std::string mismatch = "WARNING: ROM SHA256 mismatch.\n";
  const Row cases[] = {
      {"verbose run", APPLY_VOK_BINARY, command("b.vok", {"-v"}), "full", 74, full},
      {"help", APPLY_VOK_BINARY, {"--help"}, "full", 74, full},
      {"a mismatch warned about", APPLY_VOK_BINARY, command("bad.vok"), "full", 74,
       mismatch + full},
      {"strict: its own status stands", APPLY_VOK_BINARY, command("bad.vok", {"--strict"}), "full",
       3, "ERROR: ROM SHA256 mismatch (strict mode).\n" + full},
      {"closed", APPLY_VOK_BINARY, command("b.vok"), "closed", 74,
       "apply-vok: error writing standard output: Bad file descriptor\n"},
      {"reader gone", APPLY_VOK_BINARY, command("b.vok", {"-v"}), "gone", 74,
       "apply-vok: error writing standard output: Broken pipe\n"},
      {"vok help",
       VOK_BINARY,
       {"--help"},
       "full",
       74,
       "vok: error writing standard output: No space left on device\n"},
  };
  for (const Row& row : cases) {
    SCOPED_TRACE(row.name);
    RunOptions options;
    options.binary = row.binary;
    int ends[2] = {-1, -1};
    const std::string to = row.stdout_to;
    if (to == "full") ends[1] = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (to == "gone") {
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      ::close(ends[0]);
    }
    if (to == "closed") options.close_fds = {1};
    if (ends[1] >= 0) options.pass_fds = {{1, ends[1]}};
    const RunResult result = run(row.args, options);
    if (ends[1] >= 0) ::close(ends[1]);
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.err, row.err);
    // The report went nowhere else: the image is whole (a closed standard output must not
    // become the output file's descriptor).
    if (row.args.size() > 1) {
      EXPECT_EQ(read("reconstructed.rom"),
                row.args[0] == "b.vok" ? basic_image() : std::string(4, '\x01'));
    }
  }
}

// A recipe's text that a terminal would obey, as a diagnostic and in the report.
struct TerminalRow {
  const char* name;
  std::string recipe;
  int status;
  std::string on_terminal;  // a line expected among what the terminal shows
  std::string elsewhere;    // the same line as a pipe gets it
};

std::ostream& operator<<(std::ostream& out, const TerminalRow& row) { return out << row.name; }

TEST_F(EndToEndConsole, ControlsAreEscapedOnATerminalOnly) {
  const std::string cut = std::string(180, 'A');
  const TerminalRow cases[] = {
      {"title sequence in an unknown line", "\x1b]0;owned\x07\n", 65,
       "apply-vok: r.vok:1: Unknown line: \\x1b]0;owned\\x07",
       "apply-vok: r.vok:1: Unknown line: \x1b]0;owned\x07"},
      {"byte-order mark", "\xef\xbb\xbfVOKv1\n", 65,
       "apply-vok: r.vok:1: Unknown line: \\ufeffVOKv1",
       "apply-vok: r.vok:1: Unknown line: \xef\xbb\xbfVOKv1"},
      {"expected digest in the report", "ROM_SHA256 \x1b]0;x\x07\nRLE rom_off=0 byte=1 len=4\n", 0,
       "ROM SHA256     | expected: \\x1b]0;x\\x07", "ROM SHA256     | expected: \x1b]0;x\x07"},
      {"a long line", cut + "\n", 65,
       "apply-vok: r.vok:1: Unknown line: " + cut.substr(0, 80) + "\u2026 [100 more characters]",
       "apply-vok: r.vok:1: Unknown line: " + cut},
  };
  for (const TerminalRow& row : cases) {
    SCOPED_TRACE(::testing::PrintToString(row));
    write("r.vok", row.recipe);
    RunOptions terminal;
    terminal.terminal = true;
    const RunResult shown = run(command("r.vok"), terminal);
    EXPECT_EQ(shown.status, row.status);
    EXPECT_NE(shown.out.find(row.on_terminal + "\n"), std::string::npos) << shown.out;
    EXPECT_EQ(shown.out.find('\x1b'), std::string::npos) << shown.out;
    const RunResult piped = run(command("r.vok"));
    EXPECT_EQ(piped.status, row.status);
    EXPECT_NE((piped.out + piped.err).find(row.elsewhere + "\n"), std::string::npos)
        << piped.out << piped.err;
  }
}

}  // namespace
}  // namespace vok::testing_support

namespace vok::testing_support {
namespace {

// A usage error that quotes an argument (an unknown option, or a recipe named like one) shows
// its controls escaped on a terminal, so that a file name cannot retitle or drive it; off a
// terminal the line is byte for byte what it quotes.
TEST_F(EndToEndConsole, UsageErrorsEscapeControlsOnATerminal) {
  const std::string hostile = "--\x1b]0;PWNED\x07.vok";
  RunOptions terminal;
  terminal.terminal = true;
  const RunResult shown = run({hostile, "a", "b", "c", "d", "e", "f", "g", "h"}, terminal);
  EXPECT_EQ(shown.status, 2);
  EXPECT_EQ(shown.out.find('\x1b'), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find('\x07'), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("\\x1b]0;PWNED\\x07.vok"), std::string::npos) << shown.out;
  EXPECT_TRUE(has_line_starting(shown.out, "apply-vok: error: ")) << shown.out;
  const RunResult piped = run({hostile, "a", "b", "c", "d", "e", "f", "g", "h"});
  EXPECT_EQ(piped.status, 2);
  EXPECT_EQ(piped.out, "");
  EXPECT_NE(piped.err.find(hostile), std::string::npos) << piped.err;
}

}  // namespace
}  // namespace vok::testing_support
