// varlen run --split-by: the command line's side of TBurst. Each job's
// report takes the settings of the report the run would have made; the
// mails go out in the main thread, one session for the whole burst.
#include "BurstRun.h"
#include "BurstManifest.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

#include "RunChecks.h"
#include "Verb.h"
#include "varlen/calc/RptCalculator.h"
#include "varlen/data/Burst.h"
#include "varlen/data/DataSetBinding.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/Printable.h"
#if __has_include(<varlen/mail/MapiStorage.h>)
// Marks a build that has the mail storage. Without it the parser still takes --mail-to, but
// RunBurst() refuses it.
#define VARLEN_CLI_MAIL 1
#include "varlen/mail/MapiStorage.h"
#endif

namespace varlen::cli {
namespace {

void CopySettings(const TVarlen& from, TVarlen& to) {
  to.SetFormatFile(from.GetFormatFile());
  to.SetFormatFile1(from.GetFormatFile1());
  to.SetFormatFile2(from.GetFormatFile2());
  to.SetFormatName(from.GetFormatName());
  to.SetAliasName(from.GetAliasName());
  to.SetPgSize(from.GetPgSize());
  to.SetFirstPgSize(from.GetFirstPgSize());
  if (from.PgHeightAsked()) to.SetPgHeight(from.GetPgHeight());  // else each asks when it needs
  to.SetOptions(from.GetOptions());
  to.SetOrientation(from.GetOrientation());
  to.SetMultiLevel(from.GetMultiLevel());
  to.SetLanguage(from.GetLanguage());
  to.BorderWindows = from.BorderWindows;
  to.TrimLines = from.TrimLines;
  to.PageBreaks = from.PageBreaks;
  to.SetDateFormat(from.GetDateFormat());
}

// "K/N" with 0 <= K < N.
std::pair<int, int> Shard(const std::string& text) {
  // For "2/8" the slash is at 1, the first strtol() must stop exactly there with k = 2, and the
  // second must reach the end of the text with n = 8. "/8" and "2/" lack a number, "2/8x" has text
  // left over, and "8/8" fails because k must stay below n. The limit of 1000000 lets both numbers
  // fit an int.
  const size_t slash = text.find('/');
  char* end = nullptr;
  const long k = std::strtol(text.c_str(), &end, 10);
  const bool kOk = slash != std::string::npos && slash > 0 && end == text.c_str() + slash;
  const long n = kOk ? std::strtol(text.c_str() + slash + 1, &end, 10) : 0;
  if (!kOk || *end || slash + 1 == text.size() || n < 1 || n > 1000000 || k < 0 || k >= n)
    throw CLI::ValidationError("--shard", "expected K/N with 0 <= K < N (for example 0/4), got \"" + text + "\"");
  return {static_cast<int>(k), static_cast<int>(n)};
}

#ifdef VARLEN_CLI_MAIL
// The mail subject with {COLUMN} replaced by the first record's values as
// they are (file names go through the burst's own, safe pattern).
std::string Fill(const std::string& pattern, const TBurstReport& r) {
  // "Bill {no} for {name}" with the values 17 and Ann gives "Bill 17 for Ann". The closing brace
  // is looked for only after the opening one, so a stray } before it is copied as text. Without a
  // complete pair the loop ends and the rest is appended unchanged, as with "Bill {no".
  std::string out;
  size_t at = 0;
  while (at < pattern.size()) {
    const size_t open = pattern.find('{', at), close = pattern.find('}', open == std::string::npos ? at : open);
    if (open == std::string::npos || close == std::string::npos) break;
    out += pattern.substr(at, open - at) + r.Value(pattern.substr(open + 1, close - open - 1));
    at = close + 1;
  }
  return out + (at < pattern.size() ? pattern.substr(at) : std::string());
}
#endif

// Reports made, records and both rates on standard error.
class BurstProgress {
 public:
  explicit BurstProgress(bool enabled) : enabled_(enabled), terminal_(::isatty(2) == 1) {}
  void Show(const TBurstProgress& p, bool last) {
    if (!enabled_) return;
    const double s = p.Seconds > 0 ? p.Seconds : 1e-9;
    // On a terminal the line is drawn over itself: the carriage return goes back to its start, the
    // escape sequence erases what a longer line left behind, and only the last call adds a
    // newline. Elsewhere, as in a log file, each call writes a line of its own.
    std::fprintf(stderr, "%s%lld reports, %lld records, %.0f records/s, %.1f reports/s%s%s", terminal_ ? "\r" : "",
                 static_cast<long long>(p.Reports), static_cast<long long>(p.Records),
                 static_cast<double>(p.Records) / s, static_cast<double>(p.Reports) / s, terminal_ ? "\x1b[K" : "",
                 !terminal_ || last ? "\n" : "");
    std::fflush(stderr);
  }

 private:
  bool enabled_, terminal_;
};

#ifdef VARLEN_CLI_MAIL
// One mail session for the burst, opened at the first report.
class Mailer {
 public:
  Mailer(const BurstOptions& o) : o_(o), storage_(nullptr) {}
  ~Mailer() {
    try {
      if (open_) storage_.Logoff();
    } catch (const Exception& e) {
      std::fprintf(stderr, "varlen: mail: %s\n", Printable(e.Message(), true).c_str());
    }
  }
  // False with the reason on standard error.
  bool Send(const TBurstReport& r) {
    const std::string address = r.Value(o_.mailTo);
    if (address.empty()) {
      std::fprintf(stderr, "varlen: key \"%s\": no address in %s of its first record: %s not mailed\n",
                   Printable(r.Key).c_str(), o_.mailTo.c_str(), Printable(r.FileName).c_str());
      return false;
    }
    try {
      if (!open_) {
        if (broken_) return false;
        broken_ = true;
        storage_.ProfileName = o_.mailProfile;
        if (const char* password = std::getenv("VARLEN_MAIL_PASSWORD")) storage_.Password = password;
        storage_.Logon();
        open_ = true;
        broken_ = false;
      }
      storage_.Subject = o_.mailSubject.empty() ? r.FileName.substr(r.FileName.find_last_of('/') + 1)
                                                : Fill(o_.mailSubject, r);
      storage_.SetToRecipients({address});
      storage_.SetAttachments({AbsolutePath(r.FileName)});
      storage_.Send();
      return true;
    } catch (const Exception& e) {
      std::fprintf(stderr, "varlen: key \"%s\": mail to %s: %s%s\n", Printable(r.Key).c_str(),
                   Printable(address).c_str(), Printable(e.Message(), true).c_str(),
                   open_ ? "" : " (no report is mailed)");
      if (const auto* m = dynamic_cast<const EMapiError*>(&e); m && !m->Cause.empty())
        std::fprintf(stderr, "%s\n", Printable(m->Cause, true).c_str());
      return false;
    }
  }

 private:
  const BurstOptions& o_;
  TrptMAPIStorage storage_;
  bool open_ = false, broken_ = false;
};
#endif

// PDFs of the burst's reports, printed by 'varlen pdf' in child processes
// (the printing needs the one Qt application of a process, on its main
// thread), as many at a time as --jobs. Each is written under a temporary
// name beside its place and renamed there once complete.
class PdfPrinter {
 public:
  PdfPrinter(int jobs, std::function<void(const TBurstReport&)> done) : jobs_(jobs), done_(std::move(done)) {}
  ~PdfPrinter() {
    for (auto& [pid, job] : running_) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      ::unlink(job.temporary.c_str());
    }
  }
  // Report r's file printed to Pdf; done is told with r's FileName the PDF.
  void Print(const TBurstReport& r, const std::string& pdf, bool removeReport) {
    while (static_cast<int>(running_.size()) >= jobs_) Reap(true);
    Reap(false);
    Job job{r, pdf, pdf.substr(0, pdf.find_last_of('/') + 1) + "." + pdf.substr(pdf.find_last_of('/') + 1) + ".partial-" +
                         std::to_string(::getpid()) + "-" + std::to_string(++count_) + ".pdf",
            removeReport};
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(pdf).parent_path(), ec);
    const pid_t pid = ::fork();
    if (pid < 0) {
      Fail(job, std::string("cannot start the PDF printing: ") + std::strerror(errno));
      return;
    }
    if (pid == 0) {
      const char* args[] = {"varlen", "pdf", r.FileName.c_str(), "--out", job.temporary.c_str(), nullptr};
      ::execv("/proc/self/exe", const_cast<char* const*>(args));
      ::_exit(127);
    }
    running_.emplace(pid, std::move(job));
  }
  void Finish() {
    while (!running_.empty()) Reap(true);
  }
  int64_t Failures() const { return failures_; }

 private:
  struct Job {
    TBurstReport report;
    std::string pdf, temporary;
    bool removeReport;
  };
  // The printings that have ended; with Wait, at least one. Only our own
  // children are waited for.
  void Reap(bool wait) {
    for (bool any = false; !running_.empty();) {
      int status = 0;
      auto it = running_.begin();
      for (; it != running_.end(); ++it)
        if (::waitpid(it->first, &status, WNOHANG) == it->first) break;
      if (it == running_.end()) {
        if (!wait || any) return;
        ::usleep(2000);
        continue;
      }
      any = true;
      Job job = std::move(it->second);
      running_.erase(it);
      if (job.removeReport) ::unlink(job.report.FileName.c_str());
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        Fail(job, "the PDF was not printed");
      } else if (std::rename(job.temporary.c_str(), job.pdf.c_str()) != 0) {
        Fail(job, "cannot rename the PDF to " + job.pdf + ": " + std::strerror(errno));
      } else {
        job.report.FileName = job.pdf;
        done_(job.report);
      }
    }
  }
  void Fail(Job& job, const std::string& why) {
    ::unlink(job.temporary.c_str());
    std::fprintf(stderr, "varlen: key \"%s\": %s: %s\n", job.report.Key.c_str(), job.pdf.c_str(), why.c_str());
    ++failures_;
  }
  int jobs_;
  std::function<void(const TBurstReport&)> done_;
  std::map<pid_t, Job> running_;
  int64_t count_ = 0, failures_ = 0;
};

// A private folder, removed with what is in it.
struct PrivateFolder {
  std::string path;
  PrivateFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/varlen-burst-XXXXXX";
    if (!::mkdtemp(name.data())) throw Exception("cannot create a temporary folder " + name + ": " + std::strerror(errno));
    path = name;
  }
  ~PrivateFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

void AddBurstOptions(CLI::App* cmd, BurstOptions& o) {
  auto* split = cmd->add_option("--split-by", o.splitBy,
                  "One complete report per value of COLUMN (the data sorted by it), each in the file that\n"
                  "--out names with {COLUMN} placeholders (values made safe for a file name), for example\n"
                  "--out 'statements/{customer}'; --out 'invoices/{customer}.pdf' writes only a PDF per key,\n"
                  "--pdf one beside each report (printed --jobs at a time; --mail-to sends the PDF)")
      ->type_name("COLUMN");
  auto needsSplit = [&](CLI::Option* opt) { opt->needs(split); };
  needsSplit(cmd->add_option("--jobs", o.jobs, "With --split-by: reports made at a time, each on its own thread (default 1)")
      ->check(CLI::Range(1, 1024)));
  needsSplit(cmd->add_option("--shard", o.shard,
                  "With --split-by: only the keys of shard K of N (0 <= K < N; FNV-1a of the key's\n"
                  "bytes modulo N), so that N machines share one burst")
      ->type_name("K/N"));
  needsSplit(cmd->add_option("--mail-to", o.mailTo,
                  "With --split-by: mail each report to the address in COLUMN of its first record")
      ->type_name("COLUMN"));
  needsSplit(cmd->add_option("--mail-profile", o.mailProfile,
                  "The mail profile for --mail-to (default: the profile file's Default); the password\n"
                  "from VARLEN_MAIL_PASSWORD or the profile file")
      ->type_name("PROFILE"));
  needsSplit(cmd->add_option("--mail-subject", o.mailSubject,
                  "Subject of the mails, with {COLUMN} placeholders (default: the report's file name)"));
  needsSplit(cmd->add_option("--manifest", o.manifest,
                  "With --split-by: one line per report (key, file, status, records, pages, bytes, mail,\n"
                  "shard) in FILE.jsonl or FILE.csv, in the data's order, written whole at the end")
      ->type_name("FILE"));
}

int RunBurst(const BurstOptions& o, const BurstRequest& req) {
  if (req.oneOutput)
    throw CLI::ValidationError("--split-by", "writes one file per key: not with --stdout, --view or --multilevel");
#ifndef VARLEN_CLI_MAIL
  if (!o.mailTo.empty()) throw CLI::ValidationError("--mail-to", "this varlen is built without the mail storage");
#endif
  // A PDF burst's files and mails are made after the reports: a manifest
  // would list the wrong files.
  if (!o.manifest.empty() && req.pdf)
    throw CLI::ValidationError("--manifest", "not with PDF output (--pdf or --out NAME.pdf) yet");
  std::optional<BurstManifest> manifest;
  if (!o.manifest.empty())
    manifest.emplace(o.manifest, o.shard, req.pattern[0] == '/' ? std::string() : std::filesystem::current_path().string());
  TBurst burst(req.data);
  burst.SetKeyColumn(o.splitBy);
  // Not normalised: "{key}/.." must stay for the burst to refuse.
  const std::string pattern =
      req.pattern[0] == '/' ? req.pattern : std::filesystem::current_path().string() + "/" + req.pattern;
  // Only PDFs: the reports are made under the same names in a private
  // folder, and each PDF goes where the pattern says.
  std::optional<PrivateFolder> reports;
  if (req.pdf == 2) {
    reports.emplace();
    burst.SetFileNamePattern(reports->path + pattern.substr(0, pattern.size() - 4));
  } else {
    burst.SetFileNamePattern(pattern);
  }
  burst.SetJobs(o.jobs);
  if (!o.shard.empty()) {
    const auto [k, n] = Shard(o.shard);
    burst.SetShard(k, n);
  }
  // Field warnings of the reports, told once each at the end with the
  // number of reports that had them; under --strict the report fails.
  std::mutex warningsLock;
  std::map<std::tuple<int, int, std::string>, std::pair<TFieldWarning, int64_t>> warnings;
  burst.OnConfigure = [&](TVarlen& report, DataSetBinding& binding) -> std::unique_ptr<TComponent> {
    CopySettings(req.prototype, report);
    req.bind(binding);
    report.OnFieldWarning = [&](TObject*, const TFieldWarning& w) {
      if (StrictFailsOn(w, req.strict, req.strictCuts)) throw Exception(FieldWarningText(w, false) + " (--strict)");
      std::lock_guard<std::mutex> guard(warningsLock);
      auto [it, added] = warnings.try_emplace({static_cast<int>(w.Kind), w.Level, w.Field}, w, 0);
      ++it->second.second;
    };
    report.OnGetSecondParseFields = [&report, &binding](TObject*) {
      report.FieldByName("&PAGES").SetAsString(std::to_string(report.GetIntPgNumber()));
      report.FieldByName("&RECORDS").SetAsString(std::to_string(binding.GetRecordCount()));
    };
    auto calc = std::make_unique<TrptCalculator>(nullptr);
    report.SetXCalcExt(calc.get());
    return calc;
  };
  // The --group keys inside each key's records, as a single run checks them.
  std::optional<GroupOrderCheck> order;
  bool reported = false;
  if (!req.groups.empty())
    burst.OnRecord = [&](const TDataSet& records, int64_t number, bool begins) {
      if (reported) return;
      if (begins) order.emplace(records, req.groups);
      const std::string finding = order->Record(number);
      if (finding.empty()) return;
      if (req.strict) throw Exception(finding + " (--strict)");
      Warn(finding);
      reported = true;
    };
  BurstProgress progress(req.progress);
  burst.OnProgress = [&](const TBurstProgress& p) { progress.Show(p, p.Last); };
#ifdef VARLEN_CLI_MAIL
  std::optional<Mailer> mailer;
  if (!o.mailTo.empty()) {
    if (!req.data.FindField(o.mailTo))
      throw CLI::ValidationError("--mail-to", "the data has no column \"" + o.mailTo + "\"");
    mailer.emplace(o);
  }
#endif
  int64_t mailFailures = 0;
  auto mail = [&](const TBurstReport& r) {
#ifdef VARLEN_CLI_MAIL
    if (mailer && !mailer->Send(r)) ++mailFailures;
#else
    (void)r;
#endif
  };
  // With PDFs the mail goes out with the PDF, once it is printed.
  std::optional<PdfPrinter> printer;
  if (req.pdf) printer.emplace(o.jobs, mail);
  burst.OnReport = [&](const TBurstReport& r) {
    std::string mailed;
    if (!r.Ok) {
      std::fprintf(stderr, "varlen: key \"%s\": %s\n", Printable(r.Key).c_str(), Printable(r.Error, true).c_str());
    } else if (printer) {
      // The mail goes out with the PDF, once it is printed.
      const std::string stem = r.FileName.substr(0, r.FileName.size() - std::filesystem::path(r.FileName).extension().string().size());
      printer->Print(r, req.pdf == 2 ? stem.substr(reports->path.size()) + ".pdf" : stem + ".pdf", req.pdf == 2);
    } else {
#ifdef VARLEN_CLI_MAIL
      if (mailer) {
        const bool sent = mailer->Send(r);
        mailed = sent ? "sent" : "failed";
        if (!sent) ++mailFailures;
      }
#endif
    }
    if (manifest) manifest->Add(r, mailed);
  };
  TBurstResult result;
  try {
    result = burst.Execute();
    if (!result.DiskError.empty()) std::fprintf(stderr, "varlen: %s\n", result.DiskError.c_str());
  } catch (const EBurstError& e) {  // before any report: the pattern or --shard
    throw CLI::ValidationError("--out", e.Message());
  }
  if (printer) printer->Finish();
  const int64_t pdfFailures = printer ? printer->Failures() : 0;
  if (manifest) manifest->Write();
  for (const auto& [key, found] : warnings) {
    TFieldWarning w = found.first;
    w.FirstRecord = 0;  // of one report: no help here
    Warn(FieldWarningText(w, false) + "; in " + std::to_string(found.second) +
         (found.second == 1 ? " report" : " reports"));
  }
  return result.Failed == 0 && mailFailures == 0 && pdfFailures == 0 ? kExitOk : kExitFailed;
}

}  // namespace varlen::cli
