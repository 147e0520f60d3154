// Times the HTML report viewer on a report of 100,000 detail lines (about
// 20 MB, 64 lines a page): opening up to the first painted page, the page
// commands, finding a text on the last page, selecting and copying all.
// Each command is timed to the end of the work it queues (paints, window
// moves). Run under the offscreen platform:
//   viewer_large_report [LINES] [REPEATS]
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "varlen/engine/Varlen.h"
#include "varlen/platform/MessageDialog.h"
#include "varlen/platform/qt/QtPrinter.h"
#include "varlen/platform/qt/QtServices.h"
#include "varlen/viewers/RptHTMLViewer.h"

namespace {

using namespace varlen;

// Builds the same text for the same arguments, since each cell is computed from the row index;
// timings of separate runs therefore compare. Each page is a table of its own, closed before the
// <PAGE> mark.
std::string MakeReport(int lines, int perPage) {
  std::string s;
  // An estimate of the bytes per row, about 21 MB for 100,000 lines, that spares repeated regrowth
  // of the string.
  s.reserve(static_cast<size_t>(lines) * 210);
  s += "<HTML><HEAD><TITLE>Large report</TITLE><STYLE>td.n{text-align:right}</STYLE></HEAD><BODY>\n";
  const char* regions[] = {"North", "South", "East", "West"};
  int page = 1;
  for (int i = 0; i < lines; ++i) {
    // Row 0 opens page 1 without a break before it. With 64 rows a page, 100,000 lines give 1563
    // headings, the last one over 32 rows.
    if (i % perPage == 0) {
      if (i > 0) s += "</TABLE>\n<PAGE>\n";
      s += "<P><SMALL>Page " + std::to_string(page++) + "</SMALL></P>\n<TABLE BORDER=0 CELLSPACING=0 CELLPADDING=2 "
           "WIDTH=\"100%\">\n<TR><TH>Order</TH><TH>Date</TH><TH>Customer</TH><TH>Product</TH><TH>Qty</TH>"
           "<TH>Price</TH><TH>Amount</TH><TH>Region</TH></TR>\n";
    }
    char row[320];
    // Days stop at 28, so each month gets valid dates. Row 0 is order 100000 with quantity 1,
    // price 1.00 and amount 1.00.
    std::snprintf(row, sizeof row,
                  "<TR><TD>%d</TD><TD>2026-%02d-%02d</TD><TD>Customer number %d of the region</TD><TD>Product %d, box of twelve</TD>"
                  "<TD CLASS=n>%d</TD><TD CLASS=n>%d.%02d</TD><TD CLASS=n>%d.00</TD><TD>%s</TD></TR>\n",
                  100000 + i, i % 12 + 1, i % 28 + 1, i % 977, i % 313, i % 40 + 1, i % 90 + 1, i % 100,
                  (i % 40 + 1) * (i % 90 + 1), regions[i % 4]);
    s += row;
  }
  s += "</TABLE>\n<P>End of the large report</P></BODY></HTML>\n";
  return s;
}

// Milliseconds of Action and of the events it leaves queued.
double Time(const std::function<void()>& action) {
  QElapsedTimer t;
  t.start();
  action();
  // Handling one event can queue another, such as a resize that asks for a paint, so the queue is
  // run three times within the measured time.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  return t.nsecsElapsed() / 1e6;
}

struct Stats {
  double median = 0, max = 0;
};

// Takes a copy, so sorting leaves the caller's samples in order. It needs at least one sample; for
// an even count the median is the upper middle one, v[10] of 20.
Stats Of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.back()};
}

long PeakRssMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // Linux gives ru_maxrss in KiB. It is the peak of the whole process, so building the report text
  // counts too.
  return u.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv) {
  const int lines = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 20;
  // An optional third argument sets the viewer's load window in bytes; 0 keeps its own tuning.
  const size_t windowBytes = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 0;
  // Qt needs the application object before any widget, so this precedes the viewer.
  varlen::GuiApplication app(argc, argv, /*Offscreen=*/true, /*Headless=*/true);
  if (auto* d = HeadlessDialogs()) d->SetEcho(false);

  const std::string file = (std::filesystem::temp_directory_path() / "varlen_large_report.htm").string();
  {
    QElapsedTimer t;
    t.start();
    // The temporary stream closes at the end of this statement, so the file is complete when its
    // size is read below.
    std::ofstream(file, std::ios::binary) << MakeReport(lines, 64);
    std::printf("report: %d lines, %.1f MB, written in %.0f ms\n", lines,
                std::filesystem::file_size(file) / 1048576.0, t.nsecsElapsed() / 1e6);
  }

  TVarlen report(nullptr);
  // A fixed window size keeps the painted area, and so the paint times, independent of the screen.
  report.GetViewer().SetWMaximize(false);
  report.GetViewer().SetWWidth(1000);
  report.GetViewer().SetWHeight(700);
  TViewerBtnSet all;
  for (int i = 0; i < ViewerBtnCount; ++i) all.Include(static_cast<TViewerBtn>(i));
  report.GetViewer().SetVisibleButtons(all);
  TrptHTMLViewer viewer(nullptr);
  if (windowBytes > 0) {
    THTMLViewer::LoadTuning tuning;
    tuning.WindowBytes = windowBytes;
    viewer.HTMLViewer()->SetLoadTuning(tuning);
  }
  report.SetViewerExt(&viewer);
  // Shown once before the file is loaded, so that creating the window stays out of the opening
  // time.
  viewer.Show(&report, false);
  QApplication::processEvents();

  const double open = Time([&] {
    report.LoadFromFile(file);
    viewer.Show(&report, false);
    // repaint() paints at once instead of queueing, which puts the first page inside the measured
    // time.
    viewer.ViewerForm->repaint();
  });
  const int pages = viewer.GetLastPageNumber();
  std::printf("open to the first painted page: %.0f ms (%d pages)\n", open, pages);

  std::vector<double> next, prior, move;
  for (int i = 0; i < repeats; ++i) next.push_back(Time([&] { viewer.ThePageNext(nullptr); }));
  // Walks back over the pages the loop above has just visited.
  for (int i = 0; i < repeats; ++i) prior.push_back(Time([&] { viewer.ThePagePrior(nullptr); }));
  // The large stride scatters the jumps: with 1563 pages they go to pages 1, 105, 209 and so on,
  // and the remainder plus 1 stays within 1 to pages.
  for (int i = 0; i < repeats; ++i)
    move.push_back(Time([&] { viewer.PositionToPage(1 + (i * 7919) % pages); }));
  const double last = Time([&] { viewer.ThePageLast(nullptr); });
  const double first = Time([&] { viewer.ThePageFirst(nullptr); });
  const Stats n = Of(next), p = Of(prior), m = Of(move);
  std::printf("page next:  median %.1f ms, max %.1f ms\n", n.median, n.max);
  std::printf("page prior: median %.1f ms, max %.1f ms\n", p.median, p.max);
  std::printf("to page n:  median %.1f ms, max %.1f ms (spread over the report)\n", m.median, m.max);
  std::printf("last page:  %.1f ms; first page: %.1f ms\n", last, first);

  // A text of the last page; the first search reads every page's text once.
  const std::string text = std::to_string(100000 + lines - 3);
  // For 100,000 lines the text is 199997, the order number of the third row from the end, which no
  // earlier row has.
  bool found = false;
  const double find1 = Time([&] {
    // Both searches start from the top; otherwise the second would begin at the first one's hit
    // and not cross the report.
    viewer.HTMLViewer()->SetCaretPos(0);
    found = viewer.Find(text, false);
  });
  bool found2 = false;
  const double find2 = Time([&] {
    viewer.HTMLViewer()->SetCaretPos(0);
    found2 = viewer.Find(text, false);
  });
  std::printf("find on the last page: %.0f ms first, %.0f ms again (%s)\n", find1, find2,
              found && found2 ? "found" : "NOT FOUND");
  const double copy = Time([&] {
    viewer.TheSelectAllClick(nullptr);
    viewer.TheCopyClick(nullptr);
  });
  std::printf("select all and copy: %.0f ms\n", copy);
  const std::string pdf = (std::filesystem::temp_directory_path() / "varlen_large_report.pdf").string();
  int printed = 0;
  const double print = Time([&] {
    // The scope ends with the lambda, so only this print goes to the file and closing the scope is
    // timed with it.
    PrintToFileScope toFile(pdf);
    printed = viewer.PrintPages(1, 10);
  });
  std::printf("print pages 1-10 to PDF: %.0f ms (%d pages)\n", print, printed);
  std::filesystem::remove(pdf);
  // Printed last, so that the peak covers searching, copying and printing as well.
  std::printf("peak resident memory: %ld MB\n", PeakRssMb());
  std::filesystem::remove(file);
  // A missed search makes the exit code 1, so a script can tell that the timings are not of a
  // working search.
  return found && found2 ? 0 : 1;
}
