// The bash completion of both programs (completions/vok.bash), run by bash on a line as bash
// hands it over, with the bash-completion package's helpers loaded and without them.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/scratch_dir.h"

namespace vok::testing_support {
namespace {

// For each row, a small bash script sets the variables bash would set when Tab is pressed, calls
// the completion function and prints its answers. complete() builds that script from the row's
// words, runs it in a child process and hands back output, errors and status for the tests to
// compare. The files offered come from a scratch folder the script changes into, so a row's answer
// depends on the files its test wrote first. Each table runs twice, with this helper file sourced
// and without it, and both runs must give the same answers.
constexpr const char* bash_completion_helpers = "/usr/share/bash-completion/bash_completion";

struct CompletionRow {
  // COMP_WORDS as bash splits the line (at white space and at "="); the last is completed.
  std::vector<std::string> words;
  // Empty when nothing may be offered; otherwise the last name ends in a newline too, since the
  // comparison is exact.
  std::string offered;  // COMPREPLY, sorted, one per line
};

// Nothing is expanded inside single quotes, but a single quote cannot be escaped there, so it
// closes the string, adds \' and reopens it: it's becomes 'it'\''s'. An empty word becomes '',
// which keeps its place in the array.
std::string quoted_for_shell(const std::string& word) {
  std::string out = "'";
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A completion script of completions/ and the function it registers.
struct Completion {
  const char* script;
  // complete() calls it by name, without going through the registration.
  const char* function;
};
constexpr Completion apply_vok_completion{"vok.bash", "_apply_vok"};
constexpr Completion vok_completion{"vok.bash", "_vok"};

// Runs the completion function in `dir` on `words`; returns what bash printed.
ChildResult complete(const std::filesystem::path& dir, const std::vector<std::string>& words,
                     bool with_helpers, const Completion& completion = apply_vok_completion) {
  std::string line, array;
  for (const std::string& word : words) {
    // Rebuilds the line as typed, with no space around "=": the words --out, = and b give
    // "--out=b". An empty last word after a space leaves the line ending in that space, as in "vok
    // ".
    line += (line.empty() || word == "=" || line.back() == '=' ? "" : " ") + word;
    array += quoted_for_shell(word) + " ";
  }
  std::string script;
  // Sourced ahead of the completion script, so that the helpers exist by the time that script or
  // its function looks for them.
  if (with_helpers) script += std::string("source ") + bash_completion_helpers + "\n";
  script += "source " +
            quoted_for_shell(std::string(APPLY_VOK_COMPLETIONS "/") + completion.script) + "\n";
  script += "cd " + quoted_for_shell(dir.string()) + "\n";
  script += "COMP_WORDS=(" + array + ")\n";
  // The index of the last word, the one being completed. `words` must hold at least the program's
  // name, or the subtraction wraps.
  script += "COMP_CWORD=" + std::to_string(words.size() - 1) + "\n";
  script += "COMP_LINE=" + quoted_for_shell(line) + "\nCOMP_POINT=${#COMP_LINE}\n";
  script += std::string(completion.function) + "\n";
  // printf with no arguments would still print a blank line, so an empty COMPREPLY skips it.
  // LC_ALL=C sorts by byte value in any locale, which puts "--help" before "-h" and "-h" before
  // "apply". The script's exit status is that of this line, not of the completion function.
  script += "[ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort\n";
  // The two --no options keep the user's own bash settings out of the result. If bash cannot be
  // started, the child ends with 127, which the tests' status check reports.
  return run_in_child([&script] {
    ::execl("/bin/bash", "bash", "--norc", "--noprofile", "-c", script.c_str(), nullptr);
    ::_exit(127);
  });
}

TEST(BashCompletion, OffersOptionsUntilDashDashAndFilesWherePathsGo) {
  ScratchDir dir;
  for (const char* name : {"b.vok", "d1.dsk", "d2.dsk", "-weird.dsk"}) write_file(dir / name, "");
  const std::string all_options =
      "--delete-on-mismatch\n--help\n--out\n--strict\n--verbose\n-h\n-o\n-v\n";
  // A recipe and eight disks, nine paths in all. One more word gets no offer, although "d" matches
  // two files in the folder.
  const std::vector<std::string> nine = {"apply-vok", "b.vok",  "d1.dsk", "d1.dsk", "d1.dsk",
                                         "d1.dsk",    "d1.dsk", "d1.dsk", "d1.dsk", "d2.dsk"};
  std::vector<std::string> after_nine = nine;
  after_nine.push_back("d");
  // An option's value is not counted as a path: after "-o out.rom" the recipe is still to come, so
  // "b" gives b.vok. After "--" the word -o is itself a path, so "d" completes the one after it.
  const CompletionRow rows[] = {
      {{"apply-vok", "--st"}, "--strict\n"},
      {{"apply-vok", "-"}, all_options},
      {{"apply-vok", "b.vok", "-"}, all_options},
      // After "--" every word is a path, even one that begins with a dash.
      {{"apply-vok", "--", "-"}, "-weird.dsk\n"},
      {{"apply-vok", "--", "b.vok", "--st"}, ""},
      {{"apply-vok", "--", "-o", "d"}, "d1.dsk\nd2.dsk\n"},
      {{"apply-vok", "-o", "b"}, "b.vok\n"},
      {{"apply-vok", "--out", "=", "b"}, "b.vok\n"},
      {{"apply-vok", "--strict", "=", ""}, ""},
      {{"apply-vok", "-h", ""}, ""},
      {{"apply-vok", "-v", "b.vok", "d"}, "d1.dsk\nd2.dsk\n"},
      {{"apply-vok", "-o", "out.rom", "b"}, "b.vok\n"},
      {after_nine, ""},
  };
  // Checked before the loop, because a missing helper file would make every row that sources it
  // fail with bash's error.
  ASSERT_TRUE(std::filesystem::exists(bash_completion_helpers))
      << "the bash-completion package is missing: run scripts/install-deps.sh";
  for (const bool with_helpers : {true, false}) {
    for (const CompletionRow& row : rows) {
      const ChildResult result = complete(dir.path(), row.words, with_helpers);
      SCOPED_TRACE(::testing::PrintToString(row.words) +
                   (with_helpers ? " with bash-completion" : " with plain compgen"));
      EXPECT_EQ(result.status, 0) << result.err;
      // Whatever a completion function writes to standard error lands on the user's prompt, so
      // even a run with the right answers must be silent.
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.out, row.offered);
    }
  }
}

TEST(BashCompletion, VokOffersSubcommandsThenEachOnesOptionsAndFiles) {
  ScratchDir dir;
  for (const char* name : {"r.vok", "d1.dsk", "-weird.dsk"}) write_file(dir / name, "");
  // The long --disks row shows that its value is not counted: after it come the recipe and seven
  // disks, so "d" is the ninth path and is still offered. Option values from a fixed set, as for
  // --objective, are offered in place of files, and an unknown subcommand gets nothing.
  const CompletionRow rows[] = {
      {{"vok", ""}, "--help\n--version\n-h\napply\ncheck\nhelp\nmake\n"},
      {{"vok", "m"}, "make\n"},
      {{"vok", "apply", "-"},
       "--allow-mismatch\n--disks\n--force\n--help\n--jobs\n--json\n--no-cache\n--no-sync\n"
       "--out\n--quiet\n--verbose\n-f\n-h\n-j\n-o\n-q\n-v\n"},
      {{"vok", "apply", "-o", "r"}, "r.vok\n"},
      {{"vok", "apply", "r.vok", "d"}, "d1.dsk\n"},
      {{"vok", "help", ""}, "apply\ncheck\nhelp\nmake\n"},
      {{"vok", "make", "--"},
       "--compress\n--force\n--help\n--jobs\n--json\n--no-digests\n--objective\n--out\n--quiet\n"
       "--stats\n"},
      {{"vok", "make", "--objective", ""}, "packed\nraw\n"},
      {{"vok", "make", "--compress", ""}, "gzip\nnone\nxz\nzstd\n"},
      {{"vok", "make", "--compress", "xz", "d"}, "d1.dsk\n"},
      {{"vok", "make", "--objective", "raw", "d"}, "d1.dsk\n"},
      {{"vok", "check", "--"},
       "--disks\n--help\n--image\n--jobs\n--json\n--no-cache\n--quiet\n--werror\n"},
      {{"vok", "check", "--image", "r"}, "r.vok\n"},
      // A folder or a file after --disks, which is no positional argument.
      {{"vok", "check", "--disks", "d"}, "d1.dsk\n"},
      {{"vok", "apply", "--disks", "r.vok", "r.vok", "d1.dsk", "d1.dsk", "d1.dsk", "d1.dsk",
        "d1.dsk", "d1.dsk", "d1.dsk", "d"},
       "d1.dsk\n"},
      {{"vok", "make", "-j", ""}, ""},
      {{"vok", "make", "--", "-"}, "-weird.dsk\n"},
      {{"vok", "check", "r.vok", "d"}, "d1.dsk\n"},
      {{"vok", "frobnicate", ""}, ""},
  };
  for (const bool with_helpers : {true, false}) {
    for (const CompletionRow& row : rows) {
      // The function has to be named here, since the default argument would run the one for
      // apply-vok.
      const ChildResult result = complete(dir.path(), row.words, with_helpers, vok_completion);
      SCOPED_TRACE(::testing::PrintToString(row.words) +
                   (with_helpers ? " with bash-completion" : " with plain compgen"));
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(result.err, "");
      // Option lists are compared whole, so an option added to the completion must also be added
      // to the rows, in byte order.
      EXPECT_EQ(result.out, row.offered);
    }
  }
}

}  // namespace
}  // namespace vok::testing_support
