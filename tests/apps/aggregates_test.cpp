// count, avg, min, max and running in a report made by varlen run: groups
// at two levels, the report end, and a page footer and header carrying the
// running total across a page break.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AggregatesRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/varlen-aggregates-XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }

  // Runs varlen in the folder; its standard output into out.
  int Varlen(std::vector<std::string> args, std::string& out, std::string& err) const {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir_.c_str()) != 0 || !std::freopen(".stdout", "wb", stdout) ||
          !std::freopen(".stderr", "wb", stderr))
        ::_exit(126);
      std::vector<char*> argv{const_cast<char*>(VARLEN_CLI)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(VARLEN_CLI, argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    out = ReadFile(Path(".stdout"));
    err = ReadFile(Path(".stderr"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string dir_;
};

TEST_F(AggregatesRun, GroupsEndAndPagesOfATextReport) {
  // Ben's amounts are a text and an empty value: counted once, no number.
  Write("sales.csv",
        "region,customer,amount\nEast,Ann,10\nEast,Ann,5.5\nEast,Ben,n/a\nEast,Ben,\nWest,Cid,7\nWest,Cid,-2\n"
        "West,Dan,12.25\nWest,Dan,3\nWest,Dan,4\n");
  const std::string stats = "n <\xC2\xBF{}C=count( #amount)>? avg <\xC2\xBF{}A=avg( #amount)>???^?? "
                            "min <\xC2\xBF{}L=min( #amount)>???^?? max <\xC2\xBF{}H=max( #amount)>???^??";
  auto level = [&](const std::string& prefix) {
    std::string s = stats;
    for (size_t p; (p = s.find("{}")) != std::string::npos;) s.replace(p, 2, prefix);
    return s;
  };
  Write("sales.txt", "^^SALES\r\n"
                     "@01\r\nBrought forward         <\xC2\xBF" "BF=running( #amount)>?????^??\r\n"
                     "@03\r\n<\xC2\xBFREGION>???? <\xC2\xBF" "CUSTOMER>????    <\xC2\xBF" "AMOUNT>??????\r\n"
                     "@04\r\n  = <\xC2\xBF" "CUSTOMER>???? " + level("G1") + "\r\n"
                     "@05\r\n == <\xC2\xBFREGION>???? " + level("G2") + "\r\n"
                     "@14\r\nCarried forward         <\xC2\xBF" "CF=running( #amount)>?????^??\r\n"
                     "@15\r\nAll        " + level("E") + "\r\n"
                     "Total                   <\xC2\xBFT=running( #amount)>?????^?? <\xC2\xBFS=sum( #amount)>?????\r\n");
  std::string out, err;
  ASSERT_EQ(Varlen({"run", "sales.txt", "--data", "sales.csv", "--group", "1=customer", "--group", "2=region",
                    "--option", "prAutoSum", "--page-size", "10", "--stdout"},
                   out, err),
            0)
      << err;
  EXPECT_EQ(out,
            "Brought forward             0.00\r\n"
            "East Ann         10\r\n"
            "East Ann        5.5\r\n"
            "  = Ann  n 2 avg   7.75 min   5.50 max  10.00\r\n"
            "East Ben     n/a   \r\n"
            "East Ben           \r\n"
            "  = Ben  n 1 avg   0.00 min   0.00 max   0.00\r\n"
            " == East n 3 avg   7.75 min   5.50 max  10.00\r\n"
            "West Cid          7\r\n"
            "West Cid         -2\r\n"
            "Carried forward            20.50\r\n"
            "\f\r\n"
            "Brought forward            20.50\r\n"
            "  = Cid  n 2 avg   2.50 min  -2.00 max   7.00\r\n"
            "West Dan      12.25\r\n"
            "West Dan          3\r\n"
            "West Dan          4\r\n"
            "  = Dan  n 3 avg   6.42 min   3.00 max  12.25\r\n"
            " == West n 5 avg   4.85 min  -2.00 max  12.25\r\n"
            "All        n 8 avg   5.68 min  -2.00 max  12.25\r\n"
            // running skipped n/a; sum gave up at it for the rest of the run.
            "Total                      39.75     0\r\n");
}

}  // namespace
