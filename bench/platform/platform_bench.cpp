// Costs that a report pays at construction and during a run: reading
// VARLEN.INI, asking the printer for its page height (first use against an
// unreachable server, then cached), and writing output lines.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "varlen/platform/IniFile.h"
#include "varlen/platform/Printers.h"
#include "varlen/platform/Stream.h"

namespace varlen {
namespace {

std::string TempFile(const std::string& name, const std::string& bytes) {
  std::string path = std::filesystem::temp_directory_path() / ("varlen-bench-" + std::to_string(::getpid()) + name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string TypicalIni() {
  std::string s = "[PAGE]\r\nPAGEBREAK=<PAGE>\r\nPAGEBREAKRTF=\\page\r\nPAGEBREAKTXT=\f\r\nTOP=*\r\nBOTTOM=2.5\r\n";
  s += "[DEFAULT]\r\n";
  for (int i = 0; i < 20; ++i) s += "Field" + std::to_string(i) + "=Constant value " + std::to_string(i) + "\r\n";
  s += "[SUBST]\r\nlp1=Epson\r\n[Epson]\r\n<WIDTH>=136\r\n<PRINTER>=socket://10.0.0.5:9100\r\n<B>=&#27E\r\n</B>=&#27F\r\n";
  return s;
}

// A component reads [PAGE] at construction: open, parse, read the section.
void BM_IniReadPageSection(benchmark::State& state) {
  const std::string path = TempFile("typical.ini", TypicalIni());
  for (auto _ : state) {
    TIniFile ini(path);
    benchmark::DoNotOptimize(ini.ReadSectionValues("PAGE"));
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_IniReadPageSection);

// Throughput on the largest file read (1 MiB of short entries).
void BM_IniParseLargest(benchmark::State& state) {
  std::string text = "[DEFAULT]\n";
  while (text.size() < TIniFile::kMaxFileSize) text += "Key" + std::to_string(text.size()) + "=some value\n";
  for (auto _ : state) benchmark::DoNotOptimize(TIniFile::FromText(text).SectionExists("DEFAULT"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_IniParseLargest)->Unit(benchmark::kMillisecond);

// First use of the CUPS service with a configured server that is down:
// what the first report of a process pays once.
void FirstUse(benchmark::State& state, const char* server) {
  ::setenv("CUPS_SERVER", server, 1);
  for (auto _ : state) {
    CupsPrinterService service;
    benchmark::DoNotOptimize(service.PageHeightMm());
  }
  ::unsetenv("CUPS_SERVER");
}
void BM_PrinterFirstUseNoSocket(benchmark::State& state) { FirstUse(state, "/nonexistent/cups.sock"); }
void BM_PrinterFirstUseRefused(benchmark::State& state) { FirstUse(state, "127.0.0.1:1"); }
// A routed address where nothing answers: the connect timeout is all.
void BM_PrinterFirstUseBlackhole(benchmark::State& state) { FirstUse(state, "10.255.255.1:631"); }
BENCHMARK(BM_PrinterFirstUseNoSocket)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrinterFirstUseRefused)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrinterFirstUseBlackhole)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every later report: the cached answer.
void BM_PrinterCachedPageHeight(benchmark::State& state) {
  ::setenv("CUPS_SERVER", "/nonexistent/cups.sock", 1);
  CupsPrinterService service;
  service.HasPrinters();
  for (auto _ : state) benchmark::DoNotOptimize(service.PageHeightMm());
  ::unsetenv("CUPS_SERVER");
}
BENCHMARK(BM_PrinterCachedPageHeight);

// An output line of 80 bytes: unbuffered file stream, memory stream.
void BM_FileStreamLine(benchmark::State& state) {
  const std::string path = TempFile("out.txt", "");
  TFileStream out(path, fmCreate);
  const std::string line(78, 'x');
  for (auto _ : state) {
    out.WriteString(line);
    out.WriteString("\r\n");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 80);
  out.Close();
  std::filesystem::remove(path);
}
BENCHMARK(BM_FileStreamLine);

void BM_MemoryStreamLine(benchmark::State& state) {
  TMemoryStream out;
  const std::string line(78, 'x');
  for (auto _ : state) {
    out.WriteString(line);
    out.WriteString("\r\n");
    if (out.GetSize() > (64 << 20)) out.Clear();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 80);
}
BENCHMARK(BM_MemoryStreamLine);

}  // namespace
}  // namespace varlen
