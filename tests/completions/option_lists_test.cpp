// The option lists kept by hand beside the programs' own tables (the bash and zsh completions
// and the manual pages) checked against the help that the tables print: an option added,
// renamed or removed in one place and not the others fails here.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "e2e/run_tool.h"

namespace vok::testing_support {
namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const fs::path completions = APPLY_VOK_COMPLETIONS;
const fs::path docs = completions.parent_path() / "doc";

// Every option name ("-o", "--out") that `text` holds as a word of its own: one or two
// hyphens and a letter, after the start or a space, a comma, a quote or an opening bracket.
std::set<std::string> option_names(const std::string& text) {
  const auto is_name_char = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-';
  };
  std::set<std::string> names;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '-' ||
        (at > 0 && std::string_view(" \t\n,{'([*").find(text[at - 1]) == std::string_view::npos)) {
      continue;
    }
    std::size_t end = at + (at + 1 < text.size() && text[at + 1] == '-' ? 2 : 1);
    if (end >= text.size() || std::isalpha(static_cast<unsigned char>(text[end])) == 0) continue;
    while (end < text.size() && is_name_char(text[end])) ++end;
    names.insert(text.substr(at, end - at));
    at = end;
  }
  return names;
}

// The options a help lists: the names at the start of each line of its "Options:" part.
std::set<std::string> help_options(const std::string& help) {
  std::set<std::string> names;
  bool in_options = false;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Options:")) in_options = true;
    if (!in_options || !line.starts_with("  -")) continue;
    const std::string head = line.substr(0, line.find("  ", 2));
    for (const std::string& name : option_names(head)) names.insert(name);
  }
  return names;
}

// `text` from the line that starts with `from` up to the next line that starts with `to`.
std::string between(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t start = text.find("\n" + from);
  if (start == std::string::npos) return "";
  const std::size_t end = text.find("\n" + to, start + 1 + from.size());
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A zsh completion's text without the flags of _arguments itself.
std::string without_arguments_flags(std::string text) {
  for (std::size_t at = 0; (at = text.find("_arguments -s -S", at)) != std::string::npos;) {
    text.erase(at, 16);
  }
  return text;
}

// A manual page's text with its escaped hyphens plain.
std::string unescaped(std::string text) {
  for (std::size_t at = 0; (at = text.find("\\-", at)) != std::string::npos;) text.erase(at, 1);
  return text;
}

void expect_lists(const std::set<std::string>& told, const std::set<std::string>& listed,
                  const std::string& where) {
  for (const std::string& name : told) {
    EXPECT_TRUE(listed.contains(name)) << where << " lacks " << name;
  }
  for (const std::string& name : listed) {
    EXPECT_TRUE(told.contains(name)) << where << " lists " << name << ", which the help does not";
  }
}

TEST(OptionLists, VoksCompletionsAndManualFollowItsTables) {
  const std::string bash = file_text(completions / "vok.bash");
  const std::string zsh = file_text(completions / "_vok");
  const std::string manual = unescaped(file_text(docs / "vok.1.in"));
  for (const std::string command : {"make", "apply", "check"}) {
    SCOPED_TRACE("vok " + command);
    const RunResult help = run_vok({"help", command}, fs::temp_directory_path());
    ASSERT_EQ(help.status, 0);
    const std::set<std::string> told = help_options(help.out);
    ASSERT_FALSE(told.empty()) << help.out;
    const std::string bash_case = between(bash, "    " + command + ")", "      ;;");
    const std::size_t quote = bash_case.find("options='");
    ASSERT_NE(quote, std::string::npos) << "no options in vok.bash for " << command;
    const std::size_t start = quote + 9;
    expect_lists(told, option_names(bash_case.substr(start, bash_case.find('\'', start) - start)),
                 "vok.bash");
    expect_lists(
        told, option_names(without_arguments_flags(between(zsh, "  " + command + ")", "    ;;"))),
        "_vok");
    std::string upper = command;
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    const std::set<std::string> described =
        option_names(between(manual, ".SH \"VOK " + upper + "\"", ".SH"));
    for (const std::string& name : told) {
      if (name == "-h" || name == "--help") continue;  // said once, for every command
      EXPECT_TRUE(described.contains(name)) << "vok(1) does not describe " << name;
    }
  }
}

TEST(OptionLists, ApplyVoksCompletionsAndManualFollowItsDeclaration) {
  const RunResult help = run_tool({"--help"}, fs::temp_directory_path());
  ASSERT_EQ(help.status, 0);
  std::set<std::string> told;
  const std::size_t options = help.out.find("Options:");
  ASSERT_NE(options, std::string::npos) << help.out;
  for (const std::string& name : option_names(help.out.substr(options))) told.insert(name);
  ASSERT_FALSE(told.empty()) << help.out;
  const std::string zsh = file_text(completions / "_apply-vok");
  expect_lists(told, option_names(without_arguments_flags(zsh.substr(zsh.find("_arguments")))),
               "_apply-vok");
  const std::string bash = between(file_text(completions / "vok.bash"), "_apply_vok() {", "}");
  for (const std::string& name : told) {
    EXPECT_NE(bash.find(name), std::string::npos) << "vok.bash's _apply_vok lacks " << name;
  }
  const std::string manual = unescaped(file_text(docs / "apply-vok.1.in"));
  const std::set<std::string> described = option_names(between(manual, ".SH OPTIONS", ".SH"));
  expect_lists(told, described, "apply-vok(1)");
}

}  // namespace
}  // namespace vok::testing_support
