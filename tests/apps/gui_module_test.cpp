// The varlen command loads Qt only for the verbs with windows or printing
// through the viewers, and then through its GUI module; libcups only where
// the print system is asked, libpq only for a PostgreSQL data set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "CliFolder.h"

namespace {

namespace fs = std::filesystem;
using varlen::testing::CliFolder;
using varlen::testing::CliRun;

// A run with the dynamic loader naming every file it loads on standard error.
CliRun RunWatched(const CliFolder& dir, const char* program, const std::vector<std::string>& args) {
  ::setenv("LD_DEBUG", "files", 1);
  CliRun r = dir.Run(program, args);
  ::unsetenv("LD_DEBUG");
  return r;
}

TEST(GuiModuleTest, EachVerbLoadsOnlyTheLibrariesItNeeds) {
  CliFolder dir("gui-module");
  ASSERT_FALSE(dir.Dir().empty());
  const std::string src = VARLEN_SOURCE_DIR;
  dir.Write("t.txt", "^^T\r\n@03\r\n<\xC2\xBFNAME>??????? <\xC2\xBFQTY>???\r\n");
  dir.Write("d.csv", "name,qty\nAnn,2\nBen,3\n");
  struct Case {
    std::vector<std::string> args;
    bool qt;
    bool cups = false;  // the printers are asked for
    int status = 0;
    bool pq = false;
  };
  const std::vector<Case> cases = {
      {{"--version"}, false},
      {{"fields", "t.txt"}, false},
      {{"run", "t.txt", "--data", "d.csv", "--out", "r.txt", "--quiet", "--page-size", "60"}, false},
      {{"run", "t.txt", "--data", "d.csv", "--stdout", "--page-size", "60"}, false},
      // A TXT report's own page size is chosen from the printer's sheet.
      {{"run", "t.txt", "--data", "d.csv", "--out", "a.txt", "--quiet"}, false, true},
      // The sizes are scaled from a page height of the user's to the printer's.
      {{"run", "t.txt", "--data", "d.csv", "--out", "h.txt", "--quiet", "--page-height", "200"}, false, true},
      // A port might name a queue.
      {{"print-txt", "r.txt", "--port", "printed.txt"}, false, true},
      {{"run", "t.txt", "--data", "postgresql://127.0.0.1:1/none", "--table", "t", "--out", "p.txt", "--quiet",
        "--page-size", "60"},
       false, false, 1, true},
      {{"code", src + "/examples/templates/orders.htm", "--out", "unit"}, false},
      {{"new", "--data", "d.csv", "--fields", "name,qty", "--out", "new.htm"}, false},
      {{"convert", src + "/examples/templates/orders.rtf", "c.htm"}, false},
#ifdef VARLEN_HAVE_VIEWERS
      {{"pdf", "r.txt", "--out", "r.pdf"}, true, true},
      {{"run", "t.txt", "--data", "d.csv", "--out", "s.pdf", "--quiet"}, true, true},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args.back() : ""));
    const CliRun r = RunWatched(dir, VARLEN_CLI, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err.find("libQt6") != std::string::npos, c.qt);
    EXPECT_EQ(r.err.find("varlen-gui.so") != std::string::npos, c.qt);
    EXPECT_EQ(r.err.find("libcups.so") != std::string::npos, c.cups);
    EXPECT_EQ(r.err.find("libpq.so") != std::string::npos, c.pq);
  }
  EXPECT_TRUE(fs::exists(dir.Path("printed.txt")));
#ifdef VARLEN_HAVE_VIEWERS
  EXPECT_GT(fs::file_size(dir.Path("r.pdf")), 0u);
  EXPECT_GT(fs::file_size(dir.Path("s.pdf")), 0u);
#endif
}

#ifdef VARLEN_HAVE_VIEWERS
// A program without its module says which file it looked for, and fails
// the verb; the verbs without windows go on working.
TEST(GuiModuleTest, AMissingModuleIsNamed) {
  CliFolder dir("gui-module");
  ASSERT_FALSE(dir.Dir().empty());
  fs::create_directories(dir.Path("prefix/bin"));
  const std::string program = dir.Path("prefix/bin/varlen");
  fs::copy_file(VARLEN_CLI, program);
  const std::string expected = dir.Path("prefix/lib/varlen/varlen-gui.so");
  dir.Write("r.txt", "a report\n");
  const CliRun r = dir.Run(program.c_str(), {"pdf", "r.txt", "--out", "r.pdf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("varlen: the viewers, PDF printing and the editor are in the GUI module, which is missing "
                       "(looked for " + expected),
            0u)
      << r.err;
  EXPECT_FALSE(fs::exists(dir.Path("r.pdf")));
  EXPECT_EQ(dir.Run(program.c_str(), {"--version"}).status, 0);
}
#endif

}  // namespace
