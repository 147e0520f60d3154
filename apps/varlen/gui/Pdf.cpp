// varlen pdf in the module: a finished report printed to a PDF file as the
// viewer prints it, on Qt's offscreen platform.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>

#include "GuiModule.h"
#include "varlen/engine/OutputFiles.h"
#include "varlen/platform/Exception.h"
#include "varlen/platform/qt/QtPrinter.h"
#include "varlen/platform/qt/QtServices.h"
#include "varlen/viewers/ViewerFactory.h"

namespace varlen::cli {
namespace {

// "Target: No space left on device" when the file system of Fd is full:
// the likely reason of a failed print, which the printer keeps to itself.
std::string FullDisk(int Fd, const std::string& Target) {
  struct statvfs fs {};
  if (Fd < 0 || ::fstatvfs(Fd, &fs) != 0 || fs.f_bavail > 0) return {};
  return Target + ": " + std::strerror(ENOSPC);
}

// Why the PDF in Fd is not whole, or "": its cross-reference table, found
// from the end, must point at each of its objects. A write that failed
// anywhere leaves the end missing or the offsets wrong. Only the table and
// the head of each object are read: the file may be large.
std::string PdfFault(int Fd, const std::string& Target) {
  auto broken = [&] {
    const std::string full = FullDisk(Fd, Target);
    return full.empty() ? Target + ": the printer wrote an incomplete PDF" : full;
  };
  struct stat st {};
  if (::fstat(Fd, &st) != 0 || st.st_size <= 0) return broken();
  const size_t size = static_cast<size_t>(st.st_size);
  auto read = [&](size_t at, size_t count) {
    std::string out(std::min(count, size - std::min(at, size)), '\0');
    size_t got = 0;
    while (got < out.size()) {
      const ssize_t n = ::pread(Fd, out.data() + got, out.size() - got, static_cast<off_t>(at + got));
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    out.resize(got);
    return out;
  };
  const size_t tailAt = size > 1024 ? size - 1024 : 0;
  const std::string tail = read(tailAt, 1024);
  const size_t end = tail.rfind("%%EOF");
  const size_t start = tail.rfind("startxref", end);
  if (end == std::string::npos || start == std::string::npos ||
      tail.find_first_not_of("\r\n \t", end + 5) != std::string::npos)
    return broken();
  const size_t xref = std::strtoull(tail.c_str() + start + 9, nullptr, 10);
  if (xref >= tailAt + start) return broken();
  const std::string pdf = read(xref, tailAt + start - xref);  // the table and the trailer
  if (pdf.compare(0, 4, "xref") != 0) return broken();
  const size_t trailer = pdf.find("trailer");
  if (trailer == std::string::npos) return broken();
  std::istringstream table(pdf.substr(4, trailer - 4));
  long first = 0, count = 0;
  int objects = 0;
  while (table >> first >> count) {
    for (long i = 0; i < count; ++i) {
      unsigned long long offset = 0;
      int generation = 0;
      std::string kind;
      if (!(table >> offset >> generation >> kind)) return broken();
      if (kind != "n") continue;
      const std::string head = std::to_string(first + i) + " " + std::to_string(generation) + " obj";
      if (offset >= xref || read(offset, head.size()) != head) return broken();
      ++objects;
    }
  }
  return objects > 0 ? std::string() : broken();
}

}  // namespace

int GuiPrintPdf(const PdfArgs& a) {
  static int argc = 1;
  static char name[] = "varlen";
  static char* argv[] = {name, nullptr};
  GuiApplication app(argc, argv, /*Offscreen=*/true, /*Headless=*/true);
  std::unique_ptr<TCustomWWWRepViewer> viewer = CreateReportViewer(ReportFileKindOf(a.file));
  if (!viewer) {
    std::fprintf(stderr, "varlen pdf: no viewer prints this kind of report: %s\n", a.file.c_str());
    return kExitFailed;
  }
  viewer->SetCharset(static_cast<TFontCharset>(a.charset));
  viewer->SetPrintMarginTop(a.margins[0]);
  viewer->SetPrintMarginBottom(a.margins[1]);
  viewer->SetPrintMarginLeft(a.margins[2]);
  viewer->SetPrintMarginRight(a.margins[3]);
  viewer->SetTitle(a.title);
  viewer->SetTitlePrintStyle(a.style);
  viewer->LoadFromFile(a.file);  // a file that cannot be read is reported on stderr
  if (viewer->CurrentFile().empty()) return kExitFailed;
  std::optional<TOutputFile> out;
  try {
    out.emplace(a.out);
  } catch (const Exception& e) {
    std::fprintf(stderr, "varlen pdf: %s\n", e.Message().c_str());
    return kExitFailed;
  }
  try {
    // Qt's printer writes to a name and says nothing of failed writes: it
    // is given this very temporary file by descriptor, and the file is
    // read back before it takes the target's place.
    std::string name = out->Direct() ? a.out : "/proc/self/fd/" + std::to_string(out->Handle());
    if (!out->Direct() && ::access(name.c_str(), W_OK) != 0) name = out->TemporaryName();  // no /proc
    {
      PrintToFileScope toFile(name);
      const int pages = viewer->PrintWithTitle(a.fromPage, a.toPage);
      if (pages <= 0) {
        std::fprintf(stderr, "varlen pdf: no page in the range %d-%d\n", a.fromPage, a.toPage);
        return kExitFailed;
      }
    }
    if (!out->Direct())
      if (const std::string fault = PdfFault(out->Handle(), a.out); !fault.empty()) {
        std::fprintf(stderr, "varlen pdf: %s\n", fault.c_str());
        return kExitFailed;
      }
    out->Commit();
  } catch (const Exception& e) {
    const std::string full = out->Direct() ? std::string() : FullDisk(out->Handle(), a.out);
    std::fprintf(stderr, "varlen pdf: %s\n", full.empty() ? e.Message().c_str() : (full + " (" + e.Message() + ")").c_str());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace varlen::cli
