// varlen pdf in the module: a finished report printed to a PDF file as the
// viewer prints it, on Qt's offscreen platform.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "GuiModule.h"
#include "varlen/engine/OutputFiles.h"
#include "varlen/platform/Exception.h"
#include "varlen/platform/qt/QtPrinter.h"
#include "varlen/platform/qt/QtServices.h"
#include "varlen/platform/qt/RichEdit.h"
#include "varlen/viewers/RptTXTViewer.h"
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

// The words of a file from an offset on, read a piece at a time.
class Words {
 public:
  Words(int Fd, uint64_t From) : fd_(Fd), at_(From) {}
  bool Next(std::string& Word) {
    Word.clear();
    for (;;) {
      if (next_ == piece_.size()) {
        piece_.resize(64 << 10);
        const ssize_t got = ::pread(fd_, piece_.data(), piece_.size(), static_cast<off_t>(at_));
        piece_.resize(got > 0 ? static_cast<size_t>(got) : 0);
        at_ += piece_.size();
        next_ = 0;
        if (piece_.empty()) return !Word.empty();
      }
      const char c = piece_[next_++];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') Word += c;
      else if (!Word.empty()) return true;
    }
  }

 private:
  int fd_;
  uint64_t at_;
  std::string piece_;
  size_t next_ = 0;
};

// Why the PDF in Fd is not whole, or "": its cross-reference table, found
// from the end, must point at each of its objects. A write that failed
// anywhere leaves the end missing or the offsets wrong. Read in pieces: a
// long report's PDF is not held.
std::string PdfFault(int Fd, const std::string& Target) {
  auto broken = [&] {
    const std::string full = FullDisk(Fd, Target);
    return full.empty() ? Target + ": the printer wrote an incomplete PDF" : full;
  };
  struct stat st {};
  if (::fstat(Fd, &st) != 0 || st.st_size <= 0) return broken();
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  auto read = [&](uint64_t from, size_t count) {
    std::string bytes(count, '\0');
    const ssize_t got = ::pread(Fd, bytes.data(), count, static_cast<off_t>(from));
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
  };
  const uint64_t tailAt = size > 1024 ? size - 1024 : 0;
  const std::string tail = read(tailAt, static_cast<size_t>(size - tailAt));
  const size_t end = tail.rfind("%%EOF");
  const size_t start = tail.rfind("startxref", end);
  if (end == std::string::npos || start == std::string::npos ||
      tail.find_first_not_of("\r\n \t", end + 5) != std::string::npos)
    return broken();
  const uint64_t xref = std::strtoull(tail.c_str() + start + 9, nullptr, 10);
  if (xref >= size || read(xref, 4) != "xref") return broken();
  Words table(Fd, xref + 4);
  std::string word;
  int objects = 0;
  bool trailer = false;
  while (table.Next(word)) {
    if (word == "trailer") {
      trailer = true;
      break;
    }
    const long first = std::strtol(word.c_str(), nullptr, 10);
    if (!table.Next(word)) return broken();
    const long count = std::strtol(word.c_str(), nullptr, 10);
    for (long i = 0; i < count; ++i) {
      std::string offset, generation, kind;
      if (!table.Next(offset) || !table.Next(generation) || !table.Next(kind)) return broken();
      if (kind != "n") continue;
      const uint64_t at = std::strtoull(offset.c_str(), nullptr, 10);
      const std::string head = std::to_string(first + i) + " " + std::to_string(std::atoi(generation.c_str())) + " obj";
      if (at >= xref || read(at, head.size()) != head) return broken();
      ++objects;
    }
  }
  return trailer && objects > 0 ? std::string() : broken();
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
  // A text report prints a page at a time, not loaded first; LoadFromFile
  // would report a file that cannot be read on stderr.
  auto* text = dynamic_cast<TrptTXTViewer*>(viewer.get());
  if (!text) {
    viewer->LoadFromFile(a.file);
    if (viewer->CurrentFile().empty()) return kExitFailed;
  } else if (const int fd = ::open(a.file.c_str(), O_RDONLY | O_CLOEXEC); fd < 0) {
    std::fprintf(stderr, "varlen pdf: %s: %s\n", a.file.c_str(), std::strerror(errno));
    return kExitFailed;
  } else {
    ::close(fd);
  }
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
      // A page range is the rich edit's own print, of the report loaded.
      const bool range = a.fromPage > 1 || a.toPage > 0;
      int pages = text && !range ? text->PrintFile(a.file) : -1;
      if (pages < 0) {
        if (text) {
          viewer->LoadFromFile(a.file);
          if (viewer->CurrentFile().empty()) return kExitFailed;
        }
        const int to = a.toPage > 0 ? a.toPage : std::numeric_limits<int>::max();
        // The rich edit's own print has no range: the sheets asked for are.
        auto* rich = dynamic_cast<TrptRTFViewer*>(viewer.get());
        pages = rich && range ? rich->PrintSheets(a.fromPage, to) : viewer->PrintWithTitle(a.fromPage, to);
      }
      // A text report's lines are not wrapped: the sheet cuts a long one.
      if (const TRichEdit* edit = text ? text->RichEdit() : nullptr; edit && pages > 0 && edit->LastPrintCutLines() > 0) {
        const int cut = edit->LastPrintCutLines();
        std::fprintf(stderr, "varlen pdf: warning: %d line%s wider than the sheet, cut at its edge (narrower --margins may fit them)\n",
                     cut, cut == 1 ? " is" : "s are");
      }
      if (pages <= 0) {
        const std::string to = a.toPage > 0 ? std::to_string(a.toPage) : std::string();
        std::fprintf(stderr, "varlen pdf: no page in the range %d-%s\n", a.fromPage, to.c_str());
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
