// varlen run as a user runs it: a real process in a folder of its own, the
// fixtures copied in and named relative to it, the outputs compared whole.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kData = std::string(VARLEN_SOURCE_DIR) + "/tests/apps/data";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "missing " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Expected(const std::string& name) { return ReadFile(kData + "/expected/" + name); }

struct Result {
  int status = -1;
  std::string out, err;
};

class RunVerbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/varlen-cli-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    for (const char* f : {"orders.txt", "orders.csv"}) fs::copy_file(kData + "/" + f, Path(f));
    // The same rows in a database, kept in order number order.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Path("orders.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, ReadFile(kData + "/orders.sql").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Path(name);
  }

  // Runs varlen in the test's folder with Input on standard input.
  Result Varlen(const std::vector<std::string>& args, const std::string& input = "") {
    const std::string in = Write(".stdin", input), out = Path(".stdout"), err = Path(".stderr");
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir_.c_str()) != 0) ::_exit(126);
      if (!std::freopen(in.c_str(), "rb", stdin) || !std::freopen(out.c_str(), "wb", stdout) ||
          !std::freopen(err.c_str(), "wb", stderr))
        ::_exit(126);
      std::vector<char*> argv{const_cast<char*>(VARLEN_CLI)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(VARLEN_CLI, argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Result r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    return r;
  }

  // The arguments of the fixture report, after "run TEMPLATE".
  static std::vector<std::string> Report(std::vector<std::string> data, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"run", "orders.txt"};
    args.insert(args.end(), data.begin(), data.end());
    for (const char* a : {"--group", "1=customer", "--group", "2=REGION", "--option", "prAutoSum", "--page-size", "12"})
      args.push_back(a);
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  static std::vector<std::string> Paged() { return {"--option", "doubleparse", "--set", "TITLE=Spring 2024"}; }

  std::string dir_;
};

// CSV from a file and from standard input, and SQLite through a query,
// write the same report: groups, sums, pages with "page N of M", the
// record count, the footer with the page's last order.
TEST_F(RunVerbTest, EverySourceWritesTheSameReport) {
  fs::create_directory(Path("out"));
  const std::vector<std::vector<std::string>> sources = {
      {"--data", "orders.csv"},
      {"--data", "-"},
      {"--data", "orders.db", "--query", "SELECT * FROM orders ORDER BY region, customer, order_no"},
  };
  for (const auto& source : sources) {
    SCOPED_TRACE(source[1]);
    fs::remove(Path("out/report.txt"));
    const Result r = Varlen(Report(source, {"--option", "doubleparse", "--set", "TITLE=Spring 2024", "--out",
                                            "out/report"}),
                            source[1] == "-" ? ReadFile(Path("orders.csv")) : "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(Path("out/report.txt")), Expected("orders.txt"));
  }
}

TEST_F(RunVerbTest, StandardOutputInsteadOfFiles) {
  // With the second parse the report is made aside and then copied out.
  Result r = Varlen(Report({"--data", "orders.csv"}, {"--stdout", "--option", "prDoubleParse", "--set",
                                                       "title=Spring 2024"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Expected("orders.txt"));
  r = Varlen(Report({"--data", "orders.csv"}, {"--stdout"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Expected("multilevel.txt"));  // the main file of the same report
  EXPECT_FALSE(fs::exists(Path("PRX.txt")));
}

TEST_F(RunVerbTest, MultiLevelFiles) {
  const Result r = Varlen(Report({"--data", "orders.csv"}, {"--multilevel", "--out", "ml"}));
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* f : {"multilevel.txt", "multilevel.t04", "multilevel.t05"}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(ReadFile(Path("ml" + std::string(f).substr(10))), Expected(f));
  }
  EXPECT_FALSE(fs::exists(Path("ml.t06")));
}

TEST_F(RunVerbTest, WithoutDataOnlyTheFixedParts) {
  const Result r = Varlen({"run", "orders.txt", "--set", "title=Empty", "--option", "prDoubleParse", "--quiet"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(Path("PRX.txt")), Expected("nodata.txt"));  // the default output name
}

TEST_F(RunVerbTest, LayoutOptions) {
  Write("line.txt", "^^L\r\n@00\r\n[<\xC2\xBF" "A>?????] [<\xC2\xBF" "B>????]\r\n");
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{}, "[   12] [ab  ]"},
      {{"--no-option", "prNumbersAlignRight"}, "[12   ] [ab  ]"},
      {{"--option", "TRIMFIELD"}, "[12] [ab]"},
      {{"--border", "1-3,7-9"}, "[  ] ["},
      {{"--border", "2-3,5-6,9-9"}, "  12["},
      {{"--no-option", "prNumbersAlignRight", "--border", "9-13", "--trim-lines"}, "[ab"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"run", "line.txt", "--set", "A=12", "--set", "b=ab", "--stdout"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Varlen(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.line + "\r\n") << ::testing::PrintToString(c.args);
  }
}

// Each fault gives a one-line message that names the problem and where it
// is, and the exit status 1 (the data or the run) or 2 (the command line).
TEST_F(RunVerbTest, FaultsGiveOneLineAndTheirStatus) {
  Write("open.csv", "order_no,region,customer,product,qty,price\n1,North,Ann,Pen,2,1.50\n2,North,\"Ann,Ink,1,7.25\n");
  Write("late.csv", "order_no,region,customer,product,qty,price\n" + [] {
    std::string rows;
    for (int i = 1; i <= 150; ++i) rows += std::to_string(i) + ",North,Ann,Pen,1,1\n";
    return rows;
  }() + "151,\"North\"x,Ann,Pen,1,1\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;  // a regular expression the first line of standard error matches
  };
  const std::string dir = fs::canonical(dir_).string();
  const std::vector<Case> cases = {
      {"missing data file", {"run", "orders.txt", "--data", "nope.csv"}, 1,
       "varlen: " + dir + "/nope.csv: cannot open: No such file or directory"},
      {"unterminated quote", {"run", "orders.txt", "--data", "open.csv"}, 1,
       "varlen: " + dir + "/open.csv:3:9: quoted field is not closed \\(it opens here\\)"},
      {"bad record during the run",
       {"run", "orders.txt", "--data", "late.csv", "--set", "TITLE=x", "--option", "prDoubleParse"}, 1,
       ".*" + dir + "/late.csv:152:12: unexpected character after the closing quote of a field.*"},
      {"SQL error", {"run", "orders.txt", "--data", "orders.db", "--query", "SELECT * FROM ordres"}, 1,
       "varlen: " + dir + "/orders.db: SQL error: no such table: ordres"},
      {"several tables", {"run", "orders.txt", "--data", "orders.db"}, 1,
       "varlen: " + dir + "/orders.db: the database holds several tables \\(orders, regions\\); .*"},
      {"group column that does not exist", {"run", "orders.txt", "--data", "orders.csv", "--group", "2=cutsomer"}, 1,
       "varlen: --group 2=cutsomer: " + dir + "/orders.csv: no field named \"cutsomer\""},
      {"missing template", {"run", "none.htm"}, 1,
       "varlen: cannot read the template none.htm: No such file or directory \\(nor .*/none.htm\\)"},
      {"unknown option name", {"run", "orders.txt", "--option", "prAutoSun"}, 2,
       "varlen: --option: unknown option name \"prAutoSun\" \\(known: prNumbersAlignRight, .*\\)"},
      {"set without =", {"run", "orders.txt", "--set", "TITLE"}, 2,
       "varlen: --set: expected NAME=VALUE, got \"TITLE\" \\(no \"=\"\\)"},
      {"group level out of range", {"run", "orders.txt", "--data", "orders.csv", "--group", "11=region"}, 2,
       "varlen: --group: \"11\" is not a number from 1 to 10"},
      {"group without data", {"run", "orders.txt", "--group", "1=region"}, 2, "varlen: --group: .*give --data"},
      {"query on CSV", {"run", "orders.txt", "--data", "orders.csv", "--table", "orders"}, 2,
       "varlen: --table: only for an SQLite database; .*"},
      {"bad border", {"run", "orders.txt", "--border", "5-2"}, 2, "varlen: --border: \"2\" is not a number from 5 to .*"},
      {"progress and quiet", {"run", "orders.txt", "--progress", "--quiet"}, 2, "varlen: --progress excludes --quiet"},
      {"no template", {"run"}, 2, "varlen: FORMAT_FILE is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Varlen(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::string first = r.err.substr(0, r.err.find('\n'));
    EXPECT_TRUE(std::regex_match(first, std::regex(c.message))) << first;
    if (c.status == 1) {
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // one line
    }
  }
}

TEST_F(RunVerbTest, ProgressLineOnRequestOnly) {
  Result r = Varlen(Report({"--data", "orders.csv"}, {"--progress", "--set", "TITLE=x", "--option", "prDoubleParse"}));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(std::regex_match(r.err, std::regex("12 records, 3 pages, [0-9]+ records/s\n"))) << r.err;
  r = Varlen(Report({"--data", "orders.csv"}, {"--quiet", "--set", "TITLE=x", "--option", "prDoubleParse"}));
  EXPECT_EQ(r.err, "");
}

TEST_F(RunVerbTest, HelpExplainsEveryOption) {
  const Result r = Varlen({"run", "--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* option :
       {"FORMAT_FILE", "--name", "--format2", "--format3", "--data", "--query", "--table", "--group", "--out",
        "--page-size", "--first-page-size", "--page-height", "--option", "--no-option", "--multilevel", "--set",
        "--language", "--border", "--trim-lines", "--no-page-breaks", "--stdout", "--progress", "--quiet",
        "prDoubleParse", "&PAGES", "&RECORDS", "Exit status"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  const Result top = Varlen({"--help"});
  EXPECT_NE(top.out.find("run"), std::string::npos);
  EXPECT_NE(top.out.find("fields"), std::string::npos);
}

}  // namespace
