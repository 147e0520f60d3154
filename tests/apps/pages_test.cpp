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
