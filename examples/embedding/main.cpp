// Embedding a report in a program: the sample template filled from the
// sample database, as `varlen run` does it.
//
//   orders-report TEMPLATE DATABASE OUTPUT
#include <cstdio>
#include <string>

#include <varlen/varlen.h>  // the engine, the calculator, the data sets

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s TEMPLATE DATABASE OUTPUT\n", argv[0]);
    return 2;
  }
  using namespace varlen;
  TVarlen report;
  TrptCalculator calc;  // evaluates the template's expressions and sums
  report.SetXCalcExt(&calc);
  report.SetFormatFile(argv[1]);
  report.SetFormatName("*");
  report.SetPrnFile(argv[3]);
  report.SetOptions({prNumbersAlignRight, prAutoSum, prDoubleParse});
  report.SetPgSize(50);  // lines a page: one A4 or Letter sheet
  report.SetFirstPgSize(50);

  TSQLiteDataSet orders;
  orders.SetDatabaseName(argv[2]);
  orders.SetTableName("orders_by_region");
  try {
    orders.Open();
  } catch (const EDatabaseError& e) {
    std::fprintf(stderr, "%s\n", e.Message().c_str());
    return 1;
  }
  DataSetBinding binding(report, &orders);  // OnNext, group keys and field values
  binding.SetGroupColumn(rlSum01, "customer");
  binding.SetGroupColumn(rlSum02, "region");
  binding.Attach();
  report.OnGetSecondParseFields = [&](TObject*) {  // "page N of M" and the record count
    report.FieldByName("&PAGES").SetAsString(std::to_string(report.GetIntPgNumber()));
    report.FieldByName("&RECORDS").SetAsString(std::to_string(binding.GetRecordCount()));
  };

  if (!report.Execute(nullptr)) return 1;  // the message is on standard error
  std::printf("%s: %lld orders, %d pages\n", report.GetPrnFile().c_str(),
              static_cast<long long>(binding.GetRecordCount()), report.GetIntPgNumber());
  return 0;
}
