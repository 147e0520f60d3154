// Fuzzes a whole run: any bytes as a template of one kind, filled from a
// few dozen CSV records in two groups, with page sizes, options and the
// page-break handler's answer taken from the input. The run must end (no
// recursion, no crash), break at most once a write, and leave nothing but
// its report in the folder.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "varlen/calc/RptCalculator.h"
#include "varlen/data/CsvDataSet.h"
#include "varlen/data/DataSetBinding.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/MessageDialog.h"
#include "varlen/platform/Stream.h"

using namespace varlen;
namespace fs = std::filesystem;

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void WriteFile(const std::string& name, const uint8_t* data, size_t size) {
  if (FILE* f = std::fopen(name.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

}  // namespace

// Input: kind and options, page size, first page size, records and the
// handler's answer; then the template.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    std::string d = "/tmp/varlen-run-fuzz-" + std::to_string(::getpid());
    fs::create_directories(d);
    HeadlessDialogs()->SetEcho(false);
    ::setenv("VARLEN_INI", "/dev/null", 1);
    return d;
  }();
  if (size < 4) return 0;
  const uint8_t mode = data[0];
  static const char* const kinds[] = {".htm", ".rtf", ".txt"};
  const std::string kind = kinds[mode % 3];
  const std::string templ = dir + "/t" + kind;
  WriteFile(templ, data + 4, size - 4);
  // The records: a number, a text with markup characters, and two group
  // keys, the inner one changing every 4 records, the outer every 12.
  const int records = data[3] % 48;
  std::string csv = "N,TEXT,INNER,OUTER\n";
  for (int i = 1; i <= records; ++i)
    csv += std::to_string(i * 7 % 23) + ".5,a&b <" + std::to_string(i) + ">," + std::to_string(i / 4) + "," +
           std::to_string(i / 12) + "\n";
  const std::string csvFile = dir + "/d.csv";
  WriteFile(csvFile, reinterpret_cast<const uint8_t*>(csv.data()), csv.size());

  TVarlen report;
  report.SetFormatFile(templ);
  report.SetFormatName((mode & 8) ? "R" : "*");
  report.SetPrnFile(dir + "/PRX");
  TPrintOptions options = report.GetOptions() - TPrintOptions{prScaled};
  if (mode & 16) options.Include(prDoubleParse);
  if (mode & 32) options.Include(prAutoSum);
  if (mode & 64) options.Include(prOnePageReport);
  report.SetOptions(options);
  report.TrimLines = (mode & 128) != 0;
  report.PageBreaks = (data[3] & 128) == 0;
  report.SetPgSize(data[1] % 64);
  report.SetFirstPgSize(data[2] % 64);
  const bool toStream = (mode & 4) != 0;
  int breaks = 0;
  static const TNewPageAction answers[] = {paNewPage, paNewColumn, paNewDetailColumn, paNewPage};
  const TNewPageAction answer = answers[(data[3] >> 5) & 3];
  report.BeforeNewPage = [&](TObject*, int, int, TNewPageAction& action) {
    ++breaks;
    action = answer;
  };
  TCsvDataSet records_data;
  records_data.SetFileName(csvFile);
  records_data.Open();
  {
    DataSetBinding binding(report, &records_data);
    binding.SetGroupColumn(rlSum01, "INNER");
    binding.SetGroupColumn(rlSum02, "OUTER");
    binding.Attach();
    TrptCalculator calc(nullptr);
    report.SetXCalcExt(&calc);
    bool ok = false;
    if (toStream) {
      TMemoryStream out;
      ok = report.Execute(&out);
    } else {
      ok = report.Execute(nullptr);
    }
    report.SetXCalcExt(nullptr);
    // At most one break a write: the head, each record, each group change
    // (one a record, and the last), the end.
    Check(breaks <= 2 * records + 3);
    (void)ok;
  }
  // Only the template, the data and the report stay.
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    Check(name == "d.csv" || name.rfind("t.", 0) == 0 || name.rfind("PRX.", 0) == 0);
    if (name.rfind("PRX.", 0) == 0) fs::remove(e.path());
  }
  HeadlessDialogs()->Clear();
  return 0;
}
