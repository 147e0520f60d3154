// The real-data tables through `varlen run`: the same fixtures as the
// component's runs, the report on standard output compared byte for byte.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../data/RealDataCases.h"

namespace varlen::testing {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RealDataCli : public ::testing::TestWithParam<RealDataCase> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/varlen-realdata-XXXXXX";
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

  // Runs varlen in the test's folder; its standard output, or "" with the
  // status and standard error recorded as a failure.
  std::string Varlen(const std::vector<std::string>& args) {
    const std::string out = Path(".stdout"), err = Path(".stderr");
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir_.c_str()) != 0 || !std::freopen("/dev/null", "rb", stdin) ||
          !std::freopen(out.c_str(), "wb", stdout) || !std::freopen(err.c_str(), "wb", stderr))
        ::_exit(126);
      std::vector<char*> argv{const_cast<char*>(VARLEN_CLI)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(VARLEN_CLI, argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(err);
    return ReadFile(out);
  }

  std::string dir_;
};

TEST_P(RealDataCli, VarlenRun) {
  const RealDataCase& c = GetParam();
  Write(c.templateFile, c.templ);
  if (std::string(c.dataFile).ends_with(".db")) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Path(c.dataFile).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, c.data.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  } else {
    Write(c.dataFile, c.data);
  }
  std::vector<std::string> args{"run", c.templateFile, "--data", c.dataFile, "--stdout", "--quiet"};
  for (const std::string& o : c.options) {
    args.push_back(o[0] == '-' ? "--no-option" : "--option");
    args.push_back(o[0] == '-' ? o.substr(1) : o);
  }
  if (c.raw) args.push_back("--raw-values");
  EXPECT_EQ(Varlen(args), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Escaping, RealDataCli, ::testing::ValuesIn(EscapeCases()),
                         [](const auto& info) { return NameOf(info.param); });
INSTANTIATE_TEST_SUITE_P(Utf8, RealDataCli, ::testing::ValuesIn(Utf8Cases()),
                         [](const auto& info) { return NameOf(info.param); });
INSTANTIATE_TEST_SUITE_P(Rtf, RealDataCli, ::testing::ValuesIn(RtfCases()),
                         [](const auto& info) { return NameOf(info.param); });
INSTANTIATE_TEST_SUITE_P(Numbers, RealDataCli, ::testing::ValuesIn(NumberCases()),
                         [](const auto& info) { return NameOf(info.param); });
INSTANTIATE_TEST_SUITE_P(CsvNumbers, RealDataCli, ::testing::ValuesIn(CsvNumberCases()),
                         [](const auto& info) { return NameOf(info.param); });

}  // namespace
}  // namespace varlen::testing
