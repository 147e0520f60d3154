// The documentation is executed: every example of README.md and
// docs/templates.md that shows a `varlen run` command followed by its
// output is run on the files the page gives, and the output compared.
//
// How a page is read: a line ending in "`NAME`:" (NAME with an extension)
// just before a fenced block (blank lines between) gives the file NAME; a ```sh block with a
// `varlen run` command, followed (prose between, no heading) by a ```text
// block, is an example: with --stdout its standard output, else the file
// --out names, must be that text. In the shown text "..." stands for any
// lines, "(form feed)" for a line that is a form feed; trailing blanks,
// which a page cannot show, and carriage returns are not compared, and a
// date such as 2027-01-03 stands for any.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "CliFolder.h"

namespace varlen::testing {
namespace {

namespace fs = std::filesystem;

struct Block {
  std::string lang, text;
  std::string file;         // the name the line before gives it
  bool afterHeading = false;  // a heading stands between it and the block before
};

std::vector<Block> Blocks(const std::string& page) {
  std::vector<Block> blocks;
  std::vector<std::string> lines;
  for (size_t at = 0; at < page.size();) {
    const size_t end = std::min(page.find('\n', at), page.size());
    lines.push_back(page.substr(at, end - at));
    at = end + 1;
  }
  bool heading = false;
  static const std::regex named(".*`([A-Za-z0-9_.-]+\\.[a-z]+)`:$");
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("#", 0) == 0) heading = true;
    if (lines[i].rfind("```", 0) != 0) continue;
    Block b;
    b.lang = lines[i].substr(3);
    std::smatch m;
    size_t before = i;
    while (before > 0 && lines[before - 1].empty()) --before;
    if (before > 0 && std::regex_match(lines[before - 1], m, named)) b.file = m[1];
    for (++i; i < lines.size() && lines[i].rfind("```", 0) != 0; ++i) b.text += lines[i] + "\n";
    b.afterHeading = heading;
    heading = false;
    blocks.push_back(std::move(b));
  }
  return blocks;
}

// A command line split as the shell would split these (quotes, "\" at line ends).
std::vector<std::string> Words(const std::string& command) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == '\\' && i + 1 < command.size() && command[i + 1] == '\n') {
      ++i;
    } else if (c == '\'' || c == '"') {
      const size_t close = command.find(c, i + 1);
      word += command.substr(i + 1, close - i - 1);
      inWord = true;
      i = close;
    } else if (c == ' ' || c == '\n') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// The commands of a sh block, each with its continuation lines.
std::vector<std::vector<std::string>> Commands(const std::string& text) {
  std::vector<std::vector<std::string>> commands;
  std::string current;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    current += line + "\n";
    if (!line.empty() && line.back() == '\\') continue;
    const std::string command = current.substr(0, current.find(" #"));
    current.clear();
    std::vector<std::string> words = Words(command);
    if (words.size() > 1 && fs::path(words[0]).filename() == "varlen" && words[1] == "run") commands.push_back(words);
  }
  return commands;
}

// What a page's text stands for, line by line, as the comparison sees it.
std::vector<std::string> Comparable(const std::string& text) {
  static const std::regex date("[0-9]{4}-[0-9]{2}-[0-9]{2}");
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    at = end + 1;
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    if (line == "\f" || line == "(form feed)") line = "(form feed)";
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(std::regex_replace(line, date, "YYYY-MM-DD"));
  }
  return lines;
}

// Whether Actual is Shown, where a shown "..." takes any number of lines.
bool Matches(const std::vector<std::string>& shown, size_t s, const std::vector<std::string>& actual, size_t a) {
  if (s == shown.size()) return a == actual.size();
  if (shown[s] == "...") {
    for (size_t k = a; k <= actual.size(); ++k)
      if (Matches(shown, s + 1, actual, k)) return true;
    return false;
  }
  return a < actual.size() && shown[s] == actual[a] && Matches(shown, s + 1, actual, a + 1);
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// Runs the examples of a page in Folder; the number run.
int RunExamples(const std::string& page, CliFolder& folder) {
  const std::vector<Block> blocks = Blocks(varlen::testing::ReadWholeFile(page));
  int examples = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    if (!b.file.empty()) folder.Write(b.file, b.text);
    if (b.lang != "sh" || i + 1 == blocks.size() || blocks[i + 1].lang != "text" || blocks[i + 1].afterHeading)
      continue;
    const auto commands = Commands(b.text);
    if (commands.empty()) continue;
    std::vector<std::string> args(commands.back().begin() + 1, commands.back().end());
    std::string out;
    for (size_t k = 0; k < args.size(); ++k)
      if (args[k] == "--out" && k + 1 < args.size()) out = args[k + 1];
    const bool toStdout = std::find(args.begin(), args.end(), "--stdout") != args.end();
    std::string shownCommand;
    for (const auto& w : commands.back()) shownCommand += w + " ";
    SCOPED_TRACE(page + ": " + shownCommand);
    for (size_t c = 0; c + 1 < commands.size(); ++c)
      folder.Run(VARLEN_CLI, std::vector<std::string>(commands[c].begin() + 1, commands[c].end()));
    const CliRun r = folder.Run(VARLEN_CLI, args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string actual = r.out;
    if (!toStdout) {
      const std::string tmpl = args.at(1);
      actual = ReadWholeFile(folder.Path(out + tmpl.substr(tmpl.find_last_of('.'))));
    }
    const auto shown = Comparable(blocks[i + 1].text), got = Comparable(actual);
    EXPECT_TRUE(Matches(shown, 0, got, 0)) << "shown:\n" << Joined(shown) << "written:\n" << Joined(got);
    ++examples;
  }
  return examples;
}

class DocsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("LC_ALL", "C", 1);
    folder_.Write("VARLEN.INI", "");
    ::setenv("VARLEN_INI", folder_.Path("VARLEN.INI").c_str(), 1);
  }
  void TearDown() override { ::unsetenv("LC_ALL"); }
  CliFolder folder_{"docs"};
};

TEST_F(DocsTest, TemplateLanguageExamples) {
  EXPECT_GE(RunExamples(std::string(VARLEN_SOURCE_DIR) + "/docs/templates.md", folder_), 8);
}

// The README's sample report, on the sample database and templates.
TEST_F(DocsTest, ReadmeExamples) {
  fs::copy(std::string(VARLEN_SOURCE_DIR) + "/examples", folder_.Path("examples"), fs::copy_options::recursive);
  fs::create_directory(folder_.Path("out"));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(folder_.Path("out/sample.db").c_str(), &db), SQLITE_OK);
  const std::string sql = ReadWholeFile(std::string(VARLEN_SOURCE_DIR) + "/examples/sample.sql");
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  EXPECT_GE(RunExamples(std::string(VARLEN_SOURCE_DIR) + "/README.md", folder_), 1);
}

}  // namespace
}  // namespace varlen::testing
