// varlen new and varlen code: the sample database to a report that runs,
// the units they write built against the installed package, and the
// command line's refusals.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "DesignTestUtil.h"

namespace {

namespace fs = std::filesystem;
using varlen::designtest::Count;
using varlen::designtest::Slurp;

class CliCodeGenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/varlen-cli-codegen.XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Runs a command in the test folder; its exit code, output in out_.
  int Sh(const std::string& cmd) {
    const std::string log = dir_ + "/cmd.log";
    const int rc = std::system(("cd " + dir_ + " && " + cmd + " > " + log + " 2>&1").c_str());
    out_ = Slurp(log);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  int Varlen(const std::string& args) { return Sh(varlen_ + " " + args); }
  void Database() {
    ASSERT_EQ(Sh("sqlite3 sample.db < " + std::string(VARLEN_SOURCE_DIR) + "/examples/sample.sql"), 0) << out_;
    std::ofstream(dir_ + "/odd.sql")
        << "CREATE TABLE odd (id INTEGER, \"unit price\" REAL, date TEXT, name VARCHAR(12));\n"
           "INSERT INTO odd VALUES (1, 2.5, 'yesterday', 'Müller & <Co>'), (2, 3.25, 'today', 'O''Brien');\n";
    ASSERT_EQ(Sh("sqlite3 odd.db < odd.sql"), 0) << out_;
  }
  std::string FirstLine() const { return out_.substr(0, out_.find('\n')); }

  std::string dir_, out_;
  const std::string varlen_ = std::string(VARLEN_BINARY_DIR) + "/apps/varlen/varlen";
};

TEST_F(CliCodeGenTest, NewOnTheSampleDatabaseThenTheRunItPrints) {
  Database();
  ASSERT_EQ(Varlen("new --data sample.db --table orders_by_region --fields order_no,customer,product,qty,price "
                   "--title 'Sales @ HQ: \"Crème\" & <more>?' --out sales.htm"),
            0)
      << out_;
  const std::string run = FirstLine();
  EXPECT_EQ(run, "varlen run sales.htm --data sample.db --table orders_by_region --page-size 224 "
                 "--first-page-size 227");
  fs::create_directories(dir_ + "/out");
  ASSERT_EQ(Sh(varlen_ + run.substr(6) + " --out out/sales.htm"), 0) << out_;
  const std::string report = Slurp(dir_ + "/out/sales.htm");
  EXPECT_NE(report.find("<H2>Sales &#64; HQ: &quot;Cr&#232;me&quot; &amp; &lt;more&gt;&#63;</H2>"), std::string::npos);
  ASSERT_EQ(Sh("sqlite3 sample.db 'SELECT count(*) FROM orders_by_region'"), 0);
  const size_t rows = std::stoul(out_);
  EXPECT_EQ(Count(report, "<TR>\r\n  <TD>"), rows);  // a table row each
  EXPECT_GT(Count(report, "<TH>customer</TH>"), 1u);  // the headings on every page
  EXPECT_NE(report.find("  <TD>Granite Works           </TD>"), std::string::npos);
  EXPECT_EQ(report.find("??"), std::string::npos);  // every field filled
}

TEST_F(CliCodeGenTest, ColumnsTheRunCannotNameAreRenamedByTheQueryItPrints) {
  Database();
  ASSERT_EQ(Varlen("new --data odd.db --table odd --fields 'id, unit price, date, name' --no-date --no-page-number "
                   "--out odd.htm"),
            0)
      << out_;
  const std::string run = FirstLine();
  EXPECT_NE(run.find("--query 'SELECT \"id\" AS \"ID\", \"unit price\" AS \"UNIT_PRICE\", \"date\" AS \"DATE_\", "
                     "\"name\" AS \"NAME\" FROM \"odd\"'"),
            std::string::npos)
      << run;
  fs::create_directories(dir_ + "/out");
  ASSERT_EQ(Sh(varlen_ + run.substr(6) + " --out out/odd.htm"), 0) << out_;
  const std::string report = Slurp(dir_ + "/out/odd.htm");
  EXPECT_NE(report.find("<TD>yesterday</TD>"), std::string::npos) << report;  // not the date of the run
  EXPECT_NE(report.find("<TD>       2.5</TD>"), std::string::npos) << report;
  EXPECT_NE(report.find("<TD>Müller &amp; &lt;Co</TD>"), std::string::npos) << report;  // 12 wide
  EXPECT_EQ(Count(report, "<TR>"), 4u);  // both options off: an empty first table row
}

// Data as it comes: SQL keywords and blanks as column names in a database
// of one table (no --table), renamed columns of a CSV file with its own
// delimiter, and more columns than a report line holds. Each printed
// command run as printed fills every field.
TEST_F(CliCodeGenTest, NewOnAnyDataPrintsACommandThatFillsEveryField) {
  std::ofstream(dir_ + "/k.sql") << "CREATE TABLE t (\"order\" INTEGER, \"group\" TEXT, \"from date\" TEXT, date TEXT);\n"
                                    "INSERT INTO t VALUES (7, 'g&1', '2026-01-01', 'yesterday');\n";
  ASSERT_EQ(Sh("sqlite3 k.db < k.sql"), 0) << out_;
  std::ofstream(dir_ + "/k.csv") << "order;from date;date;plain\n7;2026-01-01;yesterday;p1\n8;2026-01-02;today;p2\n";
  struct Case {
    std::string args;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {"--data k.db --fields 'order,group,from date,date'", {"<TD>    7</TD>", "<TD>g&amp;1", "<TD>2026-01-01</TD>",
                                                              "<TD>yesterday</TD>"}},
      {"--data k.csv --delimiter ';' --fields 'order,from date,date,plain'",
       {"<TD>yesterday</TD>", "<TD>today", "<TD>2026-01-02</TD>", "<TD>p2"}},
  };
  fs::create_directories(dir_ + "/out");
  for (const Case& c : cases) {
    ASSERT_EQ(Varlen("new " + c.args + " --no-date --out r.htm --force"), 0) << c.args << "\n" << out_;
    std::string run = FirstLine();
    EXPECT_EQ(out_.find("warning"), std::string::npos) << out_;
    run.replace(run.find("varlen run"), 10, varlen_ + " run");
    ASSERT_EQ(Sh(run + " --out out/r.htm"), 0) << run << "\n" << out_;
    EXPECT_EQ(out_.find("stays empty"), std::string::npos) << run << "\n" << out_;
    const std::string report = Slurp(dir_ + "/out/r.htm");
    for (const auto& v : c.values) EXPECT_NE(report.find(v), std::string::npos) << run << "\n" << v << "\n" << report;
  }
  // 300 columns: refused before anything is written.
  std::string header, row;
  for (int i = 1; i <= 300; ++i) {
    header += (i > 1 ? "," : "") + std::string("c") + std::to_string(i);
    row += (i > 1 ? "," : "") + std::to_string(i);
  }
  std::ofstream(dir_ + "/wide.csv") << header << "\n" << row << "\n";
  EXPECT_EQ(Varlen("new --data wide.csv --fields '" + header + "' --out wide.htm"), 2);
  EXPECT_NE(out_.find("250 fields at most"), std::string::npos) << out_;
  EXPECT_FALSE(fs::exists(dir_ + "/wide.htm"));
  ASSERT_EQ(Varlen("new --data wide.csv --fields '" + header.substr(0, header.find(",c251")) + "' --out wide.htm"), 0)
      << out_;
  EXPECT_EQ(Sh(varlen_ + FirstLine().substr(6) + " --out out/wide.htm"), 0) << out_;
  // Options that do not fit the data.
  EXPECT_EQ(Varlen("new --data k.db --delimiter ';' --fields date --out d.htm"), 2);
  EXPECT_FALSE(fs::exists(dir_ + "/d.htm"));
}

TEST_F(CliCodeGenTest, NewReplacesAFileOnlyWithForceAndWritesOnlyHtml) {
  Database();
  const std::string args = "new --data sample.db --table customers --fields name,region --out c.htm";
  ASSERT_EQ(Varlen(args), 0) << out_;
  const std::string first = Slurp(dir_ + "/c.htm");
  std::ofstream(dir_ + "/c.htm", std::ios::app) << "<!-- mine -->\n";
  EXPECT_EQ(Varlen(args + " --title Other"), 1);
  EXPECT_NE(out_.find("c.htm exists; --force replaces it"), std::string::npos) << out_;
  EXPECT_EQ(Slurp(dir_ + "/c.htm"), first + "<!-- mine -->\n");
  ASSERT_EQ(Varlen(args + " --title Other --force"), 0) << out_;
  EXPECT_EQ(Slurp(dir_ + "/c.htm.bak"), first + "<!-- mine -->\n");
  EXPECT_NE(Slurp(dir_ + "/c.htm").find("<H2>Other</H2>"), std::string::npos);

  const std::pair<std::string, int> refused[] = {
      {"new --data sample.db --table customers --fields name --out c.rtf", 2},
      {"new --data sample.db --table customers --fields name --format 'A B' --out d.htm", 2},
      {"new --data sample.db --fields name --out d.htm", 2},  // neither table nor query
      {"new --data sample.db --table customers --fields name,nosuch --out d.htm", 1},
      {"new --data sample.db --table customers --fields ' , ' --out d.htm", 2},
  };
  for (const auto& [cmd, code] : refused) {
    EXPECT_EQ(Varlen(cmd), code) << cmd << "\n" << out_;
    EXPECT_FALSE(fs::exists(dir_ + "/d.htm")) << cmd;
  }
  EXPECT_FALSE(fs::exists(dir_ + "/c.rtf"));
}

TEST_F(CliCodeGenTest, CodeTwiceReplacesItsLinesAndRefusesBadNames) {
  const std::string sample = std::string(VARLEN_SOURCE_DIR) + "/examples/templates/orders.htm";
  ASSERT_EQ(Varlen("code " + sample + " --component Orders --out unit"), 0) << out_;
  const std::string source = Slurp(dir_ + "/unit/Form1.cpp");
  std::string edited = source;
  const std::string head = "void TForm1::OrdersGetDetailHeadLine(varlen::TObject* Sender) {\n";
  ASSERT_NE(edited.find(head), std::string::npos) << source;
  edited.insert(edited.find("\n}\n", edited.find(head)) + 1, "  Mine();\n");
  std::ofstream(dir_ + "/unit/Form1.cpp", std::ios::binary) << edited;
  ASSERT_EQ(Varlen("code " + sample + " --component Orders --out unit"), 0) << out_;
  EXPECT_EQ(Slurp(dir_ + "/unit/Form1.cpp"), edited);
  EXPECT_EQ(Slurp(dir_ + "/unit/Form1.cpp.bak"), edited);
  EXPECT_EQ(Count(edited, "FieldByName(\"PAGENO\")"), 0u);  // the engine's own

  EXPECT_EQ(Varlen("code " + sample + " --component 'x); system(\"ls\"' --out bad"), 2);
  EXPECT_EQ(Varlen("code " + sample + " --component class --out bad"), 2);
  EXPECT_EQ(Varlen("code " + sample + " --component TForm1 --out bad"), 2);  // the class's own name
  EXPECT_EQ(Varlen("code " + sample + " --format NOSUCH --out bad"), 1);
  EXPECT_FALSE(fs::exists(dir_ + "/bad/Form1.cpp"));
}

// Both generated units in one program each, built with CMake against the
// installed package: the expert's handlers write what `varlen run` writes,
// and odd field names reach the engine as they are.
TEST_F(CliCodeGenTest, GeneratedUnitsBuildAgainstTheInstalledPackage) {
  Database();
  ASSERT_EQ(Varlen("new --data odd.db --table odd --fields 'name,unit price,date' --no-date --title 'A \"B\" & C' "
                   "--out odd.htm --unit data"),
            0)
      << out_;
  const std::string run = FirstLine();
  std::ofstream(dir_ + "/weird.htm", std::ios::binary)
      << "<HTML>\n^^W\n@0\n<P><¿O'BRIEN>???</P>\n@3\n<P><¿A\"B>???<¿X\\Y>??</P>\n";
  ASSERT_EQ(Varlen("code weird.htm --out weird"), 0) << out_;
  // A template that loses its head and page-header fields after the
  // developer wrote into the head handler; its sum level's only field came
  // earlier. The second run keeps the handler with the developer's line.
  std::ofstream(dir_ + "/shrink.htm", std::ios::binary)
      << "<HTML>\n^^S\n@0\n<P><¿TITLE>???</P>\n@1\n<P><¿PAGEHEAD>???</P>\n@3\n<P><¿NAME>???</P>\n"
         "@4\n<P><¿NAME>???</P>\n";
  ASSERT_EQ(Varlen("code shrink.htm --out shrunk"), 0) << out_;
  {
    std::string unit = Slurp(dir_ + "/shrunk/Form1.cpp");
    const size_t head = unit.find("void TForm1::Report1GetHeadLine(varlen::TObject* Sender) {\n");
    ASSERT_NE(head, std::string::npos) << unit;
    unit.insert(unit.find("\n}\n", head) + 1, "  Report1->SetPrnFile(\"mine\");\n");
    std::ofstream(dir_ + "/shrunk/Form1.cpp", std::ios::binary) << unit;
  }
  std::ofstream(dir_ + "/shrink.htm", std::ios::binary)
      << "<HTML>\n^^S\n@0\n<P>Title</P>\n@3\n<P><¿NAME>???</P>\n@4\n<P><¿NAME>???</P>\n";
  ASSERT_EQ(Varlen("code shrink.htm --out shrunk"), 0) << out_;
  const std::string shrunk = Slurp(dir_ + "/shrunk/Form1.cpp"), shrunkHeader = Slurp(dir_ + "/shrunk/Form1.h");
  EXPECT_NE(shrunk.find("  Report1->SetPrnFile(\"mine\");"), std::string::npos) << shrunk;
  EXPECT_NE(shrunkHeader.find("void Report1GetHeadLine("), std::string::npos) << shrunkHeader;
  EXPECT_EQ(shrunk.find("GetNewPgLine"), std::string::npos) << shrunk;  // no code of the developer's: gone
  EXPECT_EQ(shrunkHeader.find("GetNewPgLine"), std::string::npos) << shrunkHeader;
  EXPECT_EQ(shrunk.find("GetSumLine"), std::string::npos) << shrunk;
  EXPECT_EQ(shrunk.find("PAGEHEAD"), std::string::npos) << shrunk;

  std::ofstream(dir_ + "/data/main.cpp") << R"(#include <varlen/data/SQLiteDataSet.h>
#include <varlen/engine/Varlen.h>

#include "Form1.h"

int main(int, char** argv) {
  varlen::TVarlen report(nullptr);
  varlen::TSQLiteDataSet data(nullptr);
  data.SetDatabaseName(argv[1]);
  data.SetTableName("odd");
  TForm1 form(report, data);
  report.SetFormatFile(argv[2]);
  report.SetFormatName("REPORT");
  report.SetPrnFile(argv[3]);
  return report.Execute(nullptr) ? 0 : 1;
}
)";
  std::ofstream(dir_ + "/weird/main.cpp") << R"(#include <cstdio>

#include <varlen/engine/Varlen.h>

#include "Form1.h"

int main(int, char** argv) {
  varlen::TVarlen report(nullptr);
  TForm1 form(report);
  report.SetFormatFile(argv[1]);
  report.SetFormatName("W");
  report.SetPrnFile(argv[2]);
  int records = 0;
  report.OnNext = [&](varlen::TObject*, bool& PNext) { PNext = records++ < 1; };
  // The literals name the template's fields.
  int found = 0;
  auto check = [&](std::initializer_list<const char*> names) {
    for (const char* name : names) found += report.FieldByName(name).GetAsName() == name;
  };
  auto head = report.OnGetHeadLine, detail = report.OnGetDetailLine;
  report.OnGetHeadLine = [&](varlen::TObject* Sender) { head(Sender); check({"O'BRIEN"}); };
  report.OnGetDetailLine = [&](varlen::TObject* Sender) { detail(Sender); check({"A\"B", "X\\Y"}); };
  if (!report.Execute(nullptr)) return 1;
  if (found != 3) return std::printf("%d of 3 found\n", found), 2;
  return 0;
}
)";
  std::ofstream(dir_ + "/CMakeLists.txt") << R"(cmake_minimum_required(VERSION 3.25)
project(generated LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(Varlen REQUIRED)
add_compile_options(-Wall -Wextra -Werror)
add_executable(data_report data/main.cpp data/Form1.cpp)
target_include_directories(data_report PRIVATE data)
target_link_libraries(data_report PRIVATE Varlen::varlen)
add_library(shrunk OBJECT shrunk/Form1.cpp)
target_include_directories(shrunk PRIVATE shrunk)
target_link_libraries(shrunk PRIVATE Varlen::varlen)
add_executable(weird_report weird/main.cpp weird/Form1.cpp)
target_include_directories(weird_report PRIVATE weird)
target_link_libraries(weird_report PRIVATE Varlen::varlen)
)";
  ASSERT_EQ(Sh("cmake --install " + std::string(VARLEN_BINARY_DIR) + " --prefix prefix"), 0) << out_;
  ASSERT_EQ(Sh("cmake -S . -B build -G Ninja -DCMAKE_PREFIX_PATH=" + dir_ + "/prefix"), 0) << out_;
  ASSERT_EQ(Sh("cmake --build build"), 0) << out_;
  fs::create_directories(dir_ + "/out");
  ASSERT_EQ(Sh("QT_QPA_PLATFORM=offscreen build/data_report odd.db odd.htm out/program"), 0) << out_;
  ASSERT_EQ(Sh(varlen_ + run.substr(6) + " --out out/cli.htm"), 0) << out_;
  const std::string program = Slurp(dir_ + "/out/program.htm");
  EXPECT_NE(program.find("<TD>Müller &amp; &lt;Co</TD>"), std::string::npos) << program;  // 12 wide
  EXPECT_NE(program.find("<TD>yesterday"), std::string::npos) << program;
  EXPECT_EQ(program, Slurp(dir_ + "/out/cli.htm"));
  EXPECT_EQ(Sh("QT_QPA_PLATFORM=offscreen build/weird_report weird.htm out/weird"), 0) << out_;
  EXPECT_NE(Slurp(dir_ + "/data/Form1.cpp").find("Report1->SetPgSize(156);"), std::string::npos);
}

}  // namespace
