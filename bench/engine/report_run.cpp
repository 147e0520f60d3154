// The reference report: an HTML template with a head, a page header with
// PAGENO, a detail line of 8 fields, two group levels whose sum lines show
// sum( #field) expressions, a page footer and a report end; prAutoSum, page
// breaks every 64 lines, records made in memory, output to a file.
//
//   report_run [records...]     (default 100000 1000000)
#include <sys/resource.h>
#include <unistd.h>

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
  // A folder of this run's own: another run (or user) may use the same name.
  std::string pattern = (std::filesystem::temp_directory_path() / "varlen-report-run-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path dir = pattern;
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
    // The data side costs nothing: its texts are made before the run.
    std::vector<std::string> ids, prices, amounts, qtys, regions;
    for (int k = 0; k < 1000; ++k) ids.push_back(std::to_string(k + 1));
    char buf[64];
    for (int p = 0; p < 100; ++p) {
      std::snprintf(buf, sizeof buf, "%.2f", 1.25 + p * 0.5);
      prices.push_back(buf);
      for (int q = 0; q < 17; ++q) {
        std::snprintf(buf, sizeof buf, "%.2f", (q + 1) * (1.25 + p * 0.5));
        amounts.push_back(buf);
      }
    }
    for (int q = 0; q < 17; ++q) qtys.push_back(std::to_string(q + 1));
    for (int g = 0; g < 1000; ++g) regions.push_back("Region " + std::to_string(g));
    report.OnNext = [&](TObject*, bool& next) {
      i = report.BeginOfReport ? 0 : i + 1;
      next = i < n;
    };
    report.OnGetGroupIndex = [&](TObject*, TReportLevel level, std::string& key) {
      // Keys change every 10 and every 1000 records.
      if (level == rlSum01) key = ids[(i / 10) % 1000];
      if (level == rlSum02) key = ids[(i / 1000) % 1000];
    };
    report.OnGetDetailHeadLine = [&](TObject*) { report.FieldByName("REGION").SetAsString(regions[(i / 1000) % 1000]); };
    report.OnGetDetailLine = [&](TObject*) {
      report.FieldByName("ID").SetAsString(ids[i % 1000]);
      report.FieldByName("NAME").SetAsString("Customer name");
      report.FieldByName("CITY").SetAsString("Vilnius");
      report.FieldByName("QTY").SetAsString(qtys[i % 17]);
      report.FieldByName("PRICE").SetAsString(prices[i % 100]);
      report.FieldByName("AMOUNT").SetAsString(amounts[(i % 100) * 17 + i % 17]);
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
