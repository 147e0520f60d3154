// The real-data tables run through the component: a data set, the binding,
// the calculator and the report, the output compared byte for byte.
#include "DataFixture.h"
#include "RealDataCases.h"
#include "varlen/calc/RptCalculator.h"
#include "varlen/data/CsvDataSet.h"
#include "varlen/data/DataSetBinding.h"
#include "varlen/data/SQLiteDataSet.h"
#include "varlen/engine/Varlen.h"

namespace varlen::testing {
namespace {

// Each case becomes a full report run: template and data go to files, the data set is chosen by
// file name and bound to the report, and the printed file is compared. The groups at the end
// supply the cases.
class RealDataRun : public DataTest, public ::testing::WithParamInterface<RealDataCase> {};

// The index in kPrintOptionNames is taken as the enum value, so both must keep the same order. An
// unknown name fails the test without stopping it, hence the valid fallback.
TPrintOption OptionNamed(const std::string& name) {
  for (int i = 0; i < 11; ++i)
    if (name == kPrintOptionNames[i]) return static_cast<TPrintOption>(i);
  ADD_FAILURE() << "no option " << name;
  return prNumbersAlignRight;
}

TEST_P(RealDataRun, Component) {
  const RealDataCase& c = GetParam();
  TVarlen report(nullptr);
  TrptCalculator calc(nullptr);
  report.SetXCalcExt(&calc);
  report.SetFormatFile(Write(c.templateFile, c.templ));
  report.SetFormatName("*");
  report.SetPrnFile(Path("out"));
  TPrintOptions options = report.GetOptions();
  // Changes apply in order to the report's own defaults: "-X" takes X out, "X" puts it in.
  for (const std::string& o : c.options)
    if (o[0] == '-')
      options.Exclude(OptionNamed(o.substr(1)));
    else
      options.Include(OptionNamed(o));
  report.SetOptions(options);
  std::unique_ptr<TDataSet> data;
  if (std::string(c.dataFile).ends_with(".db")) {
    auto db = std::make_unique<TSQLiteDataSet>();
    db->SetDatabaseName(MakeDb(c.dataFile, c.data));
    data = std::move(db);
  } else {
    auto csv = std::make_unique<TCsvDataSet>();
    csv->SetFileName(Write(c.dataFile, c.data));
    data = std::move(csv);
  }
  // The binding gets a plain pointer; data is declared earlier and so outlives it.
  DataSetBinding binding(report, data.get());
  binding.SetRawValues(c.raw);
  binding.Attach();
  // A failed run ends the test here, before the output is read.
  ASSERT_TRUE(report.Execute(nullptr)) << ::testing::PrintToString(MessageTexts());
  EXPECT_EQ(Read(report.GetPrnFile()), c.expected);
}

// NameOf must give a distinct name for each case within a group, as GoogleTest rejects duplicates.
INSTANTIATE_TEST_SUITE_P(Escaping, RealDataRun, ::testing::ValuesIn(EscapeCases()),
                         [](const auto& info) { return NameOf(info.param); });
INSTANTIATE_TEST_SUITE_P(Utf8, RealDataRun, ::testing::ValuesIn(Utf8Cases()),
                         [](const auto& info) { return NameOf(info.param); });
INSTANTIATE_TEST_SUITE_P(Rtf, RealDataRun, ::testing::ValuesIn(RtfCases()),
                         [](const auto& info) { return NameOf(info.param); });
INSTANTIATE_TEST_SUITE_P(Numbers, RealDataRun, ::testing::ValuesIn(NumberCases()),
                         [](const auto& info) { return NameOf(info.param); });
INSTANTIATE_TEST_SUITE_P(CsvNumbers, RealDataRun, ::testing::ValuesIn(CsvNumberCases()),
                         [](const auto& info) { return NameOf(info.param); });

}  // namespace
}  // namespace varlen::testing
