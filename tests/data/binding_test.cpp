// The binding on its own: the report's events are called here as the run
// calls them, and the field values read back after each one.
#include "DataFixture.h"
#include "varlen/data/CsvDataSet.h"
#include "varlen/data/DataSetBinding.h"
#include "varlen/data/RptDataBinding.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/Streaming.h"

namespace varlen::testing {
namespace {

const char* const kTemplate =
    "^^T\n"
    "@00\nhead <\xBFTITLE>????????\n"
    "@01\npage <\xBFREGION>??????\n"
    "@02\ndh <\xBFREGION>?????? <\xBF" "CUSTOMER>??????\n"
    "@03\nd <\xBFORDER_NO>??? <\xBF" "customer>?????? <\xBF" "AMOUNT>?????? <\xBF" "A_VERY_LONG_FIELD_NAME_X>????\n"
    "@04\ns1 <\xBF" "CUSTOMER>??????\n"
    "@05\ns2 <\xBFREGION>??????\n"
    "@14\nfoot <\xBFORDER_NO>???\n"
    "@15\nend <\xBFORDER_NO>??? <\xBFTITLE>????\n";

const char* const kData =
    "order_no,Customer,region,amount,a_very_long_field_name_x\n"
    "1,Ann,North,10.50,x1\n"
    "2,Ann,North,4,x2\n"
    "3,Bob,South,7.25,x3\n";

class BindingTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    report.SetClearFieldsList(false);
    std::string name = "*";
    ASSERT_TRUE(report.LoadFormat(Write("t.txt", kTemplate), name, 1)) << ::testing::PrintToString(MessageTexts());
    csv.SetFileName(Write("orders.csv", kData));
    csv.Open();
  }

  // One OnNext as the run makes it; BeginOfReport for the first call of a run.
  bool Next(bool begin = false) {
    report.BeginOfReport = begin;
    bool next = false;
    report.OnNext(&report, next);
    report.BeginOfReport = false;
    return next;
  }
  std::string Key(TReportLevel level) {
    std::string key;
    report.OnGetGroupIndex(&report, level, key);
    return key;
  }
  // Produces a level's values as the line substitution does: values
  // emptied, then the level's event.
  void Produce(TReportLevel level) {
    report.FieldByName("").ClrVAL();
    switch (level) {
      case rlHead: report.OnGetHeadLine(&report); break;
      case rlNewPage: report.OnGetNewPgLine(&report); break;
      case rlDetailHead: report.OnGetDetailHeadLine(&report); break;
      case rlDetail: report.OnGetDetailLine(&report); break;
      default: report.OnGetSumLine(&report, level);
    }
  }
  std::string Value(TReportLevel level, const std::string& name) {
    Produce(level);
    return report.FieldByName(name).GetAsString();
  }

  TVarlen report{nullptr};
  TCsvDataSet csv;
};

TEST_F(BindingTest, CurrentRecordForHeadToDetailPreviousForSumsFooterAndEnd) {
  DataSetBinding binding(report, &csv);
  binding.SetGroupColumn(rlSum01, "CUSTOMER");
  binding.SetGroupColumn(rlSum02, "Region");
  binding.Attach();

  ASSERT_TRUE(Next(true));
  EXPECT_EQ(Key(rlSum01), "Ann");
  EXPECT_EQ(Key(rlSum02), "North");
  EXPECT_EQ(Key(rlSum03), "");  // no column given
  EXPECT_EQ(Value(rlNewPage, "REGION"), "North");
  EXPECT_EQ(Value(rlDetailHead, "CUSTOMER"), "Ann");
  EXPECT_EQ(Value(rlDetail, "ORDER_NO"), "1");
  EXPECT_EQ(report.FieldByName("AMOUNT").GetAsString(), "10.50");
  EXPECT_EQ(report.FieldByName("A_VERY_LONG_FIELD_NAME_X").GetAsString(), "x1");  // longer than names read back

  ASSERT_TRUE(Next());
  ASSERT_TRUE(Next());
  EXPECT_EQ(Key(rlSum01), "Bob");
  EXPECT_EQ(Value(rlSum01, "CUSTOMER"), "Ann");  // the group just closed
  EXPECT_EQ(Value(rlSum02, "REGION"), "North");
  EXPECT_EQ(Value(rlFooter, "ORDER_NO"), "2");  // the last record of the page
  EXPECT_EQ(Value(rlNewPage, "REGION"), "South");
  EXPECT_EQ(Value(rlDetail, "ORDER_NO"), "3");

  EXPECT_FALSE(Next());
  EXPECT_EQ(Key(rlSum01), "");
  EXPECT_EQ(Value(rlSum01, "CUSTOMER"), "Bob");
  EXPECT_EQ(Value(rlEnd, "ORDER_NO"), "3");
  EXPECT_EQ(Value(rlNewPage, "REGION"), "South");  // a page of the final sums: the last record
  EXPECT_EQ(binding.GetRecordCount(), 3);
  EXPECT_FALSE(Next());  // at the end nothing moves
  EXPECT_EQ(Value(rlEnd, "ORDER_NO"), "3");
}

TEST_F(BindingTest, ANewRunStartsAtTheFirstRecord) {
  DataSetBinding binding(report, &csv);
  binding.Attach();
  ASSERT_TRUE(Next(true));
  ASSERT_TRUE(Next());
  ASSERT_TRUE(Next());
  EXPECT_FALSE(Next());
  ASSERT_TRUE(Next(true));
  EXPECT_EQ(binding.GetRecordCount(), 1);
  EXPECT_EQ(Value(rlDetail, "ORDER_NO"), "1");
  EXPECT_EQ(Value(rlSum01, "CUSTOMER"), "");  // nothing before the first record
}

TEST_F(BindingTest, EmptyDataSetEndsAtOnce) {
  TCsvDataSet empty;
  empty.SetFileName(Write("empty.csv", "order_no,customer\n"));
  DataSetBinding binding(report, &empty);  // opened by the first OnNext
  binding.Attach();
  EXPECT_FALSE(Next(true));
  EXPECT_EQ(binding.GetRecordCount(), 0);
  EXPECT_EQ(Value(rlHead, "TITLE"), "");
  EXPECT_EQ(Value(rlEnd, "ORDER_NO"), "");
}

TEST_F(BindingTest, FixedValuesInEveryLevelAfterTheColumns) {
  DataSetBinding binding(report, &csv);
  binding.SetValue("title", "Q3");
  binding.SetValue("Customer", "Zed");
  binding.SetValue("TITLE", "Q4");  // replaces
  binding.Attach();
  ASSERT_TRUE(Next(true));
  EXPECT_EQ(Value(rlHead, "TITLE"), "Q4");
  EXPECT_EQ(Value(rlDetail, "CUSTOMER"), "Zed");
  EXPECT_EQ(Value(rlSum01, "CUSTOMER"), "Zed");
  EXPECT_EQ(Value(rlEnd, "TITLE"), "Q4");
}

TEST_F(BindingTest, WithoutADataSetOnlyFixedValues) {
  DataSetBinding binding(report, nullptr);
  binding.SetValue("TITLE", "Plain");
  EXPECT_THROW(binding.SetGroupColumn(rlSum01, "customer"), EDatabaseError);
  binding.Attach();
  EXPECT_FALSE(report.OnNext);
  EXPECT_EQ(Value(rlHead, "TITLE"), "Plain");
  EXPECT_EQ(Value(rlDetail, "ORDER_NO"), "");
  EXPECT_EQ(Key(rlSum01), "");
}

TEST_F(BindingTest, HandlersAssignedBeforeAreCalledAfterTheFillingAndComeBack) {
  std::string seen;
  int nexts = 0;
  report.OnGetDetailLine = [&](TObject*) {
    seen = report.FieldByName("CUSTOMER").GetAsString();
    report.FieldByName("AMOUNT").SetAsString("own");
  };
  report.OnNext = [&](TObject*, bool&) { ++nexts; };
  {
    DataSetBinding binding(report, &csv);
    binding.Attach();
    binding.Attach();  // no second layer
    ASSERT_TRUE(Next(true));
    EXPECT_EQ(Value(rlDetail, "AMOUNT"), "own");
    EXPECT_EQ(seen, "Ann");
    EXPECT_EQ(nexts, 1);
  }  // the binding detaches as it goes
  ASSERT_TRUE(report.OnGetDetailLine);
  EXPECT_FALSE(report.OnGetHeadLine);
  seen.clear();
  Produce(rlDetail);
  EXPECT_EQ(seen, "");
  Next();
  EXPECT_EQ(nexts, 2);
}

TEST_F(BindingTest, GroupColumnMustExist) {
  DataSetBinding binding(report, &csv);
  try {
    binding.SetGroupColumn(rlSum02, "cutsomer");
    FAIL() << "no fault";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), Path("orders.csv") + ": no field named \"cutsomer\"");
  }
  EXPECT_THROW(binding.SetGroupColumn(rlDetail, "customer"), std::out_of_range);
  EXPECT_THROW(binding.SetGroupColumn(rlFooter, "customer"), std::out_of_range);
  binding.SetGroupColumn(rlSum10, "customer");
  binding.SetGroupColumn(rlSum10, "");  // removed again
  binding.Attach();
  ASSERT_TRUE(Next(true));
  EXPECT_EQ(Key(rlSum10), "");
}

// A field takes a column of another name: in the current record's levels
// and, for the levels after the data moved on, in the previous record's.
TEST_F(BindingTest, AFieldTakesTheColumnItIsMappedTo) {
  DataSetBinding binding(report, &csv);
  binding.SetFieldColumn("title", "Region");
  binding.SetFieldColumn("AMOUNT", "a_very_long_field_name_x");  // instead of the column of its name
  binding.SetFieldColumn("order_no", "customer");
  binding.SetFieldColumn("ORDER_NO", "");  // removed again: by name
  binding.SetFieldColumn("NO_SUCH_FIELD", "amount");  // a field the template lacks fills nothing
  try {
    binding.SetFieldColumn("TITLE", "regoin");
    FAIL() << "no fault";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), Path("orders.csv") + ": no field named \"regoin\"");
  }
  binding.Attach();
  ASSERT_TRUE(Next(true));
  EXPECT_EQ(Value(rlHead, "TITLE"), "North");  // the failed call kept the mapping before it
  EXPECT_EQ(Value(rlDetail, "AMOUNT"), "x1");
  EXPECT_EQ(report.FieldByName("ORDER_NO").GetAsString(), "1");
  EXPECT_EQ(report.FieldByName("CUSTOMER").GetAsString(), "Ann");
  ASSERT_TRUE(Next());
  ASSERT_TRUE(Next());
  EXPECT_FALSE(Next());
  EXPECT_EQ(Value(rlEnd, "TITLE"), "South");

  DataSetBinding unbound(report, nullptr);
  EXPECT_THROW(unbound.SetFieldColumn("TITLE", "region"), EDatabaseError);
}

// The component keeps its lines in the form file and hands them to the
// binding at Attach; a line that is no FIELD=column is refused.
TEST_F(BindingTest, TheComponentsFieldColumnsAreStreamedAndUsed) {
  TrptDataBinding stored;
  EXPECT_EQ(WriteProperties(stored), nlohmann::json::object());
  stored.SetFieldColumns({"TITLE = region", "", "AMOUNT=", "order_no=customer"});
  const nlohmann::json json = WriteProperties(stored);
  EXPECT_EQ(json, nlohmann::json::parse(R"({"FieldColumns": ["TITLE = region", "", "AMOUNT=", "order_no=customer"]})"));
  TrptDataBinding read;
  ReadProperties(read, json);
  EXPECT_EQ(read.GetFieldColumns(), stored.GetFieldColumns());
  read.SetReport(&report);
  read.SetDataSet(&csv);
  read.Attach();
  ASSERT_TRUE(Next(true));
  EXPECT_EQ(Value(rlHead, "TITLE"), "North");
  EXPECT_EQ(Value(rlDetail, "ORDER_NO"), "Ann");
  EXPECT_EQ(report.FieldByName("AMOUNT").GetAsString(), "10.50");  // nothing after "=": by name
  read.Detach();
  for (const char* bad : {"TITLE", "=region", "TITLE=regoin"}) {
    read.SetFieldColumns({bad});
    EXPECT_THROW(read.Attach(), Exception) << bad;
    EXPECT_FALSE(read.GetAttached()) << bad;
  }
}

}  // namespace
}  // namespace varlen::testing
