// Whole runs fed by the binding: a CSV file and the same rows in SQLite give
// the same report, with groups, sums, pages and a calculator.
#include <functional>

#include "DataFixture.h"
#include "varlen/calc/RptCalculator.h"
#include "varlen/data/CsvDataSet.h"
#include "varlen/data/DataSetBinding.h"
#include "varlen/data/SQLiteDataSet.h"
#include "varlen/engine/Varlen.h"

namespace varlen::testing {
namespace {

const char* const kTemplate =
    "^^ORDERS\n"
    "@00\n"
    "Orders\n"
    "@01\n"
    "-- page <\xBFPAGENO>?? --\n"
    "@02\n"
    "<\xBFREGION>?????? / <\xBF" "CUSTOMER>??????\n"
    "@03\n"
    "  <\xBFORDER_NO>??? <\xBFPRODUCT>???????? <\xBFQTY>??? <\xBFPRICE>???^?? <\xBF" "AMOUNT=qty*price>?????^??\n"
    "@04\n"
    "  customer <\xBF" "CUSTOMER>?????? <\xBF" "C_AMOUNT=sum( #amount)>??????^??\n"
    "@05\n"
    "  region <\xBFREGION>?????? <\xBFR_AMOUNT=sum( #amount)>??????^??\n"
    "@14\n"
    "-- last order <\xBFORDER_NO>??? --\n"
    "@15\n"
    "total <\xBFT_AMOUNT=sum( #amount)>???????^?? after order <\xBFORDER_NO>???\n";

const char* const kRows[][5] = {
    {"1", "North", "Ann", "Pen", "2"},   {"2", "North", "Ann", "Ink", "1"}, {"3", "North", "Bob", "Pad", "4"},
    {"4", "South", "Cid", "Pen", "10"},  {"5", "South", "Cid", "Pad", "1"},
};
const char* const kPrices[] = {"1.50", "7.25", "0.99", "1.50", "0.99"};

// What a run of the template over kRows writes with pages of 10 lines.
const char* const kExpected =
    "Orders\r\n"
    "-- page  1 --\r\n"
    "North  / Ann   \r\n"
    "    1 Pen        2   1.50     3.00\r\n"
    "    2 Ink        1   7.25     7.25\r\n"
    "  customer Ann        10.25\r\n"
    "North  / Bob   \r\n"
    "    3 Pad        4   0.99     3.96\r\n"
    "  customer Bob         3.96\r\n"
    "  region North      14.21\r\n"
    "-- last order   3 --\r\n"
    "\f\r\n"
    "-- page  2 --\r\n"
    "South  / Cid   \r\n"
    "    4 Pen       10   1.50    15.00\r\n"
    "    5 Pad        1   0.99     0.99\r\n"
    "  customer Cid        15.99\r\n"
    "  region South      15.99\r\n"
    "total      30.20 after order   5\r\n";

class DataRunTest : public DataTest {
 protected:
  // A report of the template Tmpl (written to t.txt) with the calculator.
  void Configure(TVarlen& report, TrptCalculator& calc, const std::string& tmpl) {
    report.SetXCalcExt(&calc);
    report.SetFormatFile(Write("t.txt", tmpl));
    report.SetFormatName("*");
    report.SetPrnFile(Path("out"));
  }
  // After: what the application does once the binding is attached.
  std::string Run(TDataSet& data, const std::function<void(TVarlen&)>& after = {}) {
    TVarlen report(nullptr);
    TrptCalculator calc(nullptr);
    report.SetXCalcExt(&calc);
    report.SetFormatFile(Write("orders.txt", kTemplate));
    report.SetFormatName("*");
    report.SetPrnFile(Path("out"));
    report.SetOptions(TPrintOptions{prNumbersAlignRight, prAutoSum});
    report.SetPgSize(10);
    report.SetFirstPgSize(10);
    DataSetBinding binding(report, &data);
    binding.SetGroupColumn(rlSum01, "customer");
    binding.SetGroupColumn(rlSum02, "region");
    binding.Attach();
    if (after) after(report);
    EXPECT_TRUE(report.Execute(nullptr)) << ::testing::PrintToString(MessageTexts());
    EXPECT_EQ(binding.GetRecordCount(), 5);
    return Read(report.GetPrnFile());
  }
};

TEST_F(DataRunTest, CsvAndSQLiteGiveTheSameReport) {
  std::string csv = "order_no,region,customer,product,qty,price\r\n";
  std::string sql = "CREATE TABLE orders(order_no INTEGER, region TEXT, customer TEXT, product TEXT, qty INTEGER, "
                    "price TEXT);";
  for (size_t i = 0; i < std::size(kRows); ++i) {
    csv += std::string(kRows[i][0]) + "," + kRows[i][1] + "," + kRows[i][2] + "," + kRows[i][3] + "," + kRows[i][4] +
           "," + kPrices[i] + "\r\n";
    sql += std::string("INSERT INTO orders VALUES (") + kRows[i][0] + ",'" + kRows[i][1] + "','" + kRows[i][2] +
           "','" + kRows[i][3] + "'," + kRows[i][4] + ",'" + kPrices[i] + "');";
  }
  TCsvDataSet fromCsv;
  fromCsv.SetFileName(Write("orders.csv", csv));
  EXPECT_EQ(Run(fromCsv), kExpected);

  TSQLiteDataSet fromDb;
  fromDb.SetDatabaseName(MakeDb("orders.db", sql));
  fromDb.SetSQL("SELECT * FROM orders ORDER BY region, customer, order_no");
  EXPECT_EQ(Run(fromDb), kExpected);
}

// The binding's group keys are read without a copy only while its own
// handler gives them: a handler the application sets afterwards decides.
TEST_F(DataRunTest, AGroupKeyHandlerSetAfterTheBindingDecides) {
  std::string csv = "order_no,region,customer,product,qty,price\r\n";
  for (size_t i = 0; i < std::size(kRows); ++i)
    csv += std::string(kRows[i][0]) + "," + kRows[i][1] + "," + kRows[i][2] + "," + kRows[i][3] + "," + kRows[i][4] +
           "," + kPrices[i] + "\r\n";
  TCsvDataSet data;
  data.SetFileName(Write("orders.csv", csv));
  const std::string report = Run(data, [](TVarlen& r) {
    r.GroupKeyLevels = ~0u;
    r.OnGetGroupIndex = [](TObject*, TReportLevel, std::string& key) { key = "one group"; };
  });
  const auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = report.find(what); at != std::string::npos; at = report.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("  customer "), 1u) << report;
  EXPECT_EQ(count("  region "), 1u) << report;
  EXPECT_NE(report.find("total      30.20 after order   5"), std::string::npos) << report;
}

// A fault in the data in the middle of a run ends it with the message that
// names the place, and the report is not reported finished.
TEST_F(DataRunTest, BrokenRecordEndsTheRun) {
  std::string csv = "order_no,region,customer,product,qty,price\n";
  for (int i = 0; i < 300; ++i) csv += std::to_string(i) + ",North,Ann,Pen,1,1.00\n";
  csv += "300,North,\"Ann,Pen,1,1.00\n";
  TCsvDataSet data;
  data.SetFileName(Write("broken.csv", csv));
  TVarlen report(nullptr);
  report.SetFormatFile(Write("orders.txt", kTemplate));
  report.SetFormatName("*");
  report.SetPrnFile(Path("out"));
  DataSetBinding binding(report, &data);
  binding.Attach();
  EXPECT_FALSE(report.Execute(nullptr));
  const auto texts = MessageTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find(Path("broken.csv") + ":302:11: quoted field is not closed"), std::string::npos) << texts[0];
}

// Expressions read every column, printed or not: of the current record in
// the detail, of the record a sum level closes there. A name nothing gives,
// a failed expression and a text that is no number are field warnings with
// the first record and a count; the report's bytes stay what they were.
TEST_F(DataRunTest, ExpressionsReadEveryColumnAndFailuresAreWarnings) {
  const char* const tmpl =
      "^^T\n"
      "@03\n"
      "<\xBFITEM>??? <\xBF" "AMOUNT=qty*price>???^?? <\xBF" "BAD=qty*>??? <\xBF" "TYPO=qty*prise>??? <\xBF" "N=qty+1>??\n"
      "@04\n"
      "= <\xBFLAST=qty*price>???^??\n";
  TCsvDataSet data;
  data.SetFileName(Write("items.csv", "item,grp,qty,price\nPen,a,2,1.5\nInk,a,x,7.25\nPad,b,3,0.99\n"));
  TVarlen report(nullptr);
  TrptCalculator calc(nullptr);
  Configure(report, calc, tmpl);
  DataSetBinding binding(report, &data);
  binding.SetGroupColumn(rlSum01, "grp");
  binding.Attach();
  std::vector<std::string> told;
  report.OnFieldWarning = [&](TObject*, const TFieldWarning& w) { told.push_back(w.Field); };
  ASSERT_TRUE(report.Execute(nullptr)) << ::testing::PrintToString(MessageTexts());
  EXPECT_EQ(Read(report.GetPrnFile()),
            "Pen   3.00 ###   0  3\r\n"
            "Ink   0.00 ###   0  1\r\n"
            "=   0.00\r\n"
            "Pad   2.97 ###   0  4\r\n"
            "=   2.97\r\n");
  struct Want {
    TFieldWarningKind kind;
    TReportLevel level;
    const char* field;
    const char* expression;
    const char* message;
    int64_t first, count;
  };
  const Want want[] = {
      {TFieldWarningKind::Expression, rlDetail, "BAD", "qty*", "Syntax error. (the field shows #)", 1, 3},
      {TFieldWarningKind::Expression, rlDetail, "TYPO", "qty*prise",
       "\"prise\" has no value (no field, data column or [DEFAULT] value of that name): read as 0", 1, 3},
      {TFieldWarningKind::NotNumber, rlDetail, "AMOUNT", "qty*price", "qty is \"x\", not a number: read as 0", 2, 1},
      {TFieldWarningKind::NotNumber, rlDetail, "BAD", "qty*", "qty is \"x\", not a number: read as 0", 2, 1},
      {TFieldWarningKind::NotNumber, rlDetail, "TYPO", "qty*prise", "qty is \"x\", not a number: read as 0", 2, 1},
      {TFieldWarningKind::NotNumber, rlDetail, "N", "qty+1", "qty is \"x\", not a number: read as 0", 2, 1},
      {TFieldWarningKind::NotNumber, rlSum01, "LAST", "qty*price", "qty is \"x\", not a number: read as 0", 2, 1},
  };
  const auto& got = report.GetFieldWarnings();
  ASSERT_EQ(got.size(), std::size(want));
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].Kind, want[i].kind);
    EXPECT_EQ(got[i].Level, want[i].level);
    EXPECT_EQ(got[i].Field, want[i].field);
    EXPECT_EQ(got[i].Expression, want[i].expression);
    EXPECT_EQ(got[i].Message, want[i].message);
    EXPECT_EQ(got[i].FirstRecord, want[i].first);
    EXPECT_EQ(got[i].Count, want[i].count);
    EXPECT_EQ(told[i], want[i].field);
  }
}

// A division by zero ends the run with the field, the expression and the
// record it was made for.
TEST_F(DataRunTest, DivisionByZeroNamesFieldExpressionAndRecord) {
  TCsvDataSet data;
  data.SetFileName(Write("items.csv", "item,qty\nPen,2\nInk,1\n"));
  TVarlen report(nullptr);
  TrptCalculator calc(nullptr);
  Configure(report, calc, "^^T\n@03\n<\xBFITEM>??? <\xBF" "R=10/(qty-1)>???\n");
  DataSetBinding binding(report, &data);
  binding.Attach();
  EXPECT_FALSE(report.Execute(nullptr));
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{"R (level 3, 10/(qty-1)): Floating point division by zero, at record 2"});
}

// The binding's decimal comma: the report reads 1.234,56 and writes its
// numbers with a comma; a cut is counted, with its width, and told once.
TEST_F(DataRunTest, DecimalCommaOfTheBindingAndCutsCounted) {
  TCsvDataSet data;
  data.SetDelimiter(';');
  data.SetFileName(Write("items.csv", "item;qty;price\nPencil case;2;1.234,5\nInk;1;23,75\nNotebook;3;0,99\n"));
  TVarlen report(nullptr);
  TrptCalculator calc(nullptr);
  Configure(report, calc, "^^T\n@03\n<\xBFITEM>???? <\xBFPRICE>????^?? <\xBF" "A=qty*price>?????^??\n");
  DataSetBinding binding(report, &data);
  binding.SetDecimalComma(true);
  binding.Attach();
  ASSERT_TRUE(report.Execute(nullptr)) << ::testing::PrintToString(MessageTexts());
  EXPECT_EQ(Read(report.GetPrnFile()),
            "Penc 1234,50  2469,00\r\n"
            "Ink    23,75    23,75\r\n"
            "Note    0,99     2,97\r\n");
  ASSERT_EQ(report.GetFieldWarnings().size(), 1u);
  const TFieldWarning& w = report.GetFieldWarnings()[0];
  EXPECT_EQ(w.Kind, TFieldWarningKind::Cut);
  EXPECT_EQ(w.Field, "ITEM");
  EXPECT_EQ(w.Width, 4);
  EXPECT_EQ(w.FirstRecord, 1);
  EXPECT_EQ(w.Count, 2);
}

}  // namespace
}  // namespace varlen::testing
