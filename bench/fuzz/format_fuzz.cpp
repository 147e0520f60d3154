// Fuzzes the format-file loader and line substitution: any bytes as an
// HTML, RTF or TXT template, loaded and every level produced.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "varlen/engine/Varlen.h"
#include "varlen/platform/MessageDialog.h"

using namespace varlen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string base = "/tmp/varlen-format-fuzz-" + std::to_string(::getpid());
  static bool quiet = [] {
    HeadlessDialogs()->SetEcho(false);
    return true;
  }();
  (void)quiet;
  if (size < 1) return 0;
  // The first byte chooses the kind and the switches.
  const uint8_t mode = data[0];
  static const char* const kinds[] = {".htm", ".rtf", ".txt"};
  const std::string file = base + kinds[mode % 3];
  if (FILE* f = std::fopen(file.c_str(), "wb")) {
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
  }
  TVarlen report;
  report.StripMarkers = (mode & 4) == 0;
  report.FillFields = (mode & 8) == 0;
  if (mode & 16) report.SetOptions(report.GetOptions() + TPrintOptions{prDoubleParse, prTrimField});
  std::string name = (mode & 32) ? "R" : "*";
  report.SetClearFieldsList(false);
  if (report.LoadFormat(file, name, 1 + (mode >> 6) % 3)) {
    for (int level = 0; level < kLevelCount; ++level) {
      report.FieldByNumber(static_cast<TReportLevel>(level), 1).SetAsString("value \x1b");
      EilPlist lines;
      report.MakeLine(static_cast<TReportLevel>(level), lines);
    }
  }
  HeadlessDialogs()->Clear();
  return 0;
}
