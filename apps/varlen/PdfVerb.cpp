// varlen pdf: prints a finished report to a PDF file as the viewer prints
// it (page breaks, margins, the title line), without a display: the Qt
// layer runs on its offscreen platform and messages go to standard error.
// The printing is the GUI module's.
#ifdef VARLEN_CLI_VIEWERS

#include <charconv>
#include <cstdio>
#include <sstream>

#include "GuiModule.h"
#include "Options.h"
#include "Verb.h"

namespace varlen::cli {
namespace {

// Empty strings stand for options that were not given; PrintPdf picks the defaults for them.
struct PdfOptions {
  std::string file;
  std::string out;
  std::string title;
  std::string titleStyle;
  std::string margins;
  int fromPage = 1;
  int toPage = 0;  // the last
  int charset = DEFAULT_CHARSET;
};

// "TOP,BOTTOM,LEFT,RIGHT" in centimetres, "." the decimal point whatever
// the locale, blanks around allowed; false when it is not four numbers.
bool ParseMargins(const std::string& text, double (&m)[4]) {
  std::stringstream in(text);
  std::string part;
  int n = 0;
  while (std::getline(in, part, ',')) {
    // A fifth part is refused before it is stored: m has four places, and n++ below would index
    // past them.
    if (n == 4) return false;
    const char* begin = part.data();
    const char* end = begin + part.size();
    while (begin < end && static_cast<unsigned char>(*begin) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(end[-1]) <= ' ') --end;
    // std::from_chars takes a leading minus but no plus, so one plus is skipped here: "+1.5" reads
    // as 1.5.
    if (begin < end && *begin == '+') ++begin;
    const auto [ptr, ec] = std::from_chars(begin, end, m[n++]);
    // Refuses an empty or blank part, a part that is no number, and text left after one.
    // "1,2cm,1,1" fails at its second part, because ptr stops at the "c" and not at end.
    if (begin == end || ec != std::errc() || ptr != end) return false;
  }
  return n == 4;
}

int PrintPdf(const PdfOptions& a) {
  double margins[4] = {1, 1, 1, 1};
  if (!a.margins.empty() && !ParseMargins(a.margins, margins)) {
    std::fprintf(stderr, "varlen pdf: --margins wants four numbers in cm: TOP,BOTTOM,LEFT,RIGHT\n");
    return kExitUsage;
  }
  // ParseMargins reads "-1" as a number like any other, so the sign is checked here, which also
  // gives it a message of its own.
  for (double m : margins)
    if (m < 0) {
      std::fprintf(stderr, "varlen pdf: margins cannot be negative\n");
      return kExitUsage;
    }
  // The default depends on the title: with one it goes on top, without one there is no title line.
  // An explicit --title-style then wins, so "none" suppresses the line even when --title is given.
  TTitlePrintStyle style = a.title.empty() ? psNone : psTop;
  if (a.titleStyle == "top") style = psTop;
  else if (a.titleStyle == "bottom") style = psBottom;
  else if (a.titleStyle == "none") style = psNone;
  PdfArgs args;
  args.file = AbsolutePath(a.file);
  args.out = AbsolutePath(a.out);
  args.title = a.title;
  args.style = style;
  for (int i = 0; i < 4; ++i) args.margins[i] = margins[i];
  args.fromPage = a.fromPage;
  args.toPage = a.toPage;
  args.charset = a.charset;
  return Gui().PrintPdf(args);
}

RegisterVerb pdfVerb(45, [](CLI::App& app, int* exitCode) {
  auto* cmd = app.add_subcommand("pdf", "Print a finished report to a PDF file as the viewer prints it (no display "
                                        "needed)");
  // The callback runs after this function has returned. It captures the shared pointer by value,
  // which keeps the values the options write into alive until then.
  auto a = std::make_shared<PdfOptions>();
  cmd->add_option("FILE", a->file, "The finished report (HTML, RTF or TXT; RTF and TXT print through the rich edit)")->required()->check(CLI::ExistingFile);
  cmd->add_option("--out", a->out, "The PDF file to write")->required();
  cmd->add_option("--title", a->title,
                  "Title line text for a document without a TITLE element (as in the viewer, a TITLE wins)");
  cmd->add_option("--title-style", a->titleStyle,
                  "Where the title line goes: top, bottom or none (default: top with --title, else none)")
      ->check(CLI::IsMember({"top", "bottom", "none"}));
  cmd->add_option("--margins", a->margins, "Print margins in cm: TOP,BOTTOM,LEFT,RIGHT (default 1,1,1,1)");
  cmd->add_option("--from", a->fromPage, "First printer page to print")->check(CLI::PositiveNumber);
  cmd->add_option("--to", a->toPage, "Last printer page to print (default: the last)")->check(CLI::PositiveNumber);
  // A name is first turned into its number, then the range check sees that number; a name
  // CharsetNumber does not know stays text and fails the check.
  cmd->add_option("--charset", a->charset, std::string("Character set of the file's bytes: ") + kCharsetHelp)
      ->type_name("CHARSET")
      ->transform(CharsetNumber)
      ->check(CLI::Range(0, 255).description(""));
  cmd->callback([=] { *exitCode = PrintPdf(*a); });
});

}  // namespace

// The way 'varlen run' gets its PDF: title, margins, page range and character set stay at the
// defaults of PdfArgs.
int PrintReportToPdf(const std::string& report, const std::string& pdf) {
  PdfArgs a;
  a.file = AbsolutePath(report);
  a.out = AbsolutePath(pdf);
  return Gui().PrintPdf(a);
}

}  // namespace varlen::cli

#endif  // the viewers are built
