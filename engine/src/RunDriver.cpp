// The run driver.
//
// States of a run, and the function behind each transition:
//   idle --Run--> setting up (Setup: defaults, margins, printer, progress,
//   BeforeExecute, templates, targets, first record, first keys, page sizes)
//   --> head written (WriteAll of rlHead + rlNewPage)
//   --> record loop (RecordLoop: group test, detail lines, OnNext)
//   --> report end (ReportEnd: rlEnd, FlushAll, CloseFiles, SecondParse)
//   --> idle (EndProcedure, on every way out from setup step 6 on).
// Invariants: output leaves a target's buffer only at a page break of that
// level or at the end (Flush); a page break falls between two writes, never
// inside one list of lines; the stop flag is tested after every progress
// check and at every Write.
#include "RunDriver.h"

#include <cassert>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <span>
#include <typeinfo>

#include "Aggregates.h"
#include "Configuration.h"
#include "FieldExpressions.h"
#include "FieldText.h"
#include "FieldWarnings.h"
#include "FileNames.h"
#include "Numbers.h"
#include "OutputFile.h"
#include "PrinterAccess.h"
#include "ReportState.h"
#include "Texts.h"
#include "varlen/engine/StrUtils.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/IniFile.h"
#include "varlen/platform/MessagePump.h"
#include "varlen/platform/Progress.h"
#include "varlen/platform/Stream.h"

namespace varlen {
namespace detail {
namespace {

constexpr size_t kMaxExceptionText = 1024;
constexpr size_t kWriteSize = 1u << 20;
constexpr int kStoppedSum = 1;  // the variant of a not-a-number warning for a sum


std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The file of sum level L: PrnFile with its last two characters replaced.
std::string LevelFileName(const std::string& prnFile, int level) {
  std::string base = prnFile.size() >= 2 ? prnFile.substr(0, prnFile.size() - 2) : std::string();
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02d", level);
  return base + digits;
}

// Letters no value can know beforehand.
std::string ParseToken() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::string token;
  for (int i = 0; i < 12; ++i) token += kChars[random() % (sizeof kChars - 1)];
  return token;
}

}  // namespace

RunDriver::RunDriver(TVarlen& report, TStream* stream, bool load)
    : r_(report), d_(report.State()), stream_(stream), load_(load) {}

RunDriver::~RunDriver() = default;

std::string RunDriver::Describe(const std::exception* e) const {
  std::string text = e ? e->what() : "Unknown exception";
  if (text.size() > kMaxExceptionText) text.resize(kMaxExceptionText);
  return text;
}

bool RunDriver::ProgressStop() {
  if (!d_.stopFlag) {
    bool proceed = true;
    if (r_.OnProcessing) {
      r_.OnProcessing(&r_, d_.pageNumber, proceed);
    } else if (r_.GetOptions().Contains(prShowProgress) && d_.progress && d_.progress->GetVisible()) {
      const std::string text = std::to_string(d_.pageNumber);
      if (d_.progress->GetPageText() != text) d_.progress->SetPageText(text);
    }
    if (!proceed) d_.stopFlag = true;
  }
  return d_.stopFlag;
}

bool RunDriver::Run() {
  // Setup steps 1 to 5: exceptions reach the caller.
  d_.stopFlag = false;
  d_.stopClicked = false;
  d_.messagePages.clear();
  d_.pageNumber = 1;
  d_.detailLineCounter = 0;
  d_.recordNumber = d_.previousRecord = 0;
  d_.warnings.clear();
  d_.warningIndex.clear();
  d_.runStream = stream_;
  d_.runStreamStart = stream_ ? std::max<int64_t>(0, stream_->GetPosition()) : 0;
  try {
    const std::shared_ptr<const TIniFile> ini = VarlenIni();
    ReadDefaultValues(r_, *ini);
    if (TCustomRepViewer* v = r_.GetViewerExt()) {
      const int cache = v->GetImageCacheCount();
      v->SetImageCacheCount(0);
      v->SetImageCacheCount(cache);
    }
    ReadPrintMargins(r_, *ini);
  } catch (...) {
    d_.defaultKeys.clear();
    d_.defaultValues.clear();
    d_.runStream = nullptr;
    throw;
  }
  // The orientation is the process's own setting: kept and given back
  // without asking the print system.
  orientationSaved_ = true;
  landscape_ = PrinterIsLandscape();

  bool ok = false;
  try {
    ok = Setup() && RecordLoop() && ReportEnd();
  } catch (const std::exception& e) {
    r_.rptMessageDlg(Describe(&e), mtError, TMsgDlgButtons{mbOK});
    ok = false;
  } catch (...) {
    r_.rptMessageDlg(Describe(nullptr), mtError, TMsgDlgButtons{mbOK});
    ok = false;
  }
  if (!ok) {
    if (stream_) RestoreMarkers();
    if (d_.stopClicked && d_.stopFlag) KeepStoppedReport();
    else if (!d_.messagePages.empty() && !stream_ && targets_[rlDetail].file) ReplaceByMessages();
    EndProcedure();
    return false;
  }
  // A finished run: the viewer shows the main file, then AfterExecute.
  try {
    if (load_) {
      if (d_.progress) d_.progress->SetCaption("Loading...");
      ProcessMessages();
      r_.LoadFirst();
    }
  } catch (const std::exception& e) {
    r_.rptMessageDlg(Describe(&e), mtError, TMsgDlgButtons{mbOK});
  }
  d_.progress.reset();
  ProcessMessages();
  if (r_.AfterExecute) r_.AfterExecute(&r_);
  return true;
}

bool RunDriver::Setup() {
  TVarlen& r = r_;
  const TPrintOptions options = r.GetOptions();
  // 6. Printer setup before the run.
  if (options.Contains(prSetupBeforeExec) && PrinterCount() > 0) {
    tRepViewerPar& vp = r.GetViewer();
    if (r.OnSetupPrinter) {
      int from = vp.FromPage, to = vp.ToPage;
      r.OnSetupPrinter(&r, from, to);
      if (from > 0) vp.FromPage = from;
      if (to > 0) vp.ToPage = to;
    } else {
      int from = vp.FromPage, to = vp.ToPage;
      if (!RunPrintDialog(from, to)) return false;
      vp.FromPage = from;
      vp.ToPage = to;
    }
    r.SetOrientation(PrinterIsLandscape() ? orLandscape : orPortrait);
  }
  // 7-9. Progress window and BeforeExecute.
  if (options.Contains(prShowProgress) && !r.OnProcessing) {
    ReportState* d = &d_;
    d_.progress = CreateProgressWindow(LangStr(MainMenuPageNumber, r.GetLanguage()), "Generation of report",
                                       [d] {
                                         d->stopFlag = true;
                                         d->stopClicked = true;
                                       });
  }
  ProcessMessages();
  bool proceed = true;
  if (r.BeforeExecute) r.BeforeExecute(&r, proceed);
  ProcessMessages();
  if (!proceed) return false;
  if (options.Contains(prShowProgress) && d_.progress) d_.progress->Show();
  // 10-11. Templates.
  r.BeginOfReport = true;
  r.RepeatLevel = false;
  d_.column = 1;
  if (!LoadTemplates()) return false;
  d_.keepAggregates = r.KeepAggregates ? kKeepAllAggregates : AggregatesInTemplates(d_);
  // 12-13.
  savedPgSize_ = r.GetPgSize();
  savedFirstPgSize_ = r.GetFirstPgSize();
  sizesSaved_ = true;
  for (auto& o : d_.output) o = OutputLevel{};
  r.SetPrnFile(ChangeFileExt(r.GetPrnFile(), ExtractFileExt(r.GetFormatFile())));
  // 14. The token of this run's second-parse markers, then the targets.
  const bool parses = !r.GetMultiLevel() && options.Contains(prDoubleParse) &&
                      (!stream_ || (stream_->CanRead() && stream_->CanSeek()));
  d_.parseToken = parses ? ParseToken() : std::string();
  if (!CreateTargets()) return false;
  // 15-16. First record and first keys.
  if (r.OnNext) {
    bool next = false;
    r.OnNext(&r, next);
    d_.endOfData = !next;
    if (next) d_.recordNumber = 1;
  } else {
    d_.endOfData = true;
  }
  // Before the data moves on: the names the expressions read are known.
  PrepareFieldExpressions(r);
  for (int l = rlSum10; l >= rlSum01; --l) {
    std::string key;
    r.GetIdx(static_cast<TReportLevel>(l), key);
    // Whole, not cut to 78 characters: a long key cut so never matched
    // itself again and closed its group at every record.
    d_.priorKeys[l] = std::move(key);
  }
  // 17.
  if (ProgressStop()) return false;
  // 18-20. Orientation and page sizes.
  // Without printers the orientation changes no page height.
  ApplyOrientation(r.GetOrientation());
  if (options.Contains(prScaled) && !r.PgHeightIsPrinters(PrinterIsLandscape()) && r.GetPgHeight() > 0 &&
      PrinterCount() > 0) {
    const int h = PrinterPageHeightMM();
    if (h > 0) {
      r.SetPgSize(r.GetPgSize() * h / r.GetPgHeight());
      r.SetFirstPgSize(r.GetFirstPgSize() * h / r.GetPgHeight());
    }
  }
  if (r.GetPgSize() < 10 || r.GetFirstPgSize() < 10) r.SetPgSize(0);
  r.BeginOfReport = false;

  // The report head.
  EilPlist lines;
  if (r.PrintSwitch[rlHead]) r.MakeLine(rlHead, lines);
  if (r.PrintSwitch[rlNewPage]) r.MakeLine(rlNewPage, lines);
  WriteAll(lines);
  if (TCustomRepCalculator* calc = r.GetXCalcExt()) {
    calc->SetReport(&r);
    calc->Level = rlDetail;
  }
  return !d_.stopFlag;
}

bool RunDriver::LoadTemplates() {
  TVarlen& r = r_;
  const int active = r.GetActiveFormatNo();
  std::string alias;
  r.GetAliasDir(true, alias);
  std::string name = r.GetFormatName();
  const std::string first = alias + r.GetFormatFile();
  if (!r.LoadFormat(first, name, 1)) return false;
  const FormatSlot& slot = d_.slots[0];
  bool anyLevel = false;
  for (int l = 0; l < kLevelCount; ++l) anyLevel |= slot.HasLevel(l);
  if (!anyLevel) {
    // Nothing to produce: say so rather than write an empty report.
    r.rptMessageDlg(LangStr(FORMATMsg, r.GetLanguage()) + first + "->" + name, mtError, TMsgDlgButtons{mbOK});
    return false;
  }
  const std::string files[] = {r.GetFormatFile1(), r.GetFormatFile2()};
  for (int i = 0; i < 2; ++i) {
    if (TrimSpaces(files[i]).empty() || TrimSpaces(r.GetFormatName()).empty()) continue;
    const std::string path = alias + files[i];
    if (!FileExists(path)) continue;
    if (!r.LoadFormat(path, name, i + 2)) return false;
  }
  r.SetActiveFormatNo(active);
  // The file kind follows the main template.
  const TemplateKind kind = TemplateKindOf(r.GetFormatFile());
  d_.isRTF = kind.rtf;
  d_.isTXT = kind.txt;
  return true;
}

bool RunDriver::CreateTargets() {
  TVarlen& r = r_;
  if (stream_) {
    targets_[rlDetail].active = true;
    activeLevels_ = 1u << rlDetail;
    return true;
  }
  std::vector<int> levels{rlDetail};
  if (r.GetMultiLevel())
    for (int l = rlSum01; l <= rlSum10; ++l)
      if (d_.slots[0].HasLevel(l)) levels.push_back(l);
  const std::string main = r.GetPrnFile();
  mainWritten_ = 0;
  mainMarked_ = false;
  mainTail_.clear();
  {
    const SecondParse parse(r, d_.isRTF);
    marker_ = parse.Marker();
    markerKey_ = parse.KeyByte();
  }
  try {
    lock_ = std::make_unique<OutputLock>(main);
  } catch (const EOutputBusy& e) {
    r.rptMessageDlg(e.Message(), mtError, TMsgDlgButtons{mbOK});
    return false;
  } catch (const EFileStreamError& e) {
    r.rptMessageDlg(LangStr(FILE_OPENMsg, r.GetLanguage()) + e.Message(), mtError, TMsgDlgButtons{mbOK});
    return false;
  }
  for (int l : levels) {
    Target& t = targets_[l];
    t.fileName = l == rlDetail ? main : LevelFileName(main, l);
    RemoveStaleTemporaries(t.fileName);
    try {
      t.file = std::make_unique<AtomicOutputFile>(t.fileName);
    } catch (const EFileStreamError& e) {
      r.rptMessageDlg(LangStr(FILE_OPENMsg, r.GetLanguage()) + e.Message(), mtError, TMsgDlgButtons{mbOK});
      return false;
    }
    t.active = true;
    activeLevels_ |= 1u << l;
    if (l == rlDetail) {
      d_.mainOutput = &t.file->Stream();
      d_.mainPending = &t.pending;
    }
  }
  return true;
}

void RunDriver::WriteAll(EilPlist& lines) {
  for (uint32_t levels = activeLevels_; levels != 0;) {
    const int l = __builtin_ctz(levels);
    levels &= levels - 1;
    Write(lines, l, levels == 0);
  }
}

void RunDriver::Write(EilPlist& lines, int level, bool last) {
  if (d_.stopFlag) return;
  // A break before: the lines of one write stay on one page.
  if (d_.output[level].pageBreakRequest && !lines.empty() && !PageBreak(level)) return;
  Put(lines, level, last);
}

// The footer, the page-break text and the header of one break are put
// without a break of their own: lines that fill a page by themselves make
// one page (too long), the next write breaks again, and nothing recurses.
bool RunDriver::PageBreak(int level) {
  TVarlen& r = r_;
  OutputLevel& out = d_.output[level];
  TNewPageAction action = paNewPage;
  if (r.BeforeNewPage) r.BeforeNewPage(&r, d_.pageNumber, d_.column, action);
  if (action == paNewColumn || action == paNewDetailColumn) {
    ++d_.column;
  } else {
    if (!Flush(level)) return false;
    d_.column = 1;
  }
  out.pageBreakRequest = false;
  ++d_.pageNumber;
  if (action == paNewDetailColumn) {
    out.lineCount = out.headerLineCount;
    out.headerLineCount = 0;
    return !d_.stopFlag;
  }
  out.lineCount = 0;
  out.headerLineCount = 0;
  if (r.PageBreaks) {
    if (d_.stopFlag) return false;
    EilPlist footer;
    if (r.PrintSwitch[rlFooter]) r.MakeLine(rlFooter, footer);
    const std::string& text = d_.isRTF ? r.PageBreakRTF : d_.isTXT ? r.PageBreakTXT : r.PageBreakHTML;
    footer.Add(static_cast<uint8_t>(level), 0, text);
    Put(footer, level, true);
  }
  if (ProgressStop()) return false;
  EilPlist header;
  if (r.PrintSwitch[rlNewPage]) r.MakeLine(rlNewPage, header);
  Put(header, level, true);
  return !d_.stopFlag;
}

void RunDriver::Put(EilPlist& lines, int level, bool last) {
  TVarlen& r = r_;
  OutputLevel& out = d_.output[level];
  Target& target = targets_[level];
  const bool cut = !d_.isRTF;
  const bool onePage = r.GetOptions().Contains(prOnePageReport);
  const auto& b = r.BorderWindows;
  // The default window (columns 1 to 1024) would cut long HTML lines in
  // their markup and break the page; only windows the application set, and
  // text reports, are cut.
  const bool cutLines = cut && (d_.isTXT || d_.borderSet);
  const bool utf8 = d_.slots[0].utf8;
  // Lines neither cut nor trimmed, one below the other, go straight into
  // the page's text.
  const bool whole = !cutLines && !r.TrimLines;
  auto put = [&](const int x, const std::string_view val, std::string* node) {
    if (!(r.OutputEnabled && target.active && (x >= level || x <= 1 || ((x == 2 || x == 3) && level == rlDetail))))
      return;
    const size_t row = static_cast<size_t>(out.lineCount);
    const bool beside = d_.column > 1 && row < target.Rows();
    if (whole && !beside && target.used == 0) {
      std::string& page = target.page;
      page += val;
      // Most lines end with CR LF: look at the end before searching.
      const bool endsWell = val.size() >= 2 && val[val.size() - 2] == '\r' && val.back() == '\n';
      if (!endsWell) {
        if (val.find('\r') == std::string_view::npos) page += '\r';
        if (val.find('\n') == std::string_view::npos) page += '\n';
      }
      target.pageEnds.push_back(page.size());
    } else {
      if (!target.pageEnds.empty()) target.SplitPage();
      auto& buffer = target.buffer;
      if (!beside && target.used == buffer.size()) buffer.emplace_back();
      std::string& text = beside ? scratch_ : buffer[target.used++];
      if (cutLines) {
        text.clear();
        for (int w = 0; w < 3; ++w) {
          const int from = b[w * 2], to = b[w * 2 + 1];
          if (w > 0 && from <= 0) continue;
          const long start = std::max(1, from) - 1;
          if (start >= static_cast<long>(val.size()) || to < from) continue;
          const size_t count = static_cast<size_t>(to - std::max(1, from) + 1);
          if (utf8) {  // windows count characters
            const std::string_view rest = val.substr(Utf8Prefix(val, start));
            text.append(rest.substr(0, Utf8Prefix(rest, count)));
          } else {
            text.append(val.substr(static_cast<size_t>(start), count));
          }
        }
      } else if (last && node) {
        text.swap(*node);
      } else {
        text.assign(val);
      }
      if (r.TrimLines) {
        if (size_t p = text.find('\r'); p != std::string::npos) text.erase(p, 1);
        if (size_t p = text.find('\n'); p != std::string::npos) text.erase(p, 1);
        size_t e = text.find_last_not_of(' ');
        text.resize(e == std::string::npos ? 0 : e + 1);
      }
      const bool endsWell = text.size() >= 2 && text[text.size() - 2] == '\r' && text.back() == '\n';
      if (!endsWell) {
        if (text.find('\r') == std::string::npos) text += '\r';
        if (text.find('\n') == std::string::npos) text += '\n';
      }
      // Columns of one page stand side by side.
      if (beside) {
        std::string& existing = buffer[row];
        existing.erase(std::remove_if(existing.begin(), existing.end(), [](char c) { return c == '\r' || c == '\n'; }),
                       existing.end());
        existing += text;
      }
    }
    if (x <= 1) ++out.headerLineCount;
    if (!onePage) ++out.lineCount;
  };
  if (const EilPlist::Packed* packed = lines.PackedLines()) {
    for (size_t i = 0; i < packed->lines.size(); ++i) put(packed->lines[i].X, packed->Line(i), nullptr);
  } else if (std::deque<EilNode>* nodes = lines.MutableNodes()) {
    for (EilNode& node : *nodes) put(node.X, node.Val, &node.Val);
  }
  const int limit = d_.pageNumber == 1 ? r.GetFirstPgSize() : r.GetPgSize();
  if (r.GetPgSize() > 0 && out.lineCount >= limit) out.pageBreakRequest = true;
}

// A page leaves the engine at every flush; it reaches the file at once only
// while someone could look at the file at a page break (BeforeNewPage,
// OnProcessing, the application's own stream), else in large writes.
bool RunDriver::Flush(int level) {
  Target& t = targets_[level];
  if (!t.active) return true;
  t.TakePage(t.pending);
  if (t.pending.size() < kWriteSize && !stream_ && !r_.BeforeNewPage && !r_.OnProcessing) return true;
  return WritePending(level);
}

namespace {

// A failed write asks; Yes abandons, and so does a question nobody can
// answer (the message went into the report), or the run would never end.
// No: the rest is written again.
bool GoOnAfterWriteError(TVarlen& r, ReportState& d, const std::string& name, int code) {
  d.stopFlag = true;
  const int answer = r.rptMessageDlg(LangStr(PRINTER_OUTPMsg, r.GetLanguage()) + FileAndReason(name, code),
                                     mtConfirmation, TMsgDlgButtons{mbYes, mbNo});
  if (answer == mrYes || answer == 0) return false;
  d.stopFlag = false;
  return true;
}

// Waits until the blocks handed to the file's writer thread are written;
// a failure found there is asked about here.
bool DrainWrites(TVarlen& r, ReportState& d, Target& t) {
  if (!t.file) return true;
  while (const int code = t.file->Drain()) {
    if (!GoOnAfterWriteError(r, d, t.fileName, code)) {
      t.file->Abandon();
      return false;
    }
    t.file->Retry();
  }
  return true;
}

}  // namespace

bool RunDriver::WritePending(int level) {
  Target& t = targets_[level];
  TStream* out = stream_ && level == rlDetail ? stream_ : t.file ? &t.file->Stream() : nullptr;
  // A full block goes to the file's writer thread while the run goes on.
  // Anything else (the end, a page someone may look at) is written here,
  // after the blocks before it.
  const bool behind = out && out != stream_ && t.file->CanHand() && t.pending.size() >= kWriteSize &&
                      !r_.BeforeNewPage && !r_.OnProcessing;
  if (!behind && out && out != stream_ && !DrainWrites(r_, d_, t)) return false;
  if (!out || t.pending.empty()) {
    t.pending.clear();
    return true;
  }
  // Taken out: a message page written into the report while the question
  // below is open finds nothing pending.
  std::string block = std::move(t.pending);
  t.pending.clear();
  const bool main = level == rlDetail && !stream_;
  bool marked = mainMarked_;
  std::string tail;
  if (main) {
    marked = marked || std::memchr(block.data(), markerKey_, block.size()) != nullptr;
    const size_t keep = marker_.size() > 0 ? marker_.size() - 1 : 0;
    tail = mainTail_ + block.substr(block.size() - std::min(keep, block.size()));
    if (tail.size() > keep) tail.erase(0, tail.size() - keep);
  }
  const size_t size = block.size();
  if (behind) {
    // Swapped for an empty buffer of the thread's.
    while (const int code = t.file->Hand(block)) {
      if (!GoOnAfterWriteError(r_, d_, t.fileName, code)) {
        t.file->Abandon();
        return false;
      }
      t.file->Retry();
    }
  } else {
    size_t done = 0;
    while (done < block.size()) {
      const int64_t n = out->Write(block.data() + done, static_cast<int64_t>(block.size() - done));
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (!GoOnAfterWriteError(r_, d_, t.file ? t.fileName : out->Describe(), out->LastError()))
        return false;
    }
  }
  if (main) {
    mainWritten_ += static_cast<int64_t>(size);
    mainMarked_ = marked;
    mainTail_.swap(tail);
  }
  // Its memory is kept for the next pages, unless a huge page made it large.
  block.clear();
  if (block.capacity() <= 2 * kWriteSize) t.pending.swap(block);
  return true;
}

bool RunDriver::WritePending() {
  for (int l = kFirstOutputLevel; l <= kLastOutputLevel; ++l)
    if (targets_[l].active && !WritePending(l)) return false;
  return true;
}

bool RunDriver::FlushAll() {
  for (int l = kFirstOutputLevel; l <= kLastOutputLevel; ++l)
    if (!Flush(l) || (targets_[l].active && !WritePending(l))) return false;
  return true;
}

bool RunDriver::CloseFiles() {
  for (int l = kFirstOutputLevel; l <= kLastOutputLevel; ++l) {
    Target& t = targets_[l];
    if (!t.file) continue;
    if (!DrainWrites(r_, d_, t)) return false;
    try {
      t.file->Close();
    } catch (const EFileStreamError& e) {
      r_.rptMessageDlg(LangStr(PRINTER_OUTPMsg, r_.GetLanguage()) + e.Message(), mtError, TMsgDlgButtons{mbOK});
      return false;
    }
  }
  return true;
}

bool RunDriver::CommitFiles() {
  d_.mainOutput = nullptr;
  d_.mainPending = nullptr;
  for (int l = kFirstOutputLevel; l <= kLastOutputLevel; ++l) {
    Target& t = targets_[l];
    if (!t.file) continue;
    if (!DrainWrites(r_, d_, t)) return false;
    try {
      t.file->Commit();
    } catch (const EFileStreamError& e) {
      r_.rptMessageDlg(LangStr(PRINTER_OUTPMsg, r_.GetLanguage()) + e.Message(), mtError, TMsgDlgButtons{mbOK});
      return false;
    }
    t.file.reset();
  }
  return true;
}

void RunDriver::DiscardFiles() {
  d_.mainOutput = nullptr;
  d_.mainPending = nullptr;
  for (auto& t : targets_) t.file.reset();  // removes what was not committed
  lock_.reset();
}

namespace {
const TLangTable kStoppedMsg{{"Stopped: the report is incomplete ", "Abgebrochen: der Bericht ist unvollständig ",
                              "Interrotto: il rapporto è incompleto ", "Arrêté : le rapport est incomplet ",
                              "Detenido: el informe está incompleto ", "Остановлено: отчёт неполный ",
                              "Sustabdyta: ataskaita nepilna "}};
}  // namespace

// The Stop button: the pages written so far are what the user asked for;
// they replace the previous report, and the message says they are not all.
void RunDriver::KeepStoppedReport() {
  Target& main = targets_[rlDetail];
  if (stream_ || !main.file) return;
  // The pages flushed before the stop are the report's; a message page goes
  // after them.
  WritePending();
  r_.rptMessageDlg(LangStr(kStoppedMsg, r_.GetLanguage()) + main.fileName, mtWarning, TMsgDlgButtons{mbOK});
  if (WritePending() && RestoreMarkers()) CommitFiles();
}

bool RunDriver::RestoreMarkers() {
  if (d_.parseToken.empty()) return true;
  SecondParse restore(r_, d_.isRTF, true);
  if (stream_) return restore.Stream(*stream_, d_.runStreamStart);
  Target& main = targets_[rlDetail];
  if (!main.file) return true;
  return CloseFiles() && ParseMainFile(restore);
}

bool RunDriver::ParseMainFile(SecondParse& parse) {
  Target& main = targets_[rlDetail];
  try {
    parse.File(main.file->TemporaryName(), main.fileName);
  } catch (const EFileStreamError& e) {
    r_.rptMessageDlg(LangStr(PRINTER_OUTPMsg, r_.GetLanguage()) + e.Message(), mtError, TMsgDlgButtons{mbOK});
    return false;
  }
  d_.mainOutput = nullptr;
  d_.mainPending = nullptr;
  main.file.reset();  // its parsed copy took its place
  return true;
}

// prMsgToHtml: the pages of a failed run are the report the user sees.
void RunDriver::ReplaceByMessages() {
  const std::string name = targets_[rlDetail].fileName;
  DiscardFiles();
  try {
    WriteFileWhole(name, d_.messagePages);
  } catch (const Exception&) {
    // Nowhere left to say it; the command line has had it on standard error.
  }
}

void RunDriver::AutoSums() {
  TVarlen& r = r_;
  FormatSlot& slot = d_.slots[r.GetActiveFormatNo() - 1];
  if (!slot.fields) return;
  int inner = rlEnd;
  for (int l = rlSum01; l <= rlSum10; ++l)
    if (slot.HasLevel(l)) {
      inner = l;
      break;
    }
  tRNAMEList& fields = *slot.fields;
  if (d_.keepAggregates) {
    AddRecordAggregates(d_, fields, inner, r.GetDecimalComma());
    TellStoppedSums();
    return;
  }
  auto& cells = d_.sums[inner];
  // The detail fields and where their values are, once per layout.
  if (slot.sumsLayout != fields.layout()) {
    slot.sumSlots.clear();
    for (int n = 1; n <= kMaxFieldsPerLevel && fields.contains(rlDetail, n); ++n)
      slot.sumSlots.push_back(fields.valueSlotOf(rlDetail, n));
    slot.sumsLayout = fields.layout();
  }
  const std::vector<int>& slots = slot.sumSlots;
  if (cells.size() < slots.size()) cells.resize(slots.size());
  int last = 0;  // current afterwards, as a lookup of each would leave it
  for (size_t i = 0; i < slots.size(); ++i) {
    SumCell& cell = cells[i];
    if (!cell.summable) continue;
    std::string_view value;
    bool text = false;
    uint64_t stamp = 0;
    fields.valueAt(slots[i], value, text, &stamp);
    last = static_cast<int>(i) + 1;
    // A number an expression has just read from this very value.
    const FormatSlot::ParsedValue& known = slot.parsed[stamp % slot.parsed.size()];
    if (stamp != 0 && known.stamp == stamp) {
      if (known.empty) continue;
      if (known.ok) {
        cell.sum += known.value;
      } else {
        cell.summable = false;
        d_.stoppedSums.emplace_back(last, std::string(value));
      }
      continue;
    }
    const std::string_view t = TrimSpaces(value);
    if (t.empty()) continue;
    double v = 0;
    if (ParseNumber(t, r.GetDecimalComma(), v)) {
      cell.sum += v;
    } else {
      cell.summable = false;
      d_.stoppedSums.emplace_back(last, std::string(value));
    }
  }
  if (last > 0) fields.FindByNumber(rlDetail, last);
  if (!d_.stoppedSums.empty()) TellStoppedSums();
}

// A sum that a template shows and a text has stopped: its total is wrong
// from here on.
void RunDriver::TellStoppedSums() {
  if (d_.stoppedSums.empty()) return;
  const FormatSlot& slot = d_.slots[r_.GetActiveFormatNo() - 1];
  for (const auto& [n, text] : d_.stoppedSums)
    if (static_cast<size_t>(n) < slot.summed.size() && slot.summed[static_cast<size_t>(n)] &&
        CountFieldWarning(d_, TFieldWarningKind::NotNumber, rlDetail, n, kStoppedSum))
      TellFieldWarning(r_, TFieldWarningKind::NotNumber, rlDetail, n,
                       "\"" + text + "\" is not a number: its sum() stops here and keeps what it had", text, kStoppedSum);
  d_.stoppedSums.clear();
}

bool RunDriver::RecordLoop() {
  TVarlen& r = r_;
  const bool autoSum = r.GetOptions().Contains(prAutoSum);
  bool detailHead = true;
  bool next = !d_.endOfData;
  std::string key;
  EilPlist lines;  // reused: one list a record
  // A level whose key is always empty never changes (GetIdx of a class of
  // its own may say otherwise).
  const bool ownIdx = typeid(r) != typeid(TVarlen);
  // The sum levels whose prior key is not empty (bit L for level L).
  constexpr uint32_t kSumLevels = ((1u << (rlSum10 + 1)) - 1) & ~((1u << rlSum01) - 1);
  uint32_t priorSet = 0;
  for (int l = rlSum01; l <= rlSum10; ++l)
    if (!d_.priorKeys[l].empty()) priorSet |= 1u << l;
  for (;;) {
    ProcessMessages();
    const uint32_t keyed = ownIdx ? ~0u : r.GroupKeyLevels;
    // Group test: the outermost changed level closes it and all inside it;
    // at the end of the data the outermost closes them all.
    for (uint32_t levels = d_.endOfData ? 1u << rlSum10 : (keyed | priorSet) & kSumLevels; levels != 0;) {
      const int l = 31 - __builtin_clz(levels);
      levels &= ~(1u << l);
      if (!d_.endOfData) {
        std::string_view view;
        if (!ownIdx && r.GroupKeyView && r.GroupKeyView(static_cast<TReportLevel>(l), view)) {
          if (sameShortText(d_.priorKeys[l], view)) continue;
        } else {
          key.clear();
          r.GetIdx(static_cast<TReportLevel>(l), key);
          if (sameShortText(d_.priorKeys[l], key)) continue;
        }
      }
      if (ProgressStop()) return false;
      lines.clear();
      for (int k = rlSum01; k <= l; ++k) {
        if (r.PrintSwitch[k]) r.MakeLine(static_cast<TReportLevel>(k), lines);
        r.ClrSum(static_cast<TReportLevel>(k));
      }
      if (!d_.endOfData)
        for (int k = l; k >= rlSum01; --k) {
          std::string k2;
          r.GetIdx(static_cast<TReportLevel>(k), k2);
          priorSet = k2.empty() ? priorSet & ~(1u << k) : priorSet | 1u << k;
          d_.priorKeys[k] = std::move(k2);
        }
      WriteAll(lines);
      if (d_.stopFlag) return false;
      detailHead = true;
      break;
    }
    if (d_.endOfData) return true;
    if (ProgressStop()) return false;
    lines.clear();
    if (detailHead) {
      r.DetailHeadSum();
      if (r.PrintSwitch[rlDetailHead]) r.MakeLine(rlDetailHead, lines);
    }
    r.DetailLineSum();
    if (r.PrintSwitch[rlDetail]) r.MakeLine(rlDetail, lines);
    if (autoSum) AutoSums();
    WriteAll(lines);
    if (d_.stopFlag) return false;
    if (d_.keepAggregates & kKeepRunning) CommitRunning(d_);
    if (r.OnNext) r.OnNext(&r, next);
    else next = false;
    d_.endOfData = !next;
    d_.previousRecord = d_.recordNumber;
    if (next) ++d_.recordNumber;
    if (d_.endOfData)
      for (auto& o : d_.output) o.pageBreakRequest = false;
    detailHead = false;
  }
}

bool RunDriver::ReportEnd() {
  TVarlen& r = r_;
  EilPlist lines;
  if (r.PrintSwitch[rlEnd]) r.MakeLine(rlEnd, lines);
  WriteAll(lines);
  if (d_.stopFlag) return false;
  const bool parse = !r.GetMultiLevel() && r.GetOptions().Contains(prDoubleParse);
  Target& main = targets_[rlDetail];
  // When the pages written so far can hold no marker, only the pages still
  // here need the parse, and the file is not written a second time.
  std::string tail;
  if (parse && !stream_ && main.file && main.active && !mainMarked_) {
    main.TakePage(main.pending);
    const std::string joined = mainTail_ + main.pending.substr(0, marker_.size());
    const size_t across = joined.find(marker_);
    if (across == std::string::npos || across >= mainTail_.size()) tail.swap(main.pending);
  }
  const bool inMemory = !tail.empty();
  if (!FlushAll()) return false;
  if (inMemory) {
    if (r.GetOptions().Contains(prShowProgress) && !r.OnProcessing && d_.progress) d_.progress->DisableStop();
    if (r.OnGetSecondParseFields) r.OnGetSecondParseFields(&r);
    SecondParse(r, d_.isRTF).Whole(std::move(tail), mainWritten_, main.pending);
    if (!WritePending(rlDetail) || !CloseFiles() || !CommitFiles()) return false;
    EndProcedure();
    return true;
  }
  if (!CloseFiles()) return false;
  if (r.GetOptions().Contains(prShowProgress) && !r.OnProcessing && d_.progress) d_.progress->DisableStop();
  if (parse) {
    if (r.OnGetSecondParseFields) r.OnGetSecondParseFields(&r);
    SecondParse parse(r, d_.isRTF);
    if (stream_) {
      parse.Stream(*stream_, d_.runStreamStart);  // skipped when it cannot be read back
    } else if (main.file && !ParseMainFile(parse)) {
      return false;
    }
  }
  if (!CommitFiles()) return false;
  EndProcedure();
  return true;
}

void RunDriver::EndProcedure() {
  TVarlen& r = r_;
  DiscardFiles();
  for (int l = kFirstOutputLevel; l <= kLastOutputLevel; ++l) {
    Target& t = targets_[l];
    t.buffer.clear();
    t.used = 0;
    t.active = false;
    activeLevels_ = 0;
    std::string().swap(t.pending);
  }
  d_.mainOutput = nullptr;
  d_.mainPending = nullptr;
  if (sizesSaved_) {
    r.SetPgSize(savedPgSize_);
    r.SetFirstPgSize(savedFirstPgSize_);
    sizesSaved_ = false;
  }
  d_.defaultKeys.clear();
  d_.defaultValues.clear();
  d_.parseToken.clear();
  for (auto& slot : d_.slots) slot.KeepLevels();
  if (r.GetClearFieldsList())  // gone for the application; the next load clears it for reuse
    for (auto& slot : d_.slots)
      if (slot.fields) slot.spareFields = std::move(slot.fields);
  d_.runStream = nullptr;
  for (auto& s : d_.sums) s.clear();
  for (auto& a : d_.aggregates) a.clear();
  d_.runningTotals.clear();
  d_.runningPending.clear();
  d_.keepAggregates = 0;
  if (orientationSaved_) {
    ApplyOrientation(landscape_ ? orLandscape : orPortrait);
    orientationSaved_ = false;
  }
  if (!load_ || d_.stopFlag) d_.progress.reset();
}

}  // namespace detail

// --- The report's run methods ---------------------------------------------

namespace {

// Marks the component as running for the lifetime of a run.
struct RunningFlag {
  detail::ReportState& d;
  explicit RunningFlag(detail::ReportState& s) : d(s) { d.running = true; }
  ~RunningFlag() {
    d.running = false;
    d.progress.reset();
  }
};

}  // namespace

bool TVarlen::Execute(TStream* Stream) {
  if (d_->running) return false;
  RunningFlag running(*d_);
  detail::RunDriver driver(*this, Stream, false);
  return driver.Run();
}

bool TVarlen::ExecAndLoad() {
  if (d_->running) return false;
  RunningFlag running(*d_);
  detail::RunDriver driver(*this, nullptr, true);
  return driver.Run();
}

void TVarlen::GetIdx(TReportLevel Level, std::string& Index) {
  Index.clear();
  if (OnGetGroupIndex) OnGetGroupIndex(this, Level, Index);
}

void TVarlen::DetailLineSum() {
  if (OnDetailSum) OnDetailSum(this);
}

void TVarlen::DetailHeadSum() {
  if (OnDetailHeadSum) OnDetailHeadSum(this);
}

void TVarlen::ClrSum(TReportLevel Level) {
  const detail::FormatSlot& slot = d_->slots[activeFormatNo_ - 1];
  int inner = rlEnd;
  for (int l = rlSum01; l <= rlSum10; ++l)
    if (slot.HasLevel(l)) {
      inner = l;
      break;
    }
  if (options_.Contains(prAutoSum) && slot.HasLevel(Level) && inner < rlEnd) {
    int receiver = rlEnd;
    for (int l = Level + 1; l <= rlEnd; ++l)
      if (slot.HasLevel(l)) {
        receiver = l;
        break;
      }
    const auto& innerCells = d_->sums[inner];
    auto& own = d_->sums[Level];
    // The report end holds the grand totals even when a page footer stands
    // between it and the outermost group.
    const std::array<int, 2> both{receiver, rlEnd};
    const std::span<const int> receivers(both.data(), receiver == rlFooter ? 2 : 1);
    if (d_->keepAggregates & detail::kKeepGroupAggregates) detail::CarryAggregates(*d_, inner, Level, receivers);
    // The receivers are outside Level: other cells than the ones read.
    const size_t count = innerCells.size();
    const size_t owned = std::min(own.size(), count);
    for (int to : receivers) {
      auto& cells = d_->sums[to];
      if (cells.size() < count) cells.resize(count);
      for (size_t n = 0; n < owned; ++n)
        if (innerCells[n].summable) cells[n].sum += own[n].sum;
      for (size_t n = owned; n < count; ++n)
        if (innerCells[n].summable) cells[n].sum += 0.0;  // as a cell of nothing adds (-0 becomes 0)
    }
    for (size_t n = 0; n < owned; ++n) own[n].sum = 0;
  }
  if (OnChangeIndex) OnChangeIndex(this, Level);
}

void TVarlen::NewPage(int Level) { NewPageAfter(Level); }

void TVarlen::NewPageAfter(int Level) {
  if (Level < kFirstOutputLevel || Level > kLastOutputLevel || pgSize_ == 0) return;
  auto& out = d_->output[Level];
  out.lineCount = d_->pageNumber == 1 ? firstPgSize_ : pgSize_;
  out.pageBreakRequest = false;
}

void TVarlen::NewPageBefore(int Level) {
  if (Level >= kFirstOutputLevel && Level <= kLastOutputLevel) d_->output[Level].pageBreakRequest = true;
}

void TVarlen::NewPageWait(int Level) {
  if (Level >= kFirstOutputLevel && Level <= kLastOutputLevel) d_->output[Level].pageBreakRequest = false;
}

}  // namespace varlen
