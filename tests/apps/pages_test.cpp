// Pages that varlen run starts of its own accord: --new-page-on, a page per
// group, compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "CliFolder.h"

namespace {

using varlen::testing::CliFolder;

class PagesRun : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Write("s.csv", "region,customer,amount\nEast,Ann,2\nEast,Ann,7.5\nEast,Ben,3\nWest,Cid,1\nWest,Cid,4\n"
                           "West,Cid,2\n");
    folder_.Write("inv.txt", "^^INV\n@01\nPage <\xC2\xBFPAGENO>? of <\xC2\xBF&PAGES>?\n@03\n<\xC2\xBF"
                             "CUSTOMER>??? <\xC2\xBF" "AMOUNT>???^??\n@04\nTotal <\xC2\xBF" "CUSTOMER>??? <\xC2\xBFT=sum(#amount)>????^??\n"
                             "@05\nRegion <\xC2\xBFREGION>????\n@14\n-- continued --\n@15\nAll <\xC2\xBFG=sum(#amount)>????^??\n");
  }
  varlen::testing::CliRun Run(std::vector<std::string> extra) const {
    std::vector<std::string> args{"run", "inv.txt", "--data", "s.csv", "--group", "1=customer", "--group", "2=region",
                                  "--option", "prAutoSum", "--option", "prDoubleParse", "--stdout"};
    args.insert(args.end(), extra.begin(), extra.end());
    return folder_.Run(VARLEN_CLI, args);
  }
  CliFolder folder_{"pages"};
};

TEST_F(PagesRun, EachGroupBeginsAPage) {
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      // Each customer on a page of its own; the end of the data starts none.
      {{"--new-page-on", "1", "--page-size", "20"},
       "Page 1 of 3\r\nAnn   2.00\r\nAnn   7.50\r\nTotal Ann    9.50\r\n-- continued --\r\n\f\r\n"
       "Page 2 of 3\r\nBen   3.00\r\nTotal Ben    3.00\r\nRegion East\r\n-- continued --\r\n\f\r\n"
       "Page 3 of 3\r\nCid   1.00\r\nCid   4.00\r\nCid   2.00\r\nTotal Cid    7.00\r\nRegion West\r\nAll   19.50\r\n"},
      // Level 2: a new page per region; a customer inside one does not break.
      {{"--new-page-on", "2", "--page-size", "20"},
       "Page 1 of 2\r\nAnn   2.00\r\nAnn   7.50\r\nTotal Ann    9.50\r\nBen   3.00\r\nTotal Ben    3.00\r\nRegion East\r\n"
       "-- continued --\r\n\f\r\n"
       "Page 2 of 2\r\nCid   1.00\r\nCid   4.00\r\nCid   2.00\r\nTotal Cid    7.00\r\nRegion West\r\nAll   19.50\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + " / " + c.args[3]);
    const auto r = Run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

// GROUPPAGENO and GROUPPAGES: "page N of M" within each group, in the page
// header and in the footer that closes a page; pages still break by size.
TEST_F(PagesRun, PagesAreCountedWithinEachGroup) {
  std::string csv = "customer,amount\n";
  for (int i = 1; i <= 25; ++i) csv += "Ann," + std::to_string(i) + "\n";
  csv += "Ben,1\n";
  for (int i = 1; i <= 14; ++i) csv += "Cid," + std::to_string(i) + "\n";
  folder_.Write("g.csv", csv);
  folder_.Write("g.txt", "^^G\n@01\n<\xC2\xBF" "CUSTOMER>??? page <\xC2\xBFGROUPPAGENO>? of <\xC2\xBFGROUPPAGES>? "
                         "(<\xC2\xBFPAGENO>? of <\xC2\xBF&PAGES>?)\n@03\n<\xC2\xBF" "AMOUNT>??\n@14\n-- <\xC2\xBFGROUPPAGENO>? of "
                         "<\xC2\xBFGROUPPAGES>? --\n");
  const auto r = folder_.Run(VARLEN_CLI, {"run", "g.txt", "--data", "g.csv", "--group", "1=customer", "--new-page-on",
                                          "1", "--option", "prDoubleParse", "--page-size", "12", "--stdout"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string pages;
  for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
    if (const std::string line = r.out.substr(at, end - at); line.find(" of ") != std::string::npos) pages += line + "\n";
  EXPECT_EQ(pages,
            "Ann page 1 of 3 (1 of 6)\r\n-- 1 of 3 --\r\nAnn page 2 of 3 (2 of 6)\r\n-- 2 of 3 --\r\n"
            "Ann page 3 of 3 (3 of 6)\r\n-- 3 of 3 --\r\nBen page 1 of 1 (4 of 6)\r\n-- 1 of 1 --\r\n"
            "Cid page 1 of 2 (5 of 6)\r\n-- 1 of 2 --\r\nCid page 2 of 2 (6 of 6)\r\n");
  // The data is read twice for GROUPPAGES: not from standard input.
  const auto piped = folder_.Run(VARLEN_CLI, {"run", "g.txt", "--data", "-", "--group", "1=customer",
                                              "--new-page-on", "1", "--stdout"});
  EXPECT_EQ(piped.status, 2);
  EXPECT_NE(piped.err.find("not from standard input"), std::string::npos) << piped.err;
}

TEST_F(PagesRun, NewPageOnIsRefusedWhereItCannotWork) {
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--new-page-on", "3", "--page-size", "20"}, "--group 3=COLUMN"},
      {{"--new-page-on", "1", "--page-size", "5"}, "page size of 10 or more"},
      {{"--new-page-on", "1", "--no-page-breaks"}, "not with --no-page-breaks"},
      {{"--new-page-on", "11"}, "--new-page-on"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const auto r = Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

#ifdef VARLEN_HAVE_VIEWERS
// --split-by with --pdf: a PDF beside each key's report, as 'varlen pdf'
// prints it; no partial file is left behind.
TEST_F(PagesRun, ABurstPrintsAPdfPerKey) {
  const auto r = folder_.Run(VARLEN_CLI, {"run", "inv.txt", "--data", "s.csv", "--split-by", "customer", "--out",
                                          "out/{customer}", "--pdf", "--jobs", "2", "--quiet", "--page-size", "20"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder_.Path("out"))) files.push_back(e.path().filename());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"Ann.pdf", "Ann.txt", "Ben.pdf", "Ben.txt", "Cid.pdf", "Cid.txt"}));
  EXPECT_EQ(varlen::testing::ReadWholeFile(folder_.Path("out/Ben.pdf")).substr(0, 5), "%PDF-");
}
#endif

}  // namespace
