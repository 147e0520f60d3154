// The reference report: an HTML template with a head, a page header with
// PAGENO, a detail line of 8 fields, two group levels whose sum lines show
// sum( #field) expressions, a page footer and a report end; prAutoSum, page
// breaks every 64 lines, records made in memory, output to a file.
//
//   report_run [records...]     (default 100000 1000000)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "varlen/calc/RptCalculator.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/MessageDialog.h"

using namespace varlen;

static const char* const kTemplate =
    "<HTML>\r\n^^BENCH\r\n<BODY>\r\n"
    "@00\r\n<H1>Reference report</H1>\r\n"
    "@01\r\n<P>Page <\xBFPAGENO>????</P><TABLE>\r\n"
    "@02\r\n<TR><TD COLSPAN=8><\xBFREGION>????????????</TD></TR>\r\n"
    "@03\r\n<TR><TD><\xBFID>????????</TD><TD><\xBFNAME>????????????????????</TD><TD><\xBF" "CITY>????????????</TD>"
    "<TD><\xBFQTY>?????</TD><TD><\xBFPRICE>??????^??</TD><TD><\xBF" "AMOUNT>?????????^??</TD>"
    "<TD><\xBF" "DAY>??????????</TD><TD><\xBFNOTE>????????????????</TD></TR>\r\n"
    "@04\r\n<TR><TD COLSPAN=3>Customer</TD><TD><\xBF" "C_QTY=sum( #qty)>??????</TD><TD></TD>"
    "<TD><\xBF" "C_AMOUNT=sum( #amount)>??????????^??</TD></TR>\r\n"
    "@05\r\n<TR><TD COLSPAN=3>Region</TD><TD><\xBFR_QTY=sum( #qty)>???????</TD><TD></TD>"
    "<TD><\xBFR_AMOUNT=sum( #amount)>???????????^??</TD></TR>\r\n"
    "@14\r\n</TABLE>\r\n"
    "@15\r\n<P>Total <\xBFT_AMOUNT=sum( #amount)>?????????????^??</P></TABLE></BODY></HTML>\r\n";

static long PeakKiB() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

int main(int argc, char** argv) {
  std::vector<long> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atol(argv[i]));
  if (counts.empty()) counts = {100000, 1000000};
  if (auto* h = HeadlessDialogs()) h->SetEcho(true);
  const auto dir = std::filesystem::temp_directory_path() / "varlen-bench";
  std::filesystem::create_directories(dir);
  const std::string templ = (dir / "bench.htm").string();
  std::ofstream(templ, std::ios::binary) << kTemplate;

  for (long n : counts) {
    TVarlen report;
    TrptCalculator calc;
    report.SetXCalcExt(&calc);
    report.SetFormatFile(templ);
    report.SetFormatName("*");
    report.SetPrnFile((dir / "PRX").string());
    report.SetOptions(TPrintOptions{prNumbersAlignRight, prAutoSum});
    report.SetPgSize(64);
    report.SetFirstPgSize(64);
    long i = 0;
    char buf[64];
    report.OnNext = [&](TObject*, bool& next) {
      i = report.BeginOfReport ? 0 : i + 1;
      next = i < n;
    };
    report.OnGetGroupIndex = [&](TObject*, TReportLevel level, std::string& key) {
      if (level == rlSum01) key = std::to_string(i / 10);
      if (level == rlSum02) key = std::to_string(i / 1000);
    };
    report.OnGetDetailHeadLine = [&](TObject*) { report.FieldByName("REGION").SetAsString("Region " + std::to_string(i / 1000)); };
    report.OnGetDetailLine = [&](TObject*) {
      report.FieldByName("ID").SetAsString(std::to_string(i + 1));
      report.FieldByName("NAME").SetAsString("Customer name");
      report.FieldByName("CITY").SetAsString("Vilnius");
      report.FieldByName("QTY").SetAsString(std::to_string(i % 17 + 1));
      std::snprintf(buf, sizeof buf, "%.2f", 1.25 + (i % 100) * 0.5);
      report.FieldByName("PRICE").SetAsString(buf);
      std::snprintf(buf, sizeof buf, "%.2f", (i % 17 + 1) * (1.25 + (i % 100) * 0.5));
      report.FieldByName("AMOUNT").SetAsString(buf);
      report.FieldByName("DAY").SetAsString("2026-12-22");
      report.FieldByName("NOTE").SetAsString("no remark");
    };
    const auto start = std::chrono::steady_clock::now();
    const bool ok = report.Execute(nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto bytes = std::filesystem::file_size(report.GetPrnFile());
    std::printf("%ld records: %s, %.3f s, %.0f records/s, %llu bytes, peak %.1f MB\n", n, ok ? "ok" : "FAILED",
                seconds, n / seconds, static_cast<unsigned long long>(bytes), PeakKiB() / 1024.0);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
