// Workbooks as a spreadsheet user gets them, read back by a real reader
// (openpyxl): the cells' types and formats, the sums the reader recomputes
// against the report's totals, the merged cells, the frozen header and the
// print titles, the page breaks.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "CliFolder.h"

namespace varlen::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The Debian python with openpyxl; "" when there is none.
std::string Reader() {
  for (const char* python : {"/usr/bin/python3", "/usr/local/bin/python3"})
    if (fs::exists(python) && std::system((std::string(python) + " -c 'import openpyxl' 2>/dev/null").c_str()) == 0)
      return python;
  return {};
}

class XlsxTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef VARLEN_HAVE_XLSX
    GTEST_SKIP() << "built without libxlsxwriter: no XLSX output to test";
#endif
    python_ = Reader();
    if (python_.empty()) GTEST_SKIP() << "no python3 with openpyxl (apt-get install python3-openpyxl): workbooks not read back";
  }
  CliRun Varlen(const std::vector<std::string>& args) const { return folder_.Run(VARLEN_CLI, args); }
  // The workbook as the reader sees it.
  json Read(const std::string& name) const {
    const std::string out = folder_.Path(name + ".json");
    const std::string command = python_ + " " + VARLEN_SOURCE_DIR + "/tests/apps/data/read_xlsx.py " +
                                folder_.Path(name) + " > " + out;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return json::parse(ReadWholeFile(out));
  }
  void SampleDatabase() const {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(folder_.Path("sample.db").c_str(), &db), SQLITE_OK);
    const std::string sql = ReadWholeFile(std::string(VARLEN_SOURCE_DIR) + "/examples/sample.sql");
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    fs::copy_file(std::string(VARLEN_SOURCE_DIR) + "/examples/templates/orders.htm", folder_.Path("orders.htm"));
  }

  std::string python_;
  CliFolder folder_{"xlsx"};
};

const std::vector<std::string> kSample = {"run",      "orders.htm",      "--data",   "sample.db", "--table",
                                          "orders_by_region", "--group", "1=customer", "--group", "2=region",
                                          "--option", "prAutoSum",       "--option", "prDoubleParse",
                                          "--page-size", "20",           "--quiet"};

std::vector<std::string> With(std::vector<std::string> args, std::vector<std::string> more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::string Text(const json& cell) { return cell[0].is_string() ? cell[0].get<std::string>() : std::string(); }

// A detail line: order, date, product, qty, price, amount.
bool IsDetail(const json& row) { return row.size() == 6 && row[0][1] == "n" && row[1][1] == "d"; }

TEST_F(XlsxTest, SampleReportAsAWorkbook) {
  SampleDatabase();
  const CliRun run = Varlen(With(kSample, {"--out", "orders.xlsx"}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(Varlen(With(kSample, {"--out", "report"})).status, 0);
  std::smatch pages;
  const std::string report = ReadWholeFile(folder_.Path("report.htm"));
  ASSERT_TRUE(std::regex_search(report, pages, std::regex("Page +1 of +([0-9]+)")));
  const int pageCount = std::stoi(pages[1]);
  ASSERT_GT(pageCount, 5);

  const json book = Read("orders.xlsx");
  EXPECT_EQ(book["title"], "Orders by region");
  const json& rows = book["rows"];
  EXPECT_EQ(Text(rows[0][0]), "Orders by region and customer");  // the head, above the table
  EXPECT_TRUE(rows[0][0][3].get<bool>());
  // The page header once: frozen and printed on every page.
  size_t header = 0, headers = 0;
  for (size_t r = 0; r < rows.size(); ++r)
    if (Text(rows[r][0]) == "Order") header = r, ++headers;
  EXPECT_EQ(headers, 1u);
  EXPECT_EQ(book["print_titles"], "$" + std::to_string(header + 1) + ":$" + std::to_string(header + 1));
  EXPECT_EQ(book["freeze"], "A" + std::to_string(header + 2));
  EXPECT_EQ(book["breaks"].size(), static_cast<size_t>(pageCount - 1));

  // Details are numbers and dates; the reader's sums are the report's totals.
  double customer = 0, region = 0, all = 0;
  int details = 0, totals = 0, merged = 0;
  double qty = 0;
  for (size_t r = header + 1; r < rows.size(); ++r) {
    const json& row = rows[r];
    SCOPED_TRACE(row.dump());
    if (IsDetail(row)) {
      EXPECT_EQ(row[0][2], "0");
      EXPECT_EQ(row[1][2], "yyyy-mm-dd");
      EXPECT_EQ(row[2][1], "s");
      EXPECT_EQ(row[3][1], "n");
      EXPECT_EQ(row[4][2], "0.00");
      EXPECT_EQ(row[5][2], "0.00");
      EXPECT_NEAR(row[5][0].get<double>(), row[3][0].get<double>() * row[4][0].get<double>(), 0.005);
      EXPECT_FALSE(row[0][3].get<bool>());
      const double amount = row[5][0].get<double>();
      customer += amount, region += amount, all += amount;
      qty += row[3][0].get<double>();
      ++details;
      continue;
    }
    const std::string first = Text(row[0]);
    double* sum = first.rfind("Total ", 0) == 0 ? &customer : first.rfind("Region ", 0) == 0 ? &region
                                                 : first.rfind("Grand total", 0) == 0  ? &all : nullptr;
    if (!sum) {  // a detail header: "East — Granite Works" across the table
      EXPECT_NE(first.find(" \xE2\x80\x94 "), std::string::npos);
      ++merged;
      continue;
    }
    ++totals;
    for (const size_t c : {0, 3, 5}) {
      EXPECT_TRUE(row[c][3].get<bool>()) << c;
      EXPECT_EQ(row[c][4], "thin") << c;
    }
    EXPECT_EQ(row[5][1], "n");
    EXPECT_NEAR(row[5][0].get<double>(), *sum, 0.005);
    *sum = 0;
    if (sum == &all) {
      EXPECT_EQ(first, "Grand total, " + std::to_string(details) + " orders");
      EXPECT_NEAR(row[3][0].get<double>(), qty, 1e-9);
    }
    ++merged;
  }
  EXPECT_EQ(details, 300);
  EXPECT_GT(totals, 10);
  EXPECT_EQ(book["merges"].size(), static_cast<size_t>(merged));  // A:F for the headers, A:C for the totals

  // The finished HTML report read by its markup: the same cells.
  const CliRun plain = Varlen({"xlsx", "report.htm", "--out", "plain.xlsx"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const json again = Read("plain.xlsx");
  std::vector<json> a, b;
  for (const json& row : rows)
    if (IsDetail(row) || row[0][3].get<bool>()) a.push_back(row);
  for (const json& row : again["rows"])
    if (IsDetail(row) || row[0][3].get<bool>()) b.push_back(row);
  EXPECT_EQ(a, b);
  EXPECT_EQ(again["breaks"].size(), static_cast<size_t>(pageCount - 1));
}

// What stays text and what becomes a number or a date; text with markup
// characters and accents as written; numbers a spreadsheet cannot hold
// exactly stay text, with a warning; decimal commas read as such.
TEST_F(XlsxTest, CellTypesFollowTheValues) {
  const std::string m = "<\xC2\xBF";  // a field marker in a UTF-8 template
  folder_.Write("cells.htm",
                "<HTML><HEAD><META CHARSET=\"UTF-8\"><TITLE>Cells: a/b [1]</TITLE></HEAD><BODY>\r\n^^CELLS\r\n@01\r\n"
                "<TABLE><TR><TH>Code</TH><TH>Name</TH><TH>Big</TH><TH>Value</TH><TH>Day</TH><TH>Stamp</TH></TR>\r\n"
                "@03\r\n<TR><TD>" + m + "CODE>????</TD><TD>" + m + "NAME>????????????</TD><TD>" + m +
                "BIG>????????????????????</TD><TD>" + m + "VALUE>??????^?</TD><TD>" + m + "DAY>??????????</TD><TD>" + m +
                "STAMP>????????????????????</TD></TR>\r\n@15\r\n</TABLE>\r\n");
  folder_.Write("cells.csv",
                "code,name,big,value,day,stamp\n"
                "007,A & <B> \xC3\xA9t\xC3\xA9,12345678901234567,-3.25,2024-02-29,2024-03-01 13:45:07\n"
                "12,Zo\xC3\xAB,123456789012345,1234.5,2023-02-29,not a date\n");
  const CliRun run = Varlen({"run", "cells.htm", "--data", "cells.csv", "--out", "cells.xlsx", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("cells.xlsx: 1 numbers have more than 15 digits, more than a spreadsheet keeps: written as text"),
            std::string::npos) << run.err;
  const json book = Read("cells.xlsx");
  EXPECT_EQ(book["title"], "Cells  a b  1");  // characters a sheet name cannot have
  const json& rows = book["rows"];
  ASSERT_EQ(rows.size(), 3u) << rows.dump();
  const json expected = json::parse(R"([
    [["007","s","General",false,""], ["A & <B> été","s","General",false,""],
     ["12345678901234567","s","General",false,""], [-3.3,"n","0.0",false,""],
     ["2024-02-29 00:00:00","d","yyyy-mm-dd",false,""], ["2024-03-01 13:45:07","d","yyyy-mm-dd hh:mm:ss",false,""]],
    [[12,"n","0",false,""], ["Zoë","s","General",false,""], [123456789012345,"n","0",false,""],
     [1234.5,"n","0.0",false,""], ["2023-02-29","s","General",false,""], ["not a date","s","General",false,""]]
  ])");
  EXPECT_EQ(rows[1], expected[0]);
  EXPECT_EQ(rows[2], expected[1]);

  // With --decimal-comma the report writes 1.234,5 and the cell is 1234.5.
  folder_.Write("comma.csv", "code,name,big,value,day,stamp\n1,a,1,\"-3,25\",,\n2,b,2,\"1.234,5\",,\n");
  const CliRun decimalComma =
      Varlen({"run", "cells.htm", "--data", "comma.csv", "--out", "comma.xlsx", "--quiet", "--decimal-comma"});
  ASSERT_EQ(decimalComma.status, 0) << decimalComma.err;
  const json comma = Read("comma.xlsx");
  EXPECT_EQ(comma["rows"][2][3], expected[1][3]);
  EXPECT_EQ(comma["rows"][1][3], expected[0][3]);

  // A finished report's text in its declared character set, or (none
  // declared) UTF-8 with Windows-1252 for other bytes; references decoded.
  const struct {
    const char* head;
    const char* cell;
    const char* text;
  } charsets[] = {
      {"<META CHARSET=\"windows-1251\">", "\xCF\xF0\xE8", "\xD0\x9F\xD1\x80\xD0\xB8"},
      {"", "Caf\xE9 \x80", "Caf\xC3\xA9 \xE2\x82\xAC"},
      {"<META CHARSET=\"UTF-8\">", "Caf\xC3\xA9&nbsp;&amp;&#233;&eacute;", "Caf\xC3\xA9 &\xC3\xA9\xC3\xA9"},
  };
  for (const auto& c : charsets) {
    folder_.Write("cs.htm", std::string("<HTML><HEAD>") + c.head + "</HEAD><BODY><TABLE><TR><TD>" + c.cell +
                                "</TD><TD>&nbsp;12.50&nbsp;</TD></TR></TABLE>");
    ASSERT_EQ(Varlen({"xlsx", "cs.htm", "--out", "cs.xlsx"}).status, 0) << c.cell;
    const json cs = Read("cs.xlsx");
    EXPECT_EQ(Text(cs["rows"][0][0]), c.text);
    EXPECT_EQ(cs["rows"][0][1][0], 12.5);
  }

  // What cannot make a workbook is refused before the run.
  folder_.Write("plain.txt", "@03\r\n?????\r\n");
  const struct {
    std::vector<std::string> args;
    const char* message;
  } refused[] = {
      {{"run", "plain.txt", "--out", "p.xlsx"}, "a workbook is made from an HTML template"},
      {{"run", "cells.htm", "--data", "cells.csv", "--out", "s/{code}.xlsx", "--split-by", "code"}, "a workbook is one file"},
      {{"run", "cells.htm", "--data", "cells.csv", "--out", "m.xlsx", "--multilevel"}, "a workbook is one file"},
      {{"xlsx", "cells.htm", "--out", "cells.txt"}, "the name ends in .xlsx"},
  };
  for (const auto& c : refused) {
    const CliRun r = Varlen(c.args);
    EXPECT_EQ(r.status, 2) << c.args[1];
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(folder_.Path("p.xlsx")));

  // libxlsxwriter is the module's: the program itself does not load it.
  const std::string ldd = folder_.Path("ldd.txt");
  ASSERT_EQ(std::system(("ldd " + std::string(VARLEN_CLI) + " > " + ldd).c_str()), 0);
  EXPECT_EQ(ReadWholeFile(ldd).find("xlsxwriter"), std::string::npos);
}

}  // namespace
}  // namespace varlen::testing
