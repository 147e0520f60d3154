// The real-data tables through `varlen run`: the same fixtures as the
// component's runs, the report on standard output compared byte for byte.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "../data/RealDataCases.h"
#include "CliFolder.h"

namespace varlen::testing {
namespace {

// Feeds each shared real-data case to the command-line program and compares its whole standard
// output with the expected text. The single test body writes the case's template and data into the
// folder, turns its settings into arguments and runs the program. GoogleTest builds a new fixture
// for every case, so no two share a CliFolder object.
class RealDataCli : public ::testing::TestWithParam<RealDataCase> {
 protected:
  std::string Path(const std::string& name) const { return folder_.Path(name); }
  void Write(const std::string& name, const std::string& bytes) const { folder_.Write(name, bytes); }

  // Runs varlen in the test's folder; its standard output, or "" with the
  // status and standard error recorded as a failure.
  std::string Varlen(const std::vector<std::string>& args) {
    const CliRun r = folder_.Run(VARLEN_CLI, args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0 ? r.out : std::string();
  }

  CliFolder folder_{"realdata"};
};

TEST_P(RealDataCli, VarlenRun) {
  const RealDataCase& c = GetParam();
  Write(c.templateFile, c.templ);
  // For a name ending in .db the case's data is SQL that builds the database; otherwise it is the
  // file's content.
  if (std::string(c.dataFile).ends_with(".db")) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Path(c.dataFile).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, c.data.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    // Closed before the run, so this process holds no connection while varlen reads the file.
    sqlite3_close(db);
  } else {
    Write(c.dataFile, c.data);
  }
  std::vector<std::string> args{"run", c.templateFile, "--data", c.dataFile, "--stdout", "--quiet"};
  for (const std::string& o : c.options) {
    // A leading '-' switches an option off: "-prAutoSum" becomes --no-option prAutoSum, while
    // "prAutoSum" becomes --option prAutoSum.
    args.push_back(o[0] == '-' ? "--no-option" : "--option");
    args.push_back(o[0] == '-' ? o.substr(1) : o);
  }
  if (c.raw) args.push_back("--raw-values");
  EXPECT_EQ(Varlen(args), c.expected);
}

// NameOf must give a different name for each case within a suite, or GoogleTest rejects the
// duplicates.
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
