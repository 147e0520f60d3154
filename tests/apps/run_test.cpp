// varlen run as a user runs it: a real process in a folder of its own, the
// fixtures copied in and named relative to it, the outputs compared whole.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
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
  // With closedOutput standard output is a pipe whose reader has gone.
  Result Varlen(const std::vector<std::string>& args, const std::string& input = "", bool closedOutput = false,
                const std::string& program = VARLEN_CLI) {
    const std::string in = Write(".stdin", input), out = Path(".stdout"), err = Path(".stderr");
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir_.c_str()) != 0) ::_exit(126);
      if (!std::freopen(in.c_str(), "rb", stdin) || !std::freopen(out.c_str(), "wb", stdout) ||
          !std::freopen(err.c_str(), "wb", stderr))
        ::_exit(126);
      if (closedOutput) {
        int p[2];
        if (::pipe(p) != 0 || ::dup2(p[1], 1) < 0) ::_exit(126);
        ::close(p[0]);
        ::signal(SIGPIPE, SIG_DFL);
      }
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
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
       {"run", "orders.txt", "--data", "late.csv", "--set", "TITLE=x", "--option", "prDoubleParse", "--option", "prAutoSum"}, 1,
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
  Result r = Varlen(Report({"--data", "orders.csv"}, {"--progress", "--set", "TITLE=x", "--option", "prDoubleParse", "--option", "prAutoSum"}));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(std::regex_match(r.err, std::regex("12 records, 3 pages, [0-9]+ records/s\n"))) << r.err;
  r = Varlen(Report({"--data", "orders.csv"}, {"--quiet", "--set", "TITLE=x", "--option", "prDoubleParse", "--option", "prAutoSum"}));
  EXPECT_EQ(r.err, "");
}

TEST_F(RunVerbTest, HelpExplainsEveryOption) {
  const Result r = Varlen({"run", "--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* option :
       {"FORMAT_FILE", "--name", "--format2", "--format3", "--data", "--query", "--table", "--group", "--out",
        "--page-size", "--first-page-size", "--page-height", "--option", "--no-option", "--multilevel", "--set",
        "--language", "--border", "--raw-values", "--trim-lines", "--no-page-breaks", "--stdout", "--progress",
        "--quiet", "prDoubleParse", "&PAGES", "&RECORDS", "Exit status"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  const Result top = Varlen({"--help"});
  EXPECT_NE(top.out.find("run"), std::string::npos);
  EXPECT_NE(top.out.find("fields"), std::string::npos);
}

// --- The output's kind, PDF from a run

TEST_F(RunVerbTest, OutputKindFromTheOutName) {
  Write("page.htm", "^^P\n@00\n<P>Total <\xC2\xBFN>???</P>\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> files;  // written
    std::string err;                 // a regular expression for standard error
  };
  const std::vector<Case> cases = {
      {{"run", "page.htm", "--out", "r.html"}, 0, {"r.html"}, ""},
      {{"run", "page.htm", "--out", "r.HTM"}, 0, {"r.HTM"}, ""},
      {{"run", "page.htm", "--out", "r.rtf"}, 2, {}, "varlen: --out: \"r.rtf\" names an RTF file, but the template "
                                                  "page.htm makes an HTML report: .*\n.*\n"},
      {{"run", "page.htm", "--out", "r.txt"}, 2, {}, "varlen: --out: .*names a text file.*\n.*\n"},
      {{"run", "page.htm", "--out", "r.html", "--multilevel"}, 2, {}, "varlen: --out: with --multilevel .*\n.*\n"},
      {{"run", "page.htm", "--out", "r.2024"}, 0, {"r.htm"}, ""},  // an unknown extension is replaced, as before
      {{"run", "page.htm", "--out", "page"}, 2, {}, "varlen: --out: the report would overwrite its template page.htm.*\n.*\n"},
#ifdef VARLEN_HAVE_VIEWERS
      {{"run", "page.htm", "--out", "r.pdf"}, 0, {"r.pdf"}, ""},
      {{"run", "page.htm", "--out", "r", "--pdf"}, 0, {"r.htm", "r.pdf"}, ""},
      {{"run", "page.htm", "--out", "r.pdf", "--stdout"}, 0, {}, ""},  // --stdout wins, as always
      {{"run", "page.htm", "--pdf", "--stdout"}, 2, {}, "varlen: --pdf: writes a PDF file; not with --stdout\n.*\n"},
#else
      {{"run", "page.htm", "--out", "r.pdf"}, 2, {}, "varlen: --out: this varlen is built without the viewers.*\n.*\n"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().rfind("r.", 0) == 0) fs::remove(e.path());
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--set", "N=7"});
    const Result r = Varlen(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err))) << r.err;
    std::vector<std::string> written;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().rfind("r.", 0) == 0) written.push_back(e.path().filename().string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, c.files);
    for (const auto& f : written) {
      const std::string bytes = ReadFile(Path(f));
      if (f.ends_with(".pdf")) {
        EXPECT_EQ(bytes.substr(0, 5), "%PDF-");
      } else {
        EXPECT_NE(bytes.find("<P>Total   7</P>"), std::string::npos) << bytes;
      }
    }
  }
}

// --- CSV delimiters

TEST_F(RunVerbTest, DelimiterAndTheHintWhenTheHeaderIsNotSplit) {
  // The separators outside quotes replaced.
  auto separated = [](std::string csv, char by) {
    bool quoted = false;
    for (char& c : csv) {
      if (c == '"') quoted = !quoted;
      if (c == ',' && !quoted) c = by;
    }
    return csv;
  };
  const std::string semi = separated(ReadFile(Path("orders.csv")), ';');
  const std::string tabs = separated(ReadFile(Path("orders.csv")), '\t');
  Write("semi.csv", semi);
  Write("tabs.csv", tabs);
  for (const auto& [file, delimiter] : {std::pair{"semi.csv", ";"}, {"tabs.csv", "\\t"}, {"tabs.csv", "tab"}}) {
    SCOPED_TRACE(delimiter);
    const Result r = Varlen(Report({"--data", file, "--delimiter", delimiter}, Paged()));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(Path("PRX.txt")), Expected("orders.txt"));
  }
  // Without --delimiter the header is one column and a quoted ';' in a
  // value is a fault: the hint comes first and explains it.
  Result r = Varlen({"run", "orders.txt", "--data", "semi.csv", "--set", "TITLE=x", "--option", "prDoubleParse", "--option", "prAutoSum"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            "varlen: warning: the header has no ','; semicolon-separated? use --delimiter ';'");
  r = Varlen({"run", "orders.txt", "--data", "tabs.csv", "--strict", "--set", "TITLE=x", "--option", "prDoubleParse", "--option", "prAutoSum"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            "varlen: the header has no ','; tab-separated? use --delimiter '\\t' (--strict)");
  for (const char* bad : {";;", "\""}) {
    r = Varlen({"run", "orders.txt", "--data", "semi.csv", "--delimiter", bad});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("--delimiter: expected one character"), std::string::npos) << r.err;
  }
  r = Varlen({"run", "orders.txt", "--data", "orders.db", "--table", "orders", "--delimiter", ";"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--delimiter: only for CSV data"), std::string::npos) << r.err;
}

// --- Warnings for reports that come out wrong, and --strict

TEST_F(RunVerbTest, WarningsForSilentWrongReportsAndStrict) {
  // Ben's group comes back after Ann's has closed.
  Write("unsorted.csv",
        "order_no,region,customer,product,qty,price\n1,North,Ann,Pen,2,1.50\n2,North,Ben,Ink,1,7.25\n"
        "3,North,Ann,Pad,1,3.00\n4,South,Ann,Pen,1,1.50\n");
  const std::string missing = "varlen: warning: the template's field TITLE has no column in the data \\(columns: "
                              "order_no, region, customer, product, qty, price\\), no --set and no \\[DEFAULT\\] "
                              "value: it stays empty\n";
  const std::string pages =
      "varlen: warning: the template uses &PAGES, which only the second parse fills: add --option prDoubleParse\n"
      "varlen: warning: the template uses &RECORDS, which only the second parse fills: add --option prDoubleParse\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;  // a regular expression
  };
  const std::vector<Case> cases = {
      {"nothing to say", Report({"--data", "orders.csv"}, Paged()), 0, ""},
      {"a field without a column", Report({"--data", "orders.csv"}, {"--option", "prDoubleParse"}), 0, missing},
      {"a [DEFAULT] value fills it", Report({"--data", "orders.csv"}, {"--option", "prDoubleParse"}), 0, ""},
      {"&PAGES without the second parse", Report({"--data", "orders.csv"}, {"--set", "TITLE=x"}), 0, pages},
      {"strict", Report({"--data", "orders.csv"}, {"--set", "TITLE=x", "--strict"}), 1,
       "varlen: the template uses &PAGES, .* \\(--strict\\)\nvarlen: the template uses &RECORDS, .*\\(--strict\\)\n"},
      // The command line feeds sums only through prAutoSum: without it every total is 0.
      {"sums without prAutoSum",
       {"run", "orders.txt", "--data", "orders.csv", "--group", "1=customer", "--group", "2=REGION", "--option",
        "prDoubleParse", "--set", "TITLE=x"},
       0, "varlen: warning: the template's sums \\(C_QTY, C_AMOUNT, R_QTY, R_AMOUNT, T_AMOUNT\\) stay 0 without "
          "prAutoSum: add --option prAutoSum\n"},
      {"not sorted by a group key", Report({"--data", "unsorted.csv"}, Paged()), 0,
       "varlen: warning: the data is not sorted by --group 1=customer: \"Ann\" comes back at record 3 after its "
       "group was closed; sort it, or add --sort\n"},
      {"not sorted, strict", Report({"--data", "unsorted.csv"}, {"--option", "prDoubleParse", "--set", "TITLE=x",
                                                                "--strict"}),
       1, "varlen: the data is not sorted by --group 1=customer: .* \\(--strict\\)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "a [DEFAULT] value fills it") {
      ::setenv("VARLEN_INI", Write("VARLEN.INI", "[DEFAULT]\nTitle=From the ini\n").c_str(), 1);
    }
    const Result r = Varlen(c.args);
    ::unsetenv("VARLEN_INI");
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err))) << r.err;
  }
}

// A customer group is a customer under one region: its key coming back
// with its region is the region's finding, not said again for the
// customers; inside one region group a customer coming back is.
TEST_F(RunVerbTest, GroupOrderIsCheckedUnderTheOuterGroups) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> rows;  // region, customer
    std::string err;
  };
  const std::string region = "varlen: warning: the data is not sorted by --group 2=REGION: ";
  const std::string customer = "varlen: warning: the data is not sorted by --group 1=customer: ";
  const std::vector<Case> cases = {
      {"sorted; a customer in two regions", {{"North", "Ann"}, {"South", "Ann"}, {"South", "Ben"}}, ""},
      {"a region comes back with its customer",
       {{"North", "Ann"}, {"South", "Ben"}, {"North", "Ann"}},
       region + "\"North\" comes back at record 3 after its group was closed; sort it, or add --sort\n"},
      {"a customer comes back in the region's new group",
       {{"North", "Ann"}, {"South", "Ben"}, {"North", "Ann"}, {"North", "Cid"}, {"North", "Ann"}},
       region + "\"North\" comes back at record 3 after its group was closed; sort it, or add --sort\n" + customer +
           "\"Ann\" comes back at record 5 after its group was closed; sort it, or add --sort\n"},
      {"after the region's finding its groups are not told again",
       {{"North", "Ann"}, {"South", "Ben"}, {"North", "Cid"}, {"South", "Ben"}},
       region + "\"North\" comes back at record 3 after its group was closed; sort it, or add --sort\n"},
      {"each level is told once",
       {{"N", "a"}, {"N", "b"}, {"N", "a"}, {"N", "b"}, {"S", "x"}, {"N", "c"}, {"S", "y"}},
       customer + "\"a\" comes back at record 3 after its group was closed; sort it, or add --sort\n" + region +
           "\"N\" comes back at record 6 after its group was closed; sort it, or add --sort\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string csv = "order_no,region,customer,product,qty,price\n";
    int n = 0;
    for (const auto& [r, cu] : c.rows) csv += std::to_string(++n) + "," + r + "," + cu + ",Pen,1,1.50\n";
    Write("groups.csv", csv);
    const Result r = Varlen(Report({"--data", "groups.csv"}, Paged()));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
  }
}

// --- Messages

TEST_F(RunVerbTest, MessagesInTheCommandLinesOwnStyle) {
  fs::create_directory(Path("locked"));
  ::chmod(Path("locked").c_str(), 0500);
  const bool root = ::geteuid() == 0;  // root writes anywhere
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  std::vector<Case> cases = {
      {{"run", "orders.txt", "--set", "TITLE=x", "--option", "prDoubleParse", "--option", "prAutoSum", "--out", "nodir/r"},
       "varlen: File Open Error " + fs::canonical(dir_).string() + "/nodir/r.txt: No such file or directory\n"},
      {{"run", "orders.txt", "--set", "TITLE=x", "--option", "prDoubleParse", "--option", "prAutoSum", "--language", "de", "--out", "nodir/r"},
       "varlen: Fehler beim .*: No such file or directory\n"},
  };
  if (!root)
    cases.push_back({{"run", "orders.txt", "--set", "TITLE=x", "--option", "prDoubleParse", "--option", "prAutoSum", "--out", "locked/r"},
                     "varlen: File Open Error .*/locked/r.txt: Permission denied\n"});
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Result r = Varlen(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err))) << r.err;
    EXPECT_EQ(r.err.find('['), std::string::npos) << "no button list";
  }
  ::chmod(Path("locked").c_str(), 0700);

  // A reader that has gone: quietly, status 1 (not killed by SIGPIPE).
  std::string many = "order_no,region,customer,product,qty,price\n";
  for (int i = 1; i <= 5000; ++i) many += std::to_string(i) + ",North,Ann,Pen,2,1.50\n";
  Write("many.csv", many);
  const Result r = Varlen(Report({"--data", "many.csv"}, {"--stdout", "--set", "TITLE=x", "--option", "prDoubleParse", "--option", "prAutoSum"}),
                          "", /*closedOutput=*/true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
}

#ifdef VARLEN_HAVE_MAIL
// A mail failure says what the transfer met, on a line of its own.
TEST_F(RunVerbTest, MailFailureNamesTheCause) {
  // A loopback port that nothing listens on.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size), 0);
  ::close(fd);
  Write("r.htm", "<P>x</P>\n");
  const Result r = Varlen({"mail", "r.htm", "--server", "smtp://127.0.0.1:" + std::to_string(ntohs(a.sin_port)),
                           "--from", "a@example.org", "--to", "b@example.org"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(std::regex_match(r.err, std::regex("varlen: MAPI: Network Failure. ErrorCode = 23\n"
                                                 "Failed to connect to 127.0.0.1 port [0-9]+.*\n")))
      << r.err;
}
#endif

// --- Relative template names: the current directory, then beside the program

TEST_F(RunVerbTest, RelativeTemplateNames) {
  fs::create_directory(Path("bin"));
  fs::copy_file(VARLEN_CLI, Path("bin/varlen"));
  fs::permissions(Path("bin/varlen"), fs::perms::owner_all);
  std::ofstream(Path("bin/beside.txt"), std::ios::binary) << "^^B\n@00\nbeside the program\n";
  const std::string program = Path("bin/varlen");
  Result r = Varlen({"run", "beside.txt", "--stdout"}, "", false, program);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "beside the program\r\n");
  Write("beside.txt", "^^B\n@00\nin the current directory\n");
  r = Varlen({"run", "beside.txt", "--stdout"}, "", false, program);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "in the current directory\r\n");
  r = Varlen({"run", "nowhere.txt", "--stdout"}, "", false, program);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "varlen: cannot read the template nowhere.txt: No such file or directory (nor " +
                       Path("bin/nowhere.txt") + ")\n");
}

// --- Consistent options and help

TEST_F(RunVerbTest, LanguagesAndCharsetsByNameOrNumber) {
  Write("missing.txt", "^^M\n@00\n<\xC2\xBF" "A>??\n");
  std::string german;
  for (const char* language : {"de", "DE", "german", "1"}) {
    const Result r = Varlen({"run", "missing.txt", "--language", language, "--out", "nodir/r"});
    EXPECT_EQ(r.status, 1) << language;
    if (german.empty()) german = r.err;
    EXPECT_EQ(r.err, german) << language;
  }
  EXPECT_EQ(german.rfind("varlen: Fehler", 0), 0u) << german;
  for (const char* bad : {"xx", "7", "-1"}) {
    const Result r = Varlen({"run", "missing.txt", "--language", bad});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("unknown language \"" + std::string(bad) + "\""), std::string::npos) << r.err;
  }
#ifdef VARLEN_HAVE_VIEWERS
  Write("r.htm", "<P>Vilnius \xC5\xBEiema</P>\n");
  for (const char* charset : {"utf-8", "windows-1257", "CP1251", "baltic", "186", "0"}) {
    const Result r = Varlen({"pdf", "r.htm", "--out", "r.pdf", "--charset", charset});
    EXPECT_EQ(r.status, 0) << charset << r.err;
  }
  for (const char* bad : {"windows-9999", "klingon", "256"}) {
    const Result r = Varlen({"pdf", "r.htm", "--out", "r.pdf", "--charset", bad});
    EXPECT_EQ(r.status, 2) << bad;
  }
  const Result view = Varlen({"view", "r.htm", "--language", "lithuanian", "--screenshot", "v.png"});
  EXPECT_EQ(view.status, 0) << view.err;
#endif
}

TEST_F(RunVerbTest, HelpVerbAndWrapping) {
  const Result top = Varlen({"help"});
  EXPECT_EQ(top.status, 0);
  EXPECT_EQ(top.out, Varlen({"--help"}).out);
  for (const char* verb : {"run", "fields", "print-txt", "help"}) {
    SCOPED_TRACE(verb);
    const Result r = Varlen({"help", verb});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Varlen({verb, "--help"}).out);
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 80u) << line;
      // A wrapped line never starts or ends inside a name.
      EXPECT_FALSE(std::regex_search(line, std::regex("[A-Za-z]-$|^ +[a-z]+[A-Z][a-z]*,?$"))) << line;
    }
  }
  const Result run = Varlen({"help", "run"});
  for (const char* name : {"prSetupBeforePrint", "prDoubleParse", "--delimiter", "--strict", "--pdf"})
    EXPECT_NE(run.out.find(name), std::string::npos) << name;
  const Result bad = Varlen({"help", "rnu"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err.substr(0, bad.err.find('\n')).rfind("varlen: VERB: no verb \"rnu\" (verbs: run, fields, print-txt", 0),
            0u)
      << bad.err;
}

}  // namespace
