// --sort: the CSV sort in runs merged from the temporary folder gives what
// a stable in-memory sort gives, on shuffled data with quoted fields and
// line breaks in them; databases sort in their query; varlen run reports
// in key order.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>

#include "CliFolder.h"
#include "SortData.h"
#include "varlen/platform/Exception.h"

namespace {

using varlen::testing::CliFolder;
using varlen::testing::ReadWholeFile;

// seq is the row's input position, so rows with equal region and customer can still be told apart
// and a sort that reorders ties shows up.
struct Row {
  std::string region, customer, note;
  int seq;
  static std::string Quoted(const std::string& v) {
    std::string q = "\"";
    // Doubles inner quotes as CSV requires: c"5,x is written as "c""5,x".
    for (char c : v) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
  }
  std::string Csv() const { return region + "," + Quoted(customer) + "," + std::to_string(seq) + "," + Quoted(note) + "\r\n"; }
};

std::vector<Row> Shuffled(int n) {
  // The fixed seed gives the same rows on every run.
  std::mt19937 random(7);
  std::vector<Row> rows;
  const char* regions[] = {"East", "West", "North", ""};
  for (int i = 0; i < n; ++i) {
    // At most 4 * 97 = 388 different keys for 30000 rows, so ties are plentiful. Every fifth note
    // holds a line break, so a record is not always one line.
    Row r{regions[random() % 4], "c\"" + std::to_string(random() % 97) + ",x", i % 5 ? "plain" : "two\nlines", i};
    rows.push_back(r);
  }
  return rows;
}

TEST(SortCsv, RunsMergedGiveTheStableInMemoryOrder) {
  CliFolder folder("sortcsv");
  const std::vector<Row> rows = Shuffled(30000);
  std::string csv = "Region,Customer,seq,note\r\n";
  for (const Row& r : rows) csv += r.Csv();
  folder.Write("in.csv", csv);
  std::vector<Row> expected = rows;
  // Keys compare as plain strings, so c"10,x comes before c"9,x and the empty region comes first;
  // ties stay in seq order.
  std::stable_sort(expected.begin(), expected.end(), [](const Row& a, const Row& b) {
    return std::tie(a.region, a.customer) < std::tie(b.region, b.customer);
  });
  std::string want = "Region,Customer,seq,note\r\n";
  for (const Row& r : expected) want += r.Csv();
  // The input is a little over 800 KiB: the first budget holds it in one run, the other two force
  // several runs and a merge.
  for (const size_t budget : {size_t(64) << 20, size_t(256) << 10, size_t(16) << 10}) {
    SCOPED_TRACE(budget);
    // The key names differ in case from the header's Region and Customer, so this also needs
    // column lookup to ignore case.
    const auto stats = varlen::cli::SortCsv(folder.Path("in.csv"), folder.Path("out.csv"), ',', {"region", "CUSTOMER"},
                                            budget, folder.Dir());
    EXPECT_EQ(stats.records, rows.size());
    if (budget < (1 << 20)) EXPECT_GT(stats.runs, 3u);
    else EXPECT_EQ(stats.runs, 1u);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both large strings.
    EXPECT_TRUE(ReadWholeFile(folder.Path("out.csv")) == want);
  }
  EXPECT_THROW(varlen::cli::SortCsv(folder.Path("in.csv"), folder.Path("out.csv"), ',', {"nope"}, 1 << 20, folder.Dir()),
               varlen::Exception);
}

class SortRun : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Write("s.csv", "region,customer,seq\nWest,Cid,1\nEast,Ann,2\nWest,Ben,3\nEast,Ann,4\nEast,Ben,5\nWest,Cid,6\n");
    // The literal is split before CUSTOMER because C is a hex digit and would otherwise be read as
    // part of the \xBF escape.
    folder_.Write("s.txt", "^^S\n@03\n<\xC2\xBFREGION>???? <\xC2\xBF" "CUSTOMER>??? <\xC2\xBFSEQ>?\n@04\n  = <\xC2\xBF"
                           "CUSTOMER>???\n@05\n == <\xC2\xBFREGION>????\n");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(folder_.Path("s.db").c_str(), &db), SQLITE_OK);
    // The table's name is my "sales"; SQL doubles the quotes inside a quoted identifier.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE \"my \"\"sales\"\"\"(Region TEXT, Customer TEXT, seq INT);"
                           "INSERT INTO \"my \"\"sales\"\"\" VALUES ('West','Cid',1),('East','Ann',2),('West','Ben',3),"
                           "('East','Ann',4),('East','Ben',5),('West','Cid',6);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  CliFolder folder_{"sortrun"};
};

TEST_F(SortRun, EverySourceGivesTheReportInKeyOrder) {
  // Ben occurs in both regions, so region must be the outer key; Ann 2 before 4 and Cid 1 before 6
  // show that ties keep input order.
  const std::string sorted =
      "East Ann 2\r\nEast Ann 4\r\n  = Ann\r\nEast Ben 5\r\n  = Ben\r\n == East\r\n"
      "West Ben 3\r\n  = Ben\r\nWest Cid 1\r\nWest Cid 6\r\n  = Cid\r\n == West\r\n";
  // A byte order mark left in place would become part of the first column name, region, which is a
  // sort key.
  folder_.Write("bom.csv", "\xEF\xBB\xBF" + ReadWholeFile(folder_.Path("s.csv")));
  const std::vector<std::vector<std::string>> sources = {
      {"--data", "s.csv"},
      {"--data", "bom.csv"},
      {"--data", "s.csv", "--sort-memory", "1"},
      {"--data", "s.db"},
      {"--data", "s.db", "--table", "my \"sales\""},
      {"--data", "s.db", "--query", "SELECT * FROM \"my \"\"sales\"\"\" WHERE seq > 0;"},
  };
  for (const auto& source : sources) {
    SCOPED_TRACE(source.back());
    // --sort names no columns: the order comes from the groups, with level 2 (region) outside
    // level 1 (customer).
    std::vector<std::string> args{"run", "s.txt", "--group", "1=customer", "--group", "2=region", "--sort", "--stdout"};
    args.insert(args.end(), source.begin(), source.end());
    const auto r = folder_.Run(VARLEN_CLI, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, sorted);
    EXPECT_EQ(r.err, "");
  }
  // Without it the warning says what to do.
  const auto r = folder_.Run(VARLEN_CLI, {"run", "s.txt", "--group", "1=customer", "--data", "s.csv", "--stdout"});
  EXPECT_NE(r.err.find("add --sort"), std::string::npos) << r.err;
  // Without a group there is no key to sort by, so the run is refused with status 2.
  const auto bad = folder_.Run(VARLEN_CLI, {"run", "s.txt", "--data", "s.csv", "--sort", "--stdout"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("give --group"), std::string::npos) << bad.err;
}

}  // namespace
