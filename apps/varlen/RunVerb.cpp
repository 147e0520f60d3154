// varlen run: fills a template from an SQLite or CSV data file (or from
// nothing but --set values) and writes the report files or standard output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "BurstRun.h"
#include "GuiModule.h"
#include "Options.h"
#include "PageFit.h"
#include "RunChecks.h"
#include "SortData.h"
#include "Verb.h"
#include "XlsxOutput.h"
#include "varlen/calc/RptCalculator.h"
#include "varlen/data/CsvDataSet.h"
#include "varlen/data/DataFiles.h"
#include "varlen/data/DataSetBinding.h"
#include "varlen/data/PgDataSet.h"
#include "varlen/data/SQLiteDataSet.h"
#include "varlen/engine/OutputFiles.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/DateTime.h"
#include "varlen/platform/IniFile.h"
#include "varlen/platform/Stream.h"
#include "varlen/viewerpar/CodePage.h"

namespace varlen::cli {
namespace {

// The code page an RTF template declares (\ansicpgN, 1252 when it names
// none); 0 for other templates.
int RtfCodePage(const std::string& file) {
  // Takes the kind from the file name as the engine does: ".RTF" anywhere in the name, in any
  // case, but not in the folders before it.
  std::string name = file.substr(file.find_last_of('/') == std::string::npos ? 0 : file.find_last_of('/') + 1);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (name.find(".RTF") == std::string::npos) return 0;
  std::string head(4096, '\0');
  // A file that cannot be opened leaves the buffer zeroed, so nothing is found in it and the
  // answer is 1252.
  if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
    head.resize(std::fread(head.data(), 1, head.size(), f));
    std::fclose(f);
  }
  const size_t at = head.find("\\ansicpg");
  if (at == std::string::npos) return 1252;
  // The control word is 8 characters long, so its number starts at at + 8, and atoi stops at the
  // first character that is no digit: "\ansicpg1257\deff0" gives 1257.
  const int cp = std::atoi(head.c_str() + at + 8);
  return cp > 0 ? cp : 1252;
}

bool IsUtf8(std::string_view v) {
  for (size_t i = 0; i < v.size();) {
    const unsigned char c = static_cast<unsigned char>(v[i]);
    // The leading bits give the length of the sequence: 0xC3 >> 5 is 6, so two bytes. A
    // continuation byte in the lead position, such as 0x80, matches none and gives 0.
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > v.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(v[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// UTF-8 text in the template's code page; bytes that are not UTF-8 are
// taken to be in it already.
std::string ToRtfCodePage(std::string_view v, int codePage) {
  // Pure ASCII goes through unchanged. "caf" followed by the single byte 0xE9 is no UTF-8, because
  // that byte announces three bytes and one is there, so it too is returned as it came.
  bool ascii = true;
  for (char c : v) ascii &= static_cast<unsigned char>(c) < 0x80;
  if (ascii || !IsUtf8(v)) return std::string(v);
  return EncodeToCodePage(v, codePage);
}

// The optional members tell "not given" from a given value such as 0. The strict and strictCuts
// flags are not bound to options: the callback derives them from strictWhat before Run is called.
struct RunOptions {
  std::string formatFile, name = "*", format2, format3;
  std::string data, query, table, out = "PRX";
  std::vector<std::string> groups, sets, options, noOptions, params, numberFormats;
  std::optional<int> firstPageSize, pageHeight, newPageOn, pgTimeout;
  std::string pageSize;  // a number, "auto", or "": auto for TXT, else the component's 64
  std::string language, border, delimiter;
  bool multiLevel = false, trimLines = false, noPageBreaks = false, toStdout = false, view = false;
  bool progress = false, quiet = false, rawValues = false, pdf = false, strict = false, strictCuts = false;
  bool sort = false;
  int sortMemory = 32;  // MiB of CSV records held at once by --sort
  std::optional<std::string> strictWhat;  // --strict[=cuts]
  bool decimalComma = false;
  std::string dateFormat;
  BurstOptions burst;
};

// Marked noreturn so that functions with a result can end in it without a return statement.
[[noreturn]] void Usage(const std::string& option, const std::string& message) {
  throw CLI::ValidationError(option, message);
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// "prAutoSum", "autosum" and "AUTOSUM" all name prAutoSum.
TPrintOption OptionByName(const std::string& option, const std::string& name) {
  // The "pr" is put in front where it is missing, then both sides are compared in lower case:
  // "autosum" becomes "prautosum" and matches prAutoSum. The position in kPrintOptionNames is used
  // as the enum value, so that table has to keep the order of TPrintOption. The names passed on
  // the way are collected for the error message.
  std::string wanted = Lower(name);
  if (wanted.rfind("pr", 0) != 0) wanted = "pr" + wanted;
  std::string all;
  for (int i = 0; i < 11; ++i) {
    if (Lower(kPrintOptionNames[i]) == wanted) return static_cast<TPrintOption>(i);
    all += std::string(i ? ", " : "") + kPrintOptionNames[i];
  }
  Usage(option, "unknown option name \"" + name + "\" (known: " + all + ")");
}

int Number(const std::string& option, const std::string& text, int low, int high) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // Text after the digits leaves *end non-zero. Empty text would not, since end then points at the
  // terminator, so it has its own test. A number too large for long comes back as the largest long
  // and fails the upper bound.
  if (text.empty() || *end || v < low || v > high)
    Usage(option, "\"" + text + "\" is not a number from " + std::to_string(low) + " to " + std::to_string(high));
  return static_cast<int>(v);
}

std::pair<std::string, std::string> SplitAssignment(const std::string& option, const std::string& text,
                                                    const char* form) {
  // Splits at the first "=", so the value may hold more of them: "NOTE=a=b" gives NOTE and "a=b".
  // An empty value passes; a caller that needs one checks for it.
  const size_t eq = text.find('=');
  if (eq == std::string::npos) Usage(option, std::string("expected ") + form + ", got \"" + text + "\" (no \"=\")");
  if (eq == 0) Usage(option, std::string("expected ") + form + ", got \"" + text + "\" (nothing before \"=\")");
  return {text.substr(0, eq), text.substr(eq + 1)};
}

// "A-B[,C-D[,E-F]]": up to three column windows.
std::array<int, 6> Borders(const std::string& text) {
  // "1-40,50-80" gives 1, 40, 50, 80, 0, 0: the unused window stays at zeros. A trailing comma
  // leaves one more, empty window, which is refused for having no dash.
  std::array<int, 6> b{0, 0, 0, 0, 0, 0};
  size_t at = 0;
  for (int w = 0; w < 3 && at <= text.size(); ++w) {
    const size_t comma = std::min(text.find(',', at), text.size());
    const std::string window = text.substr(at, comma - at);
    const size_t dash = window.find('-');
    if (dash == std::string::npos) Usage("--border", "expected FROM-TO column windows, got \"" + window + "\"");
    b[2 * w] = Number("--border", window.substr(0, dash), 1, 1 << 20);
    // The start of the window is the lower bound for its end, so "40-1" is refused as a number out
    // of range.
    b[2 * w + 1] = Number("--border", window.substr(dash + 1), b[2 * w], 1 << 20);
    at = comma + 1;
    if (comma == text.size()) return b;
  }
  Usage("--border", "at most three column windows");
}

// The calculator that evaluates field expressions; always attached, so
// templates with expressions work from the command line.
std::unique_ptr<TComponent> AttachCalculator(TVarlen& report) {
  // The report is given a plain pointer, so the caller has to hold the returned owner for as long
  // as the report runs.
  auto calc = std::make_unique<TrptCalculator>(nullptr);
  report.SetXCalcExt(calc.get());
  return calc;
}

// Records, pages and records per second on standard error while the run
// reads its data; a terminal gets one line redrawn, anything else a line a
// second.
class ProgressLine {
 public:
  explicit ProgressLine(bool enabled) : enabled_(enabled), terminal_(::isatty(2) == 1) {}

  void Tick(TVarlen& report, int64_t records) {
    // The clock is read at one record in 1024, which keeps the cost per record to a test of the
    // low ten bits.
    if (!enabled_ || (records & 1023) != 0) return;
    const auto now = Clock::now();
    if (now - shown_ < (terminal_ ? std::chrono::milliseconds(200) : std::chrono::milliseconds(1000))) return;
    shown_ = now;
    Show(report, records, false);
  }
  void Done(TVarlen& report, int64_t records) {
    // Prints whatever the time since the last line, so the final counts are shown even for a run
    // shorter than one interval.
    if (enabled_) Show(report, records, true);
  }

 private:
  using Clock = std::chrono::steady_clock;
  void Show(TVarlen& report, int64_t records, bool last) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(records) / seconds : 0;
    // On a terminal "\r" goes back to the start of the line and the escape sequence clears what a
    // longer line left behind; the line feed comes with the last call. Elsewhere each call ends
    // its own line.
    std::fprintf(stderr, "%s%lld records, %d pages, %.0f records/s%s%s", terminal_ ? "\r" : "",
                 static_cast<long long>(records), report.GetIntPgNumber(), rate, terminal_ ? "\x1b[K" : "",
                 !terminal_ || last ? "\n" : "");
    std::fflush(stderr);
  }

  bool enabled_, terminal_;
  // Starting shown_ at the present time makes the first progress line wait a full interval.
  Clock::time_point start_ = Clock::now(), shown_ = Clock::now();
};

// Standard output; a reader that has gone ends the program quietly even
// where SIGPIPE is blocked.
class StandardOutput : public TFdOutputStream {
 public:
  StandardOutput() : TFdOutputStream(1) {}
  int64_t Write(const void* Buffer, int64_t Count) override {
    // Cleared first, so that an EPIPE left by an earlier call is not taken for one from this
    // write.
    errno = 0;
    const int64_t n = TFdOutputStream::Write(Buffer, Count);
    if (n < Count && errno == EPIPE) {
      // _exit runs no destructors, so the guards that remove temporary files would not act; the
      // registered ones are removed here before the process ends.
      RemoveTemporaryOutputs();
      ::_exit(kExitFailed);
    }
    return n;
  }
};

// The kinds of file --out can name.
enum class Kind { None, Html, Rtf, Txt, Pdf };

// The article is part of the name because the text goes straight into a sentence of the --out
// error message.
const char* KindName(Kind k) {
  switch (k) {
    case Kind::Html: return "an HTML";
    case Kind::Rtf: return "an RTF";
    case Kind::Txt: return "a text";
    case Kind::Pdf: return "a PDF";
    case Kind::None: break;
  }
  return "no";
}

std::string Extension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: "out.d/report" has no extension,
  // "out.d/report.txt" has ".txt". The dot is part of the result.
  return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string() : path.substr(dot);
}

// Looks at the last extension alone. None also covers unknown extensions, which Run treats like a
// missing one, so that the template's extension is put on.
Kind KindOfExtension(const std::string& path) {
  const std::string e = Lower(Extension(path));
  if (e == ".htm" || e == ".html") return Kind::Html;
  if (e == ".rtf") return Kind::Rtf;
  if (e == ".txt") return Kind::Txt;
  if (e == ".pdf") return Kind::Pdf;
  return Kind::None;
}

// The engine's rule: ".RTF" anywhere in the name makes RTF, else ".TXT"
// text, else HTML.
Kind TemplateKindOf(const std::string& path) {
  // The order of the two tests matters when a name holds both: "list.txt.rtf" and "list.rtf.txt"
  // are both RTF.
  std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  name = Lower(name);
  if (name.find(".rtf") != std::string::npos) return Kind::Rtf;
  if (name.find(".txt") != std::string::npos) return Kind::Txt;
  return Kind::Html;
}

// A private folder, removed with what is in it.
struct TempDir {
  std::string path;
  TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/varlen-run-XXXXXX";
    // mkdtemp writes the chosen name over the six X in place, which is why it is given the
    // string's own buffer. It creates the folder for the current user alone.
    if (!::mkdtemp(name.data())) throw EFCreateError("cannot create a temporary folder " + name, name, errno);
    path = name;
    RegisterTemporaryFolder(path);  // a signal or a closed pipe removes it too
  }
  ~TempDir() {
    // The overload with an error code does not throw, as a destructor must not. The folder stays
    // registered until it has been removed, so a signal in between still finds it.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    UnregisterTemporaryFolder(path);
  }
};

// --sort: the group columns, outermost first.
std::vector<std::string> SortKeys(std::vector<std::pair<int, std::string>> groups) {
  // For --group 1=customer --group 2=region the keys are region, customer. The sort is stable, so
  // columns given for the same level keep their order. The list is a copy and the caller's order
  // does not change.
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> keys;
  for (const auto& g : groups) keys.push_back(g.second);
  return keys;
}

// A database's rows ordered by the keys: the statement it would run,
// wrapped, with the columns' own names (PostgreSQL's quoted names keep
// their case).
template <class DataSet>
void SortInQuery(DataSet& db, const std::string& base, const std::vector<std::string>& keys) {
  // Opened once just to learn the columns: FindField resolves the name as typed, and the field's
  // own name goes into ORDER BY. It is closed again before the statement is changed.
  db.Open();
  std::vector<std::string> exact;
  for (const auto& k : keys) {
    const TField* f = db.FindField(k);
    if (!f) Usage("--sort", "the data has no column " + k);
    exact.push_back(f->GetFieldName());
  }
  db.Close();
  // The table name is cleared, so the wrapped statement is the one source of rows.
  db.SetTableName("");
  db.SetSQL(SortedQuery(base, exact));
}

// --page-size: the page size and the first page's. A number as given;
// "auto" (and no --page-size nor --page-height for a TXT template) the size
// at which every page fits the sheet, made for that sheet's height so that
// prScaled keeps it.
std::optional<std::pair<int, int>> PageSize(const RunOptions& o, Kind templateKind, const std::string& templatePath,
                                            TVarlen& report) {
  // A given number serves for both pages. No value returned means that the sizes the report
  // already has are kept. That is the case without --page-size for HTML and RTF, and for a text
  // template when --page-height is given.
  if (!o.pageSize.empty() && o.pageSize != "auto") {
    const int n = Number("--page-size", o.pageSize, 0, 1 << 30);
    return std::pair{n, n};
  }
  if (o.pageSize.empty() && (templateKind != Kind::Txt || o.pageHeight)) return std::nullopt;
  if (templateKind == Kind::Html)
    Usage("--page-size", "auto fits text and RTF reports to a sheet; the lines of an HTML report have no fixed "
                         "height: give a number of lines");
  if (o.pageHeight) Usage("--page-height", "is the height a number of lines was made for; not with --page-size auto");
  const Sheet sheet = CurrentSheet();
  // On A4 a text sheet has 297 - 40 = 257 mm, which is 728.5 points or 60 lines of 12 points. With
  // one detail line, three sum lines, a two-line footer and a four-line page header,
  // FittingPageSize gives 60 + 1 - 5 = 56.
  int sheetLines = TxtLinesPerSheet(sheet), extraHead = 0;
  std::string sheetName = sheet.name;
  // An RTF template declares its own paper, margins and font sizes, so its line count replaces the
  // one for plain text; the current sheet is then a fallback for a header without a paper height.
  if (templateKind == Kind::Rtf) {
    const RtfSheetLines rtf = RtfLinesPerSheet(templatePath, o.name, sheet);
    sheetLines = rtf.lines;
    extraHead = rtf.extraHeadLines;
    sheetName = rtf.sheet;
  }
  const int size = FittingPageSize(LevelLineCounts(templatePath, o.name), sheetLines);
  // The first page has to keep at least 10 lines too after the room for the head's tall lines is
  // taken off, since below 10 there are no page breaks.
  if (size == 0 || size - extraHead < 10)
    Usage("--page-size", "a " + sheetName + " sheet holds " + std::to_string(sheetLines) +
                             " lines, fewer than the template's page header, footer and sum levels need: give a number");
  report.SetPgHeight(static_cast<int>(sheet.heightMm));
  // The head's tall lines take room on the first page only.
  return std::pair{size, size - extraHead};
}

// Goes from cheap checks to costly work: option conflicts and names first, then the template, the
// report's settings, the data, the checks that need its columns, and last the run and the
// conversion of its result. Later steps use what earlier ones set, so moving one means checking
// what it reads. Wrong options leave through Usage, which throws; failures found here return
// kExitFailed.
int Run(const RunOptions& o) {
  // What --out names: the template's kind, or PDF; another kind is refused
  // rather than silently replaced.
  const Kind templateKind = TemplateKindOf(o.formatFile);
  // --- XLSX (XlsxOutput.h): made as HTML with its levels marked, then
  // written as a workbook.
  const bool xlsxOut = !o.toStdout && IsXlsxName(o.out);
  // Holds the marked template and the HTML report. It lives to the end of Run because WriteXlsx
  // reads the report from it in the final return.
  std::optional<TempDir> xlsxDir;
  if (xlsxOut) {
    if (templateKind != Kind::Html) Usage("--out", "a workbook is made from an HTML template, not from " + o.formatFile);
    if (o.multiLevel || o.view || o.pdf || !o.burst.splitBy.empty() || !o.border.empty())
      Usage("--out", "a workbook is one file: not with --multilevel, --view, --pdf, --split-by or --border");
    // Asked before the run, so that a missing module is not discovered after all records have been
    // read.
    CheckXlsxModule();
    xlsxDir.emplace();
  }
  // --- end XLSX
  const Kind outKind = o.toStdout || xlsxOut ? Kind::None : KindOfExtension(o.out);
  const bool pdf = o.pdf || outKind == Kind::Pdf;
  if (pdf) {
    // The option the user gave, so that the messages below name that one.
    const char* option = o.pdf ? "--pdf" : "--out";
    if (o.toStdout) Usage(option, "writes a PDF file; not with --stdout");
    if (o.view) Usage(option, "writes a PDF file; not with --view");
    if (outKind == Kind::Pdf && o.multiLevel)
      Usage("--out", "--multilevel writes several files: give --out without \".pdf\" and add --pdf");
#ifndef VARLEN_CLI_VIEWERS
    Usage(option, "this varlen is built without the viewers, which print PDF files");
#else
    Gui();  // before the run: a missing module is said first
#endif
  }
  // None passes here: it stands for standard output, a workbook, or an extension that will be
  // replaced by the template's.
  if (outKind != Kind::None && outKind != Kind::Pdf && outKind != templateKind)
    Usage("--out", "\"" + o.out + "\" names " + KindName(outKind) + " file, but the template " + o.formatFile +
                       " makes " + KindName(templateKind) + " report: use --out with its extension (" +
                       Extension(o.formatFile) + "), or .pdf for a PDF");
  // The same kind under another extension (report.html for a .htm
  // template) is written as named.
  // So is a device or a pipe (--out /dev/null), which takes no extension.
  struct stat outStat {};
  // A path that does not exist yet makes stat fail and counts as an ordinary file.
  const bool device = !o.toStdout && ::stat(AbsolutePath(o.out).c_str(), &outStat) == 0 &&
                      (S_ISCHR(outStat.st_mode) || S_ISFIFO(outStat.st_mode) || S_ISSOCK(outStat.st_mode));
  // With the template orders.htm, --out report.html is the same kind under another extension and
  // is written exactly as named. For --out report.htm or --out report the engine's own naming
  // already gives the right file.
  const bool exactName = device || ((outKind == templateKind) && Extension(o.out) != Extension(o.formatFile));
  if (exactName && o.multiLevel)
    Usage("--out", "with --multilevel the files take the template's extension (" + Extension(o.formatFile) + ")");
  std::optional<TempDir> pdfDir;
  // Set up when --out itself is the PDF: the report is then a by-product and goes into this
  // folder. With --pdf the report is wanted as well and stays beside the PDF.
  if (outKind == Kind::Pdf) pdfDir.emplace();

  TVarlen report(nullptr);
  // Relative template names are the component's to resolve: the current
  // directory first, then the folder of the program.
  report.SetFormatFile(o.formatFile);
  report.SetFormatName(o.name);
  if (!o.format2.empty()) report.SetFormatFile1(o.format2);
  if (!o.format3.empty()) report.SetFormatFile2(o.format3);
  std::string alias;
  // Fills alias with the folder prefix under which the template was found. The later steps that
  // read the file themselves use templatePath, so that they open the same file as the report.
  report.GetAliasDir(true, alias);
  const std::string templatePath = alias + o.formatFile;
  if (::access(templatePath.c_str(), R_OK) != 0) {
    // Saved at once, since the calls that build the message may change errno.
    const int error = errno;
    std::fprintf(stderr, "varlen: cannot read the template %s: %s%s\n", o.formatFile.c_str(), std::strerror(error),
                 alias.empty() ? "" : (" (nor " + templatePath + ")").c_str());
    return kExitFailed;
  }
  // The report file must not be the template (--out orders for orders.txt).
  if (!o.toStdout && !pdfDir && !xlsxDir && !o.view) {
    const std::string out = AbsolutePath(o.out);
    // The name the engine will write, worked out ahead: with the template orders.txt both --out
    // orders and --out orders.dat become orders.txt.
    const std::string written =
        exactName ? out : out.substr(0, out.size() - Extension(out).size()) + Extension(o.formatFile);
    std::error_code ec;
    // Compares the files and not their names, so a link or another spelling of the path is
    // recognised. An output that does not exist yet sets the error code and gives false instead of
    // throwing.
    for (const std::string& t : {templatePath, o.format2, o.format3})
      if (!t.empty() && std::filesystem::equivalent(written, t, ec))
        Usage("--out", "the report would overwrite its template " + t + ": choose another --out");
  }
  if (xlsxDir) {
    // The report runs on the marked copy, while templatePath still names the original for the page
    // size and the checks below.
    report.SetFormatFile(MarkTemplateLevels(templatePath, xlsxDir->path));
    report.SetPrnFile(xlsxDir->path + "/report");
  } else if (pdfDir) {
    // The intermediate report takes the PDF's name without its extension: out/list.pdf is made
    // from "list" in the private folder.
    const std::string base = std::filesystem::path(o.out).stem().string();
    report.SetPrnFile(pdfDir->path + "/" + (base.empty() ? "report" : base));
  } else {
    report.SetPrnFile(AbsolutePath(o.out));
  }
  if (const auto size = PageSize(o, templateKind, templatePath, report)) {
    report.SetPgSize(size->first);
    report.SetFirstPgSize(size->second);
  }
  // Comes after the automatic size, which sets both sizes, so that an explicit first page size
  // wins.
  if (o.firstPageSize) report.SetFirstPgSize(*o.firstPageSize);
  if (o.pageHeight) report.SetPgHeight(*o.pageHeight);
  TPrintOptions options = report.GetOptions();
  // Added to the report's default options first and removed second: a name given to both --option
  // and --no-option ends up off.
  for (const auto& n : o.options) options.Include(OptionByName("--option", n));
  for (const auto& n : o.noOptions) options.Exclude(OptionByName("--no-option", n));
  report.SetOptions(options);
  report.SetMultiLevel(o.multiLevel);
  // DATE: --date-format, else [DEFAULT] DATEFORMAT (which the report reads),
  // else the locale's; a locale without a date of its own (C, POSIX) gives
  // ISO 8601 rather than the ambiguous 01/03/27.
  if (!o.dateFormat.empty())
    report.SetDateFormat(o.dateFormat);
  else if (!LocaleHasDateFormat() && TIniFile(FindVarlenIni()).ReadString("DEFAULT", "DATEFORMAT", "").empty())
    report.SetDateFormat("%Y-%m-%d");
  if (!o.language.empty()) report.SetLanguage(LanguageOption("--language", o.language));
  if (!o.border.empty()) {
    const auto b = Borders(o.border);
    report.SetBorder(b[0], b[1], b[2], b[3], b[4], b[5]);
  }
  report.TrimLines = o.trimLines;
  report.PageBreaks = !o.noPageBreaks;
  for (const auto& f : o.numberFormats) {
    auto [name, mask] = SplitAssignment("--number-format", f, "NAME=MASK");
    try {
      // The report refuses a mask by throwing; it is turned into a command line error that names
      // the option.
      report.SetFieldFormat(name, mask);
    } catch (const Exception& e) {
      Usage("--number-format", e.Message());
    }
  }

  std::vector<std::pair<int, std::string>> groups;
  for (const auto& g : o.groups) {
    auto [level, column] = SplitAssignment("--group", g, "N=COLUMN");
    // SplitAssignment lets an empty value pass, which makes sense for --set but not for a column.
    if (column.empty()) Usage("--group", "no column named in \"" + g + "\"");
    groups.emplace_back(Number("--group", level, 1, 10), column);
  }
  std::vector<std::pair<std::string, std::string>> sets;
  std::vector<std::string> setNames;
  for (const auto& s : o.sets) {
    // Names and values are kept as given and in order; setNames is a list apart, as the check
    // before the run needs just the names.
    sets.push_back(SplitAssignment("--set", s, "NAME=VALUE"));
    setNames.push_back(sets.back().first);
  }
  // Checked here because without --data no data set is made below, and these options would have no
  // effect.
  if (o.data.empty() && !groups.empty()) Usage("--group", "group keys come from the data: give --data");
  if (o.data.empty() && !o.delimiter.empty()) Usage("--delimiter", "separates the fields of CSV data: give --data");

  // Loaded through a report object of its own, so the one being set up is not touched. The list
  // serves the GROUPPAGES test and the check before the run.
  const std::vector<TemplateField> templateFields = TemplateFields(templatePath, o.name);
  // --new-page-on fills the group's page fields.
  bool groupPages = false;
  if (o.newPageOn) {
    // The binding fills these two, so they are added to the names that count as filled; no --set
    // value is made for them.
    setNames.insert(setNames.end(), {"GROUPPAGENO", "GROUPPAGES"});
    // Counting each group's pages costs a whole extra run, so it is done just for a template that
    // uses the field.
    for (const TemplateField& f : templateFields) groupPages |= Lower(f.name) == "grouppages";
    if (groupPages && o.data == "-")
      Usage("--new-page-on", "GROUPPAGES needs the data read twice: not from standard input");
    if (groupPages && !o.burst.splitBy.empty())
      Usage("--new-page-on", "GROUPPAGES is not filled in a burst; there each report's &PAGES is its own count");
  }

  // The data set.
  std::vector<std::string> findings;
  // Tells the findings as errors or warnings and returns whether the run must stop. It empties the
  // list, because it is called twice and the second call must not repeat the first one's findings.
  auto report_findings = [&] {
    for (const auto& f : findings) {
      if (o.strict) std::fprintf(stderr, "varlen: %s (--strict)\n", f.c_str());
      else Warn(f);
    }
    const bool stop = o.strict && !findings.empty();
    findings.clear();
    return stop;
  };
  std::optional<TempDir> sortDir;  // before the data set that reads from it
  std::unique_ptr<TDataSet> data;
  bool csvData = false;
  if (o.sort && groups.empty()) Usage("--sort", "sorts by the --group keys: give --group");
  if (!o.params.empty() && o.query.empty()) Usage("--param", "only with --query");
  if (o.pgTimeout && !TPgDataSet::IsConnectionUri(o.data)) Usage("--pg-timeout", "only for a PostgreSQL server");
  // The connection string is tested first, because the other branch makes a file path of --data.
  if (TPgDataSet::IsConnectionUri(o.data)) {
    auto pg = std::make_unique<TPgDataSet>(nullptr);
    pg->SetConnectionString(o.data);
    if (!o.table.empty()) pg->SetTableName(o.table);
    if (!o.query.empty()) pg->SetSQL(o.query);
    pg->SetParams(o.params);
    if (o.pgTimeout) pg->SetTimeout(*o.pgTimeout);
    if (o.sort) SortInQuery(*pg, o.query.empty() ? "SELECT * FROM " + QuoteSqlName(o.table) : o.query, SortKeys(groups));
    data = std::move(pg);
    data->Open();
    if (!o.delimiter.empty()) Usage("--delimiter", "only for CSV data; " + o.data + " is a PostgreSQL server");
  } else if (!o.data.empty()) {
    const std::string file = AbsolutePath(o.data);
    if (DataFileKindOf(file) == DataFileKind::SQLite) {
      if (!o.delimiter.empty()) Usage("--delimiter", "only for CSV data; " + o.data + " is an SQLite database");
      auto db = std::make_unique<TSQLiteDataSet>(nullptr);
      db->SetDatabaseName(file);
      if (!o.table.empty()) db->SetTableName(o.table);
      if (!o.query.empty()) db->SetSQL(o.query);
      db->SetParams(o.params);
      if (o.sort) {
        // The statement to wrap, in the order of what was given: the query, else the named table,
        // else the database's table when it has exactly one.
        std::string base = o.query;
        if (base.empty() && !o.table.empty()) base = "SELECT * FROM " + QuoteSqlName(o.table);
        if (base.empty())
          if (const auto tables = TSQLiteDataSet::TableNames(file); tables.size() == 1)
            base = "SELECT * FROM " + QuoteSqlName(tables.front());
        if (!base.empty()) SortInQuery(*db, base, SortKeys(groups));  // else the data set says what is wrong
      }
      data = std::move(db);
    } else {
      if (!o.query.empty() || !o.table.empty())
        Usage(o.query.empty() ? "--table" : "--query", "only for an SQLite database; " + o.data + " is read as CSV");
      auto csv = std::make_unique<TCsvDataSet>(nullptr);
      csv->SetFileName(file);
      // A delimiter given by the user is taken as it is. Without one the header is looked at
      // before the file is opened; standard input is left out, since reading ahead would take its
      // first line from the data set.
      if (!o.delimiter.empty()) csv->SetDelimiter(DelimiterOption("--delimiter", o.delimiter));
      else if (o.data != "-")
        if (const std::string hint = DelimiterHint(HeaderLine(file)); !hint.empty()) findings.push_back(hint);
      data = std::move(csv);
      csvData = true;
    }
    if (report_findings()) return kExitFailed;  // before a fault the hint explains
    if (auto* csv = dynamic_cast<TCsvDataSet*>(data.get()); csv && o.sort) {
      // Sorted into a private folder; runs of at most --sort-memory MiB.
      sortDir.emplace();
      const std::string sorted = sortDir->path + "/sorted.csv";
      // Widened to size_t before the shift: 32 MiB becomes 33554432 bytes, and the largest value
      // allowed, 1 << 20 MiB, would not fit an int.
      SortCsv(o.data == "-" ? "-" : file, sorted, csv->GetDelimiter(), SortKeys(groups),
              static_cast<size_t>(o.sortMemory) << 20, sortDir->path);
      // From here the data set reads the sorted copy; this has to happen before Open below.
      csv->SetFileName(sorted);
    }
    data->Open();
  } else if (!o.query.empty() || !o.table.empty()) {
    Usage(o.query.empty() ? "--table" : "--query", "needs --data");
  }

  // --new-page-on: each group of that level begins a page.
  if (o.newPageOn) {
    // A page can only start at a group that exists, so the same level has to be among the --group
    // options.
    if (std::none_of(groups.begin(), groups.end(), [&](const auto& g) { return g.first == *o.newPageOn; }))
      Usage("--new-page-on", "the groups of level " + std::to_string(*o.newPageOn) + " come from --group " +
                                 std::to_string(*o.newPageOn) + "=COLUMN: give it");
    if (o.noPageBreaks) Usage("--new-page-on", "starts pages: not with --no-page-breaks");
    if (report.GetPgSize() < 10 || report.GetFirstPgSize() < 10)
      Usage("--new-page-on", "starts pages: needs a page size of 10 or more");
  }
  // Levels on the command line count from 1 and the report's sum levels from rlSum01, so N = 1 is
  // rlSum01 itself. 0 stands for no such level.
  const int newPageOn = o.newPageOn ? rlSum01 + *o.newPageOn - 1 : 0;
  // The data pointer may be null, for a report made from --set values alone. The binding is used
  // by the callbacks below, so it has to outlive the run.
  DataSetBinding binding(report, data.get());
  binding.SetNewPageOn(newPageOn);
  for (const auto& [level, column] : groups) {
    try {
      binding.SetGroupColumn(static_cast<TReportLevel>(rlSum01 + level - 1), column);
    } catch (const EDatabaseError& e) {
      // Thrown again with the option in front, so that with several --group options the message
      // tells which one is meant.
      throw EDatabaseError("--group " + std::to_string(level) + "=" + column + ": " + e.Message());
    }
  }

  // Reports that would come out wrong without a word.
  // A pipe's header is looked at only now that the data set has read it.
  std::error_code notRegular;
  // These are the inputs whose header could not be read ahead. For a regular file the delimiter
  // hint has been given already and is not repeated.
  const bool csvHeader =
      csvData && (o.data == "-" || !std::filesystem::is_regular_file(AbsolutePath(o.data), notRegular));
  // Needs the open data set, because it compares the template's fields with the columns.
  findings = CheckBeforeRun(templateFields, data.get(), csvHeader, !o.delimiter.empty(), setNames,
                            options.Contains(prDoubleParse), options.Contains(prAutoSum));
  if (report_findings()) return kExitFailed;

  // Data and the command line speak UTF-8; an RTF template declares the
  // code page its text is in, and RTF readers read the bytes in that one.
  // Text values the engine escapes into it; raw ones are converted here.
  binding.SetRawValues(o.rawValues);
  binding.SetDecimalComma(o.decimalComma);
  // 0 turns the conversion off: for values that are not raw, which the engine converts while
  // escaping, and for templates that are not RTF.
  const int rtfCodePage = o.rawValues ? RtfCodePage(templatePath) : 0;
  if (rtfCodePage > 0)
    binding.SetValueConverter([rtfCodePage](std::string_view v) { return ToRtfCodePage(v, rtfCodePage); });
  for (auto& [name, value] : sets) binding.SetValue(name, rtfCodePage > 0 ? ToRtfCodePage(value, rtfCodePage) : value);
  if (!o.burst.splitBy.empty()) {
    if (!data) Usage("--split-by", "the keys come from the data: give --data");
    // Repeats the settings made above on the binding of each report, so a setting added to one
    // place belongs in the other as well. It refers to locals of Run, which stay alive because
    // RunBurst is called from here.
    auto bind = [&](DataSetBinding& b) {  // each report's binding, as the one above
      for (const auto& [level, column] : groups) b.SetGroupColumn(static_cast<TReportLevel>(rlSum01 + level - 1), column);
      b.SetNewPageOn(newPageOn);
      b.SetRawValues(o.rawValues);
      b.SetDecimalComma(o.decimalComma);
      if (rtfCodePage > 0) b.SetValueConverter([rtfCodePage](std::string_view v) { return ToRtfCodePage(v, rtfCodePage); });
      for (auto& [name, value] : sets) b.SetValue(name, rtfCodePage > 0 ? ToRtfCodePage(value, rtfCodePage) : value);
    };
    // Returns before the binding above is attached; the burst uses the ones that bind prepares.
    // The last value is 2 when --out names a PDF, 1 when --pdf asks for one beside the report and
    // 0 for none.
    return RunBurst(o.burst, {report, *data, bind, groups, o.out, !o.quiet && (o.progress || ::isatty(2) == 1),
                              o.strict, o.strictCuts, o.toStdout || o.view || o.multiLevel,
                              outKind == Kind::Pdf ? 2 : pdf ? 1 : 0});
  }
  // Has to come before the code below that looks at report.OnNext and wraps the handler it finds
  // there.
  binding.Attach();

  // Attached ahead of the counting run too, so that its expressions are evaluated as in the real
  // one.
  const std::unique_ptr<TComponent> calculator = AttachCalculator(report);
  if (groupPages) {
    // A run first that counts each group's pages, its report thrown away:
    // the second makes the same pages and knows their counts.
    TempDir counting;
    // Declared after the folder, so the file is closed before the folder is removed. The progress,
    // order and warning handlers are installed further down, so this run does not use them.
    TFileStream scratch(counting.path + "/count", fmCreate);
    if (!report.Execute(&scratch)) return kExitFailed;
    binding.SetGroupPages(binding.GetGroupPages());
  }

  // Made after the counting run, so the time and rate shown are those of the real run.
  ProgressLine progress(!o.quiet && (o.progress || ::isatty(2) == 1));
  std::optional<GroupOrderCheck> order;
  if (data && !groups.empty()) order.emplace(*data, groups);
  if (report.OnNext) {
    // The handler is copied before it is replaced; calling report.OnNext from inside the new one
    // would call itself.
    auto next = report.OnNext;
    report.OnNext = [&, next](TObject* Sender, bool& PNext) {
      next(Sender, PNext);
      // The wrapped handler has just moved to the next record. Its key is checked when there is
      // one; at the end of the data there is nothing to compare.
      if (PNext && order) {
        const std::string finding = order->Record(binding.GetRecordCount());
        if (!finding.empty()) {
          if (o.strict) throw Exception(finding + " (--strict)");
          Warn(finding);
        }
      }
      progress.Tick(report, binding.GetRecordCount());
    };
  }
  // Both totals are known only once all records have been read, which is why the fields are filled
  // for the second parse.
  report.OnGetSecondParseFields = [&](TObject*) {
    report.FieldByName("&PAGES").SetAsString(std::to_string(report.GetIntPgNumber()));
    report.FieldByName("&RECORDS").SetAsString(std::to_string(binding.GetRecordCount()));
  };
  // Values that came out wrong or cut: told at the end, one line a field;
  // under --strict the first ends the run.
  report.OnFieldWarning = [&](TObject*, const TFieldWarning& w) {
    // An exception is what stops the engine in the middle of a run; the wording without counts
    // fits a single value.
    if (StrictFailsOn(w, o.strict, o.strictCuts)) throw Exception(FieldWarningText(w, false) + " (--strict)");
  };
  // Its destructor tells the warnings on every way out, an exception from the run included.
  // Warnings that --strict fails on are left out, as the exception has told the first of them. It
  // is declared after the report, so the report still exists when it runs.
  struct TellWarnings {
    const TVarlen& report;
    const RunOptions& o;
    ~TellWarnings() {
      for (const TFieldWarning& w : report.GetFieldWarnings())
        if (!StrictFailsOn(w, o.strict, o.strictCuts)) Warn(FieldWarningText(w, true));
    }
  } tellWarnings{report, o};

  bool ok;
  if (o.view) {
    if (o.toStdout) Usage("--view", "shows the report's files; not with --stdout");
#ifdef VARLEN_CLI_VIEWERS
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
      Usage("--view", "needs a display (DISPLAY or WAYLAND_DISPLAY)");
    ok = Gui().ExecAndShow(report);
#else
    Usage("--view", "this varlen is built without the viewers");
#endif
  } else if (exactName) {
    // The engine names its files by the template's extension; the name as
    // given is written the same way, through a stream. A failed run keeps
    // the previous file (with prMsgToHtml the message is on standard error).
    TOutputFile file(AbsolutePath(o.out));
    ok = report.Execute(&file.Stream());
    // The file takes its final place on success alone; without the commit a failed run leaves the
    // previous one as it was.
    if (ok) file.Commit();
    // The report was written through a stream, so the engine has not set this name itself. The PDF
    // step below asks GetPrnFile which file to print.
    report.SetPrnFile(AbsolutePath(o.out));
  } else if (!o.toStdout) {
    // Without a stream the engine creates its own files from the name set by SetPrnFile.
    ok = report.Execute(nullptr);
  } else if (!options.Contains(prDoubleParse)) {
    StandardOutput out;
    ok = report.Execute(&out);
  } else {
    // The second parse goes back over the output, which standard output
    // cannot do: the report is made in a file that is then copied out.
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/varlen-run-XXXXXX";
    // mkstemp creates the file under a name no other process has. The descriptor is closed again
    // because TFileStream opens the file by name.
    const int fd = ::mkstemp(name.data());
    if (fd < 0) throw EFCreateError("cannot create a temporary file in " + name, name, errno);
    ::close(fd);
    RegisterTemporaryFile(name);  // a signal removes it too
    // Declared before the stream, so the file is closed first and then deleted, also when the run
    // throws.
    struct Remove {
      std::string path;
      ~Remove() {
        ::unlink(path.c_str());
        UnregisterTemporaryFile(path);
      }
    } remove{name};
    TFileStream file(name, fmCreate);
    ok = report.Execute(&file);
    if (ok) {
      StandardOutput out;
      // Writing has left the position at the end of the file, so it is set back before the copy.
      file.SetPosition(0);
      out.CopyFrom(file, 0);
    }
  }
  progress.Done(report, binding.GetRecordCount());
  if (ok && xlsxDir) return WriteXlsx(report.GetPrnFile(), AbsolutePath(o.out), o.decimalComma);
  if (ok && pdf) {
    // With --pdf the name comes from the report as written: /x/orders.htm gives /x/orders.pdf.
    const std::string pdfFile =
        outKind == Kind::Pdf ? AbsolutePath(o.out) : report.GetPrnFile().substr(0, report.GetPrnFile().size() -
                                                                              Extension(report.GetPrnFile()).size()) +
                                                         ".pdf";
#ifdef VARLEN_CLI_VIEWERS
    return PrintReportToPdf(report.GetPrnFile(), pdfFile);
#else
    (void)pdfFile;
#endif
  }
  return ok ? kExitOk : kExitFailed;
}

RegisterVerb runVerb(10, [](CLI::App& app, int* exitCode) {
  auto* cmd = app.add_subcommand(
      "run",
      "Run a report: fill a template from an SQLite or CSV data file and write the report.\n"
      "Levels 0-3 of the template take the fields of the current record (columns of the same\n"
      "name, any case); the sum levels, the page footer and the end take the record before,\n"
      "the last one of the group, page or data they close. Exit status: 0 done, 1 the run\n"
      "failed (the message is on standard error), 2 bad command line.");
  cmd->footer(
      "\nTemplates: a line with \"^^NAME\" starts a format; a line with \"@NN\" starts level NN (0 head,\n"
      "1 page header, 2 detail header, 3 detail line, 4-13 group sums from the innermost out, 14 page\n"
      "footer, 15 end). A run of \"?\" is a field as wide as the run (\"^\" marks the decimal point), named\n"
      "by the marker \"<\xC2\xBFNAME>\" or \"<\xC2\xBFNAME=expression>\" just before it. The engine fills DATE,\n"
      "TIME, DATETIME, PAGENO and LINENO; VARLEN.INI (or the file VARLEN_INI names) its [DEFAULT] names.\n"
      "The template language is described in docs/templates.md.\n"
      "\nExamples:\n"
      "  varlen run orders.htm --data sample.db --table orders_by_region \\\n"
      "      --group 1=customer --group 2=region --option prAutoSum \\\n"
      "      --option prDoubleParse --out out/orders\n"
      "  varlen run list.txt --data people.csv --delimiter ';' --out list.pdf");
  // Holds the values beyond this function; the callback keeps its own copy of the pointer and runs
  // once parsing is done.
  auto o = std::make_shared<RunOptions>();
  cmd->add_option("FORMAT_FILE", o->formatFile,
                  "The template (HTML, RTF or TXT format file); a relative name is looked for in the\n"
                  "current directory, then in the folder of the varlen program")
      ->required();
  cmd->add_option("--name", o->name, "Name of the format inside the file; \"*\" takes the first")
      ->capture_default_str();
  cmd->add_option("--format2", o->format2, "Template of the second format slot");
  cmd->add_option("--format3", o->format3, "Template of the third format slot");
  cmd->add_option("--data", o->data,
                  "Data file: an SQLite database or a CSV file with a header row (recognised by its first\n"
                  "bytes, then by its extension: .db .db3 .sqlite .sqlite3); \"-\" reads CSV from standard\n"
                  "input; a postgresql:// (or postgres://) URI reads a PostgreSQL server, the password\n"
                  "from PGPASSWORD or ~/.pgpass, never from the URI. Without it the report has no detail lines");
  auto* query = cmd->add_option("--query", o->query, "SQL statement whose rows are the records (databases only)");
  auto* table = cmd->add_option("--table", o->table,
                                "Table or view whose rows are the records (databases only; SCHEMA.TABLE on\n"
                                "PostgreSQL); without --query and --table an SQLite database's only table is read");
  // CLI11 refuses the two together, so Run can take whichever is set without ranking them.
  query->excludes(table);
  // One value per use of the option: without allow_extra_args(false) a list option would also take
  // the words that follow it, such as the template's name.
  cmd->add_option("--param", o->params,
                  "A value for $1, $2 ... of a --query (PostgreSQL or SQLite), in order; sent apart\n"
                  "from the SQL. Repeatable")
      ->allow_extra_args(false);
  cmd->add_option("--pg-timeout", o->pgTimeout,
                  "Seconds to wait for a PostgreSQL server to connect and to answer each command (a batch of\n"
                  "rows) before the run fails; 0 waits as long as it takes (default " +
                      std::to_string(TPgDataSet::kDefaultTimeout) + ")")
      ->check(CLI::NonNegativeNumber)
      ->type_name("SECONDS");
  cmd->add_option("--delimiter", o->delimiter,
                  "Field separator of CSV data: one character, \\t for a tab (default \",\")")
      ->type_name("CHAR");
  cmd->add_option("--group", o->groups,
                  "N=COLUMN: the group key of sum level N (1 the innermost .. 10) is COLUMN; a change of\n"
                  "the key closes the group and writes its sum lines. Repeatable")
      ->type_name("N=COLUMN")
      ->allow_extra_args(false);
  cmd->add_option("--new-page-on", o->newPageOn,
                  "N: a change of the --group N key starts a new page after that group's sum lines, so\n"
                  "that each group begins a page (an invoice per customer); \"Page N of M\" counts them, and\n"
                  "the fields GROUPPAGENO and GROUPPAGES count the pages within each group")
      ->check(CLI::Range(1, 10));
  cmd->add_option("--out", o->out,
                  "Output file. Without an extension (or with an unknown one) the template's extension\n"
                  "is put on; an extension of the template's kind is kept (report.html for a .htm\n"
                  "template); \".pdf\" prints the report to that PDF file as 'varlen pdf' does; an\n"
                  "extension of another kind is refused. With --multilevel the sum levels' files replace\n"
                  "its last two characters with the level")
      ->capture_default_str();
  cmd->add_flag("--pdf", o->pdf, "Also print the report to a PDF file beside it (the --out name with \".pdf\")");
  cmd->add_option("--page-size", o->pageSize,
                  "Lines per page (also of the first page unless --first-page-size); below 10 no page breaks.\n"
                  "\"auto\" (the default for a TXT template without --page-height): the size at which every\n"
                  "page, with its header, footer and page break, fits one sheet of the printer's paper (else\n"
                  "A4, or Letter by the locale) as the TXT viewer and 'varlen pdf' print it; for an RTF\n"
                  "template, the sheet, margins and font sizes it declares. HTML and RTF templates: default 64")
      ->type_name("N|auto")
      ->check([](const std::string& v) {
        // Checks the form alone. A row of digits that is too large passes here and is refused by
        // Number in PageSize.
        return v == "auto" || (!v.empty() && v.find_first_not_of("0123456789") == std::string::npos)
                   ? std::string()
                   : "\"" + v + "\" is neither a number of lines nor auto";
      });
  cmd->add_option("--first-page-size", o->firstPageSize, "Lines on the first page (default: the page size)")
      ->check(CLI::NonNegativeNumber);
  cmd->add_option("--page-height", o->pageHeight,
                  "Page height in mm the page sizes were made for; with prScaled they are scaled to the\n"
                  "printer's page (default: the current printer's height)")
      ->check(CLI::PositiveNumber);
  std::string optionList;
  // Built from the same table that OptionByName searches, so the help lists exactly the names it
  // accepts.
  for (int i = 0; i < 11; ++i) optionList += std::string(i ? ", " : "") + kPrintOptionNames[i];
  cmd->add_option("--option", o->options,
                  "Add a print option by name (the \"pr\" may be left out; any case). Repeatable.\n"
                  "Default: prNumbersAlignRight, prScaled. prAutoSum keeps the sums that sum( #FIELD)\n"
                  "shows (and count, avg, min, max and running); prDoubleParse fills &PAGES (pages) and\n"
                  "&RECORDS (records read) at the end.\n"
                  "Names: " + optionList)
      ->type_name("prX")
      ->allow_extra_args(false);
  cmd->add_option("--no-option", o->noOptions, "Remove a print option by name. Repeatable")
      ->type_name("prX")
      ->allow_extra_args(false);
  cmd->add_flag("--multilevel", o->multiLevel, "One more output file per sum level present in the template");
  cmd->add_option("--set", o->sets,
                  "NAME=VALUE: the field NAME takes VALUE in every level (after the data's columns and\n"
                  "the [DEFAULT] values of VARLEN.INI). Repeatable")
      ->type_name("NAME=VALUE")
      ->allow_extra_args(false);
  cmd->add_option("--number-format", o->numberFormats,
                  "NAME=MASK: the field NAME (every level) writes its numbers by MASK: \"#,##0.00\" thousands\n"
                  "separators, \"#.##0,00\" a decimal comma, \"$#,##0.00\" or \"#,##0.00 EUR\" a currency,\n"
                  "\"#,##0.00;(#,##0.00)\" or \"#,##0.00;#,##0.00-\" negatives, a third section for zero\n"
                  "(\"#,##0.00;-#,##0.00;\" blank). Width and alignment count the formatted text. Repeatable")
      ->type_name("NAME=MASK")
      ->allow_extra_args(false);
  cmd->add_option("--language", o->language, std::string("Language of the messages: ") + kLanguageHelp)
      ->type_name("LANG")
      ->check(LanguageProblem, "LANG");
  cmd->add_option("--border", o->border,
                  "Column windows A-B[,C-D[,E-F]] (from 1) that HTML and TXT lines are cut to")
      ->type_name("A-B[,C-D[,E-F]]");
  cmd->add_flag("--raw-values", o->rawValues,
                "The data's values (and --set values) are markup of the template's kind, written as they\n"
                "are; without it they are text, escaped for HTML or RTF");
  cmd->add_flag("--trim-lines", o->trimLines, "Remove trailing spaces of every output line");
  cmd->add_flag("--no-page-breaks", o->noPageBreaks, "Page breaks write no footer and no page-break text");
  cmd->add_flag("--stdout", o->toStdout, "Write the report to standard output instead of files");
  cmd->add_flag("--view", o->view,
                "Run with the viewer: the finished report is shown in the viewer for its kind (needs a display)");
  auto* progress = cmd->add_flag("--progress", o->progress,
                                 "Show records, pages and records per second on standard error (the default\n"
                                 "when standard error is a terminal)");
  auto* quiet = cmd->add_flag("--quiet", o->quiet, "No progress line");
  progress->excludes(quiet);
  cmd->add_flag("--sort", o->sort,
                "Sort the records by the --group keys (outermost first; records of equal keys keep their\n"
                "order) before the run: a database through its query's ORDER BY, CSV data in runs of\n"
                "at most --sort-memory merged from the temporary folder");
  cmd->add_option("--sort-memory", o->sortMemory, "MiB of CSV records --sort holds at once (default 32: a run of 1 million\n"
                  "records stays under 64 MB)")
      ->type_name("MIB")
      ->check(CLI::Range(1, 1 << 20));
  AddBurstOptions(cmd, o->burst);
  cmd->add_flag("--strict", o->strictWhat,
                  "Fail (status 1) instead of warning: a template field that no column, --set or [DEFAULT]\n"
                  "value fills, &PAGES or &RECORDS without prDoubleParse, a CSV header not split by the\n"
                  "delimiter, data not sorted by a --group key, an expression that fails or reads a name\n"
                  "nothing gives, a value that is no number where one is wanted. --strict=cuts also fails\n"
                  "on a value cut to its field (without it cuts are told at the end)")
      ->check(CLI::Validator(
          [](std::string& v) {
            // CLI11 gives "true" for a bare --strict, so that text stands for the plain form and
            // "cuts" for the wider one.
            return v == "true" || v == "cuts" ? std::string() : "expected --strict or --strict=cuts, got \"" + v + "\"";
          },
          "[=cuts]"));
  cmd->add_flag("--decimal-comma", o->decimalComma,
                "Numbers are written 1.234,56: values from the data are read so (\".\" between groups of\n"
                "three digits, \",\" before the fraction), and the report writes its numbers (fields with\n"
                "decimals, expression results) with a decimal comma");
  cmd->add_option("--date-format", o->dateFormat,
                  "strftime pattern of DATE (and of the date in DATETIME), e.g. \"%d.%m.%Y\"; default:\n"
                  "[DEFAULT] DATEFORMAT of VARLEN.INI, else the locale's date format, else (C locale)\n"
                  "ISO 8601 %Y-%m-%d")
      ->type_name("PATTERN");
  cmd->callback([=] {
    // Run reads the two flags and not strictWhat, so they are set first. A bare --strict gives
    // true and false, --strict=cuts gives true and true, and no option leaves both false.
    o->strict = o->strictWhat.has_value();
    o->strictCuts = o->strictWhat && *o->strictWhat == "cuts";
    *exitCode = Run(*o);
  });
});

}  // namespace
}  // namespace varlen::cli
