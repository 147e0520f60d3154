// varlen run --split-by as a user runs it: each key's report is byte for
// byte the report of a run over that key's records alone; jobs and shards
// change nothing but who makes which file; names stay in their folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "CliFolder.h"

namespace {

namespace fs = std::filesystem;

const std::string kData = std::string(VARLEN_SOURCE_DIR) + "/tests/apps/data";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "missing " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using Result = varlen::testing::CliRun;

class BurstTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.Dir().empty());
    fs::copy_file(kData + "/orders.txt", Path("orders.txt"));
  }
  std::string Path(const std::string& name) const { return folder_.Path(name); }
  void Write(const std::string& name, const std::string& bytes) const { folder_.Write(name, bytes); }
  Result Varlen(const std::vector<std::string>& args) const { return folder_.Run(VARLEN_CLI, args); }

  // The fixture report over Csv, with the burst's (or the single run's) options.
  static std::vector<std::string> Report(const std::string& csv, std::vector<std::string> more) {
    std::vector<std::string> args{"run",      "orders.txt", "--data",      csv,      "--group", "1=customer",
                                  "--group",  "2=region",   "--option",    "autosum", "--option", "doubleparse",
                                  "--page-size", "12",      "--set",       "TITLE=Burst & <co>", "--quiet"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // Every file under Folder (relative name -> bytes).
  std::map<std::string, std::string> Files(const std::string& folder) const {
    std::map<std::string, std::string> files;
    if (!fs::exists(Path(folder))) return files;
    for (const auto& e : fs::recursive_directory_iterator(Path(folder)))
      if (e.is_regular_file()) files[fs::relative(e.path(), Path(folder)).string()] = ReadFile(e.path().string());
    return files;
  }

  varlen::testing::CliFolder folder_{"burst"};
};

const char* const kHeader = "order_no,region,customer,product,qty,price\n";

// Customers with 1 to 30 orders (one to four pages each), names with
// markup characters, accents and a slash, two regions each.
std::map<std::string, std::string> MakeOrders(std::string& all) {
  const std::vector<std::string> customers = {"Ann",     "Bob",  "Zo\xC3\xAB & <Co>", "a/b", "..",
                                              "\xC3\x89mile", "Kim", "Lee",              "Max", "Ned"};
  std::map<std::string, std::string> perKey;
  all = kHeader;
  int order = 1;
  for (size_t c = 0; c < customers.size(); ++c) {
    const int count = 1 + static_cast<int>(c * 37 % 30);
    std::string rows;
    for (int i = 0; i < count; ++i, ++order)
      rows += std::to_string(order) + "," + (i < count / 2 ? "North" : "South") + ",\"" + customers[c] + "\",Pen," +
              std::to_string(1 + i % 4) + "," + std::to_string(1 + order % 7) + ".25\n";
    all += rows;
    perKey[customers[c]] = kHeader + rows;
  }
  return perKey;
}

TEST_F(BurstTest, EachReportIsTheSingleRunOfItsKey) {
  std::string all;
  const auto perKey = MakeOrders(all);
  Write("orders.csv", all);
  const Result r = Varlen(Report("orders.csv", {"--split-by", "customer", "--out", "st/{customer}"}));
  ASSERT_EQ(r.status, 0) << r.err;
  // One customer's name is longer than its field: told once for the burst.
  EXPECT_EQ(r.err,
            "varlen: warning: CUSTOMER (level 2): a value cut to 8 characters; in 1 report\n"
            "varlen: warning: CUSTOMER (level 4): a value cut to 8 characters; in 1 report\n");
  const auto burst = Files("st");
  ASSERT_EQ(burst.size(), perKey.size());
  int manyPages = 0;
  for (const auto& [key, rows] : perKey) {
    SCOPED_TRACE(key);
    Write("one.csv", rows);
    ASSERT_EQ(Varlen(Report("one.csv", {"--out", "one"})).status, 0);
    std::string name = key;
    for (char& c : name)
      if (std::string_view("/<>").find(c) != std::string_view::npos) c = '_';
    if (name[0] == '.') name[0] = '_';
    const auto it = burst.find(name + ".txt");
    ASSERT_NE(it, burst.end()) << name;
    EXPECT_EQ(it->second, ReadFile(Path("one.txt")));
    manyPages += it->second.find("page  1 of  1") == std::string::npos;
  }
  EXPECT_GE(manyPages, 3);  // &PAGES is each report's own

  // On four threads, and as three shards, the same files.
  ASSERT_EQ(Varlen(Report("orders.csv", {"--split-by", "customer", "--out", "jobs/{customer}", "--jobs", "4"})).status,
            0);
  EXPECT_EQ(Files("jobs"), burst);
  std::map<std::string, std::string> shards;
  for (int k = 0; k < 3; ++k) {
    const std::string folder = "shard" + std::to_string(k);
    const Result s = Varlen(Report("orders.csv", {"--split-by", "customer", "--out", folder + "/{customer}", "--shard",
                                                  std::to_string(k) + "/3", "--jobs", "2"}));
    ASSERT_EQ(s.status, 0) << s.err;
    const auto part = Files(folder);
    EXPECT_LT(part.size(), burst.size());
    for (const auto& [name, bytes] : part) EXPECT_TRUE(shards.emplace(name, bytes).second) << name << " twice";
  }
  EXPECT_EQ(shards, burst);
}

TEST_F(BurstTest, ProgressCountsReportsAndRecords) {
  std::string all;
  MakeOrders(all);
  Write("orders.csv", all);
  std::vector<std::string> args = Report("orders.csv", {"--split-by", "customer", "--out", "st/{customer}"});
  *std::find(args.begin(), args.end(), "--quiet") = "--progress";
  const Result r = Varlen(args);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(std::regex_search(r.err, std::regex("\n?10 reports, 145 records, [0-9]+ records/s, [0-9.]+ reports/s\n(varlen: warning: [^\n]*\n)*$")))
      << r.err;
}

// Patterns that would write outside their folder are refused before any
// report; values cannot lead out of it; two keys of one name are an error.
TEST_F(BurstTest, NamesStayInTheirFolder) {
  Write("orders.csv", std::string(kHeader) + "1,N,../../escape,Pen,1,1\n2,N,/etc/passwd,Pen,1,1\n3,N,.hidden,Pen,1,1\n"
                                             "4,N,,Pen,1,1\n5,N,a\tb,Pen,1,1\n");
  const struct {
    const char* pattern;
    const char* message;
  } refused[] = {
      {"out/{customer}/../../x", "must stay inside the folder"},
      {"out/{customer}/./x", "must stay inside the folder"},
      {"out/{customer}/", "must stay inside the folder"},
      {"out/{nosuch}", "the data has no column \"nosuch\""},
      {"out/plain", "names no column"},
      {"out/{customer", "without its \"}\""},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.pattern);
    const Result r = Varlen(Report("orders.csv", {"--split-by", "customer", "--out", c.pattern}));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("out")));
  }
  const Result r = Varlen(Report("orders.csv", {"--split-by", "customer", "--out", "out/{customer}"}));
  EXPECT_EQ(r.status, 0) << r.err;
  std::set<std::string> names;
  for (const auto& [name, bytes] : Files("out")) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"_._.._escape.txt", "_etc_passwd.txt", "_hidden.txt", "_.txt", "a_b.txt"}));
  std::set<std::string> everything;
  for (const auto& e : fs::recursive_directory_iterator(folder_.Dir())) everything.insert(e.path().filename().string());
  EXPECT_EQ(everything.count("escape.txt") + everything.count("passwd.txt"), 0u);

  // "a/b" and "a:b" both make a_b.txt: the second is an error, the others are made.
  Write("orders.csv", std::string(kHeader) + "1,N,a/b,Pen,1,1\n2,N,a:b,Pen,1,1\n3,N,c,Pen,1,1\n");
  const Result same = Varlen(Report("orders.csv", {"--split-by", "customer", "--out", "two/{customer}"}));
  EXPECT_EQ(same.status, 1);
  EXPECT_NE(same.err.find("key \"a:b\": \"a:b\" and \"a/b\" both make"), std::string::npos) << same.err;
  EXPECT_EQ(Files("two").size(), 2u);
  EXPECT_NE(Files("two")["a_b.txt"].find("a/b"), std::string::npos);
}

// A key that comes back after its report was made: an error of that key,
// whose first report stays as it was; the other keys are made.
TEST_F(BurstTest, KeyThatComesBackIsAnError) {
  Write("orders.csv", std::string(kHeader) + "1,N,Ann,Pen,1,1\n2,N,Bob,Pen,1,1\n3,N,Ann,Ink,2,2\n4,N,Cid,Pen,1,1\n");
  Write("ann.csv", std::string(kHeader) + "1,N,Ann,Pen,1,1\n");
  const Result r = Varlen(Report("orders.csv", {"--split-by", "customer", "--out", "st/{customer}.txt"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("key \"Ann\": the data is not sorted by the key customer: \"Ann\" comes back at record 3"),
            std::string::npos)
      << r.err;
  ASSERT_EQ(Varlen(Report("ann.csv", {"--out", "ann"})).status, 0);
  EXPECT_EQ(Files("st")["Ann.txt"], ReadFile(Path("ann.txt")));
  EXPECT_EQ(Files("st").size(), 3u);
  // The --group keys are checked within each key, as in a single run:
  // North again for Bob is a new group, North again for Cid is not.
  Write("groups.csv", std::string(kHeader) + "1,North,Ann,Pen,1,1\n2,South,Ann,Pen,1,1\n3,North,Bob,Pen,1,1\n"
                                            "4,North,Cid,Pen,1,1\n5,South,Cid,Pen,1,1\n6,North,Cid,Pen,1,1\n");
  const Result unsorted = Varlen(Report("groups.csv", {"--split-by", "customer", "--out", "g/{customer}"}));
  EXPECT_EQ(unsorted.status, 0);
  EXPECT_EQ(unsorted.err, "varlen: warning: the data is not sorted by --group 2=region: \"North\" comes back at "
                          "record 6 after its group was closed; sort it, or add --sort\n");
  const Result strict = Varlen(Report("groups.csv", {"--split-by", "customer", "--out", "h/{customer}", "--strict"}));
  EXPECT_EQ(strict.status, 1);
  EXPECT_NE(strict.err.find("record 6 after its group was closed; sort it, or add --sort (--strict)"), std::string::npos) << strict.err;
  // The reports of the keys read whole before it stay, and nothing else.
  std::vector<std::string> made;
  for (const auto& [name, bytes] : Files("h")) made.push_back(name);
  EXPECT_EQ(made.size(), 2u);
  EXPECT_TRUE(made.size() == 2 && made[0].rfind("Ann", 0) == 0 && made[1].rfind("Bob", 0) == 0) << made.size();
  // Bursting writes files: one output is refused, as are burst options alone.
  EXPECT_EQ(Varlen(Report("orders.csv", {"--split-by", "customer", "--stdout"})).status, 2);
  EXPECT_EQ(Varlen(Report("orders.csv", {"--jobs", "2"})).status, 2);
  EXPECT_EQ(Varlen(Report("orders.csv", {"--split-by", "customer", "--out", "s/{customer}", "--shard", "3/3"})).status,
            2);
}

// --manifest: a line per report in the data's order whatever the jobs; the
// shards' manifests, one after the other, are the whole burst's; failures
// are listed; CSV quotes what needs it; other names are refused.
TEST_F(BurstTest, ManifestListsEveryReportOnce) {
  std::string all;
  MakeOrders(all);
  Write("orders.csv", all);
  const Result r = Varlen(Report("orders.csv", {"--split-by", "customer", "--out", "st/{customer}", "--jobs", "4",
                                                "--manifest", "all.jsonl"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string whole = ReadFile(Path("all.jsonl"));
  const std::regex line(R"re(\{"key":"([^"]*)","file":"(st/[^"]+)","status":"made","records":([0-9]+),"pages":([0-9]+),"bytes":([0-9]+)\})re");
  std::vector<std::string> keys;
  std::istringstream lines(whole);
  for (std::string l; std::getline(lines, l);) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    keys.push_back(m[1]);
    EXPECT_EQ(fs::file_size(Path(m[2])), std::stoull(m[5])) << l;
    const std::string report = ReadFile(Path(m[2]));
    // "page N of PAGES" ends with the count.
    EXPECT_TRUE(std::regex_search(report, std::regex(" of +" + std::string(m[4]) + " *\r?\n"))) << l;
  }
  // The data's order (as MakeOrders writes it).
  EXPECT_EQ(keys, (std::vector<std::string>{"Ann", "Bob", "Zo\xC3\xAB & <Co>", "a/b", "..", "\xC3\x89mile", "Kim",
                                            "Lee", "Max", "Ned"}));
  std::string shards;
  for (int k = 0; k < 3; ++k) {
    const std::string name = "m" + std::to_string(k) + ".jsonl";
    ASSERT_EQ(Varlen(Report("orders.csv", {"--split-by", "customer", "--out", "s/{customer}", "--shard",
                                          std::to_string(k) + "/3", "--manifest", name}))
                  .status,
              0);
    shards += ReadFile(Path(name));
  }
  // Each line says its shard; without it and sorted, the lines are the burst's.
  auto sorted = [](std::string text, const std::string& drop) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
      if (!drop.empty()) l = std::regex_replace(l, std::regex(drop), "");
      v.push_back(std::regex_replace(l, std::regex("\"file\":\"s/"), "\"file\":\"st/"));
    }
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(std::count(shards.begin(), shards.end(), '\n'), 10);
  EXPECT_EQ(sorted(shards, R"(,"shard":"[0-2]/3")"), sorted(whole, ""));

  // CSV: quoting, a failed key (listed, no bytes), the shard column empty.
  Write("bad.csv", std::string(kHeader) + "1,N,Ann,Pen,1,1\n2,N,\"B,o\"\"b\",Pen,1,1\n3,N,Ann,Ink,2,2\n");
  const Result bad = Varlen(Report("bad.csv", {"--split-by", "customer", "--out", "b/{customer}", "--manifest", "b.CSV"}));
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(ReadFile(Path("b.CSV")),
            "key,file,status,records,pages,bytes,mail,shard,error\r\n"
            "Ann,b/Ann.txt,made,1,1," + std::to_string(fs::file_size(Path("b/Ann.txt"))) + ",,,\r\n"
            "\"B,o\"\"b\",\"b/B,o_b.txt\",made,1,1," + std::to_string(fs::file_size(Path("b/B,o_b.txt"))) + ",,,\r\n"
            "Ann,b/Ann.txt,failed,0,0,,,,\"the data is not sorted by the key customer: \"\"Ann\"\" comes back at "
            "record 3 after its report was made; these records are left out\"\r\n");
  // A name of another kind is refused before any report; an unwritable
  // manifest fails the run.
  const Result txt = Varlen(Report("orders.csv", {"--split-by", "customer", "--out", "t/{customer}", "--manifest", "m.txt"}));
  EXPECT_EQ(txt.status, 2);
  EXPECT_NE(txt.err.find("\"m.txt\": the name ends in .jsonl or .csv"), std::string::npos) << txt.err;
  EXPECT_FALSE(fs::exists(Path("t")));
  const Result lost = Varlen(Report("orders.csv", {"--split-by", "customer", "--out", "u/{customer}", "--manifest",
                                                   "nodir/m.jsonl"}));
  EXPECT_EQ(lost.status, 1);
  EXPECT_NE(lost.err.find("nodir/m.jsonl: No such file or directory"), std::string::npos) << lost.err;
#ifdef VARLEN_HAVE_VIEWERS  // elsewhere no PDF is made at all
  // PDFs are made after the reports: refused rather than listed wrong.
  const Result pdf = Varlen(Report("orders.csv", {"--split-by", "customer", "--out", "p/{customer}.pdf", "--manifest",
                                                  "p.jsonl"}));
  EXPECT_EQ(pdf.status, 2);
  EXPECT_NE(pdf.err.find("--manifest: not with PDF output"), std::string::npos) << pdf.err;
  EXPECT_FALSE(fs::exists(Path("p")));
#endif
}

}  // namespace
