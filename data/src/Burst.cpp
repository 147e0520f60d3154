// TBurst: the reader walks the data once and cuts it into runs of one key;
// each run is copied into a batch (all columns, one buffer) and made into a
// report by a job: a TVarlen with its binding over a data set that serves
// the batch. With several jobs the batches wait in a bounded queue.
#include "varlen/data/Burst.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_set>

#include "BurstBatch.h"
#include "BurstCsvRanges.h"
#include "varlen/data/DataSetBinding.h"
#include "varlen/engine/OutputFiles.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/Printers.h"
#include "varlen/platform/Stream.h"
#include "varlen/platform/Threads.h"

namespace varlen {

namespace {

using Batch = detail::BurstBatch;

// A report is renamed over its name without waiting for the disk (an
// fsync of each cost 12 times the whole burst, bench/burst); the folders
// are written to disk once, at the end.
constexpr bool kSyncEachReport = false;

// Serves one batch at a time with the source's column names.
class BatchDataSet : public TDataSet {
 public:
  explicit BatchDataSet(std::vector<std::string> names) : names_(std::move(names)) {}
  ~BatchDataSet() override { Close(); }
  std::string Describe() const override { return "burst"; }

  // Reopening puts the data set back at the batch's first record. The batch is not owned and has
  // to stay alive until the next Use, which is why Make ends with Use(nullptr).
  void Use(const Batch* b) {
    Close();
    batch_ = b;
    Open();
  }

 protected:
  std::vector<std::string> DoOpen() override { return names_; }
  void DoClose() override {}
  bool DoFirst() override {
    row_ = 0;
    return batch_ && batch_->records > 0;
  }
  // The row moves before the test: with 3 records the calls answer true at rows 1 and 2 and false
  // at 3.
  bool DoNext() override { return batch_ && ++row_ < batch_->records; }
  std::string_view DoValue(int Index) const override {
    // Values lie record after record: with 4 columns, column 1 of row 2 is value 2 * 4 + 1 = 9.
    return batch_->Value(static_cast<size_t>(row_) * names_.size() + static_cast<size_t>(Index));
  }
  int DoDisplayWidth(int) override { return 0; }

 private:
  std::vector<std::string> names_;
  const Batch* batch_ = nullptr;
  int64_t row_ = 0;
};

// One record of a batch at a time, for OnRecord when the source was read
// elsewhere: moved from record to record without reopening, so the fields
// a callback holds stay valid.
class RecordView : public TDataSet {
 public:
  explicit RecordView(std::vector<std::string> names) : names_(std::move(names)) { Open(); }
  ~RecordView() override { Close(); }
  std::string Describe() const override { return describe_; }
  void SetDescribe(std::string d) { describe_ = std::move(d); }
  void Point(const Batch* b, int64_t row) {
    batch_ = b;
    row_ = row;
  }

 protected:
  std::vector<std::string> DoOpen() override { return names_; }
  void DoClose() override {}
  // Neither DoFirst nor DoNext moves anything; the record changes only through Point.
  bool DoFirst() override { return true; }
  bool DoNext() override { return true; }
  std::string_view DoValue(int Index) const override {
    // The constructor opens the view before Point has given it a batch; until then values read as
    // empty.
    return batch_ ? batch_->Value(static_cast<size_t>(row_) * names_.size() + static_cast<size_t>(Index))
                  : std::string_view();
  }
  int DoDisplayWidth(int) override { return 0; }

 private:
  std::vector<std::string> names_;
  std::string describe_;
  const Batch* batch_ = nullptr;
  int64_t row_ = 0;
};

struct Job {
  BatchDataSet data;
  TVarlen report{nullptr};
  DataSetBinding binding{report, &data};
  std::unique_ptr<TComponent> keep;
  std::string madeFolder;
  std::set<std::string> folders;  // written to
  std::unique_ptr<TOutputFile> last;  // its lock file serves the next report

  // Opened without a batch so that the column names are already there when OnConfigure sets group
  // columns on the binding.
  explicit Job(const std::vector<std::string>& names) : data(names) { data.Open(); }
  ~Job() { binding.Detach(); }

  // The file of a report, begun: its folder made, and Previous's lock file
  // taken on when it has one. Written as every output is; a failed report
  // leaves whatever was at its name.
  std::unique_ptr<TOutputFile> Open(const std::string& file, TOutputFile* previous) {
    std::string parent = std::filesystem::path(file).parent_path().string();
    if (parent.empty()) parent = ".";
    if (parent != madeFolder) {  // most reports share one folder
      std::error_code ec;
      std::filesystem::create_directories(parent, ec);
      // What killed bursts left, once a folder rather than once a report.
      if (folders.insert(parent).second) TOutputFile::RemoveStaleIn(parent);
      madeFolder = parent;
    }
    const TOutputFile::Settings settings{
        .Sync = kSyncEachReport, .RemoveStale = false, .HandOnLock = true, .LockIsTheFile = true};
    return previous ? std::make_unique<TOutputFile>(file, settings, *previous)
                    : std::make_unique<TOutputFile>(file, settings);
  }

  static TBurstReport Begun(const Batch& b) {
    TBurstReport r;
    r.Key = b.key;
    r.FileName = b.file;
    r.Records = b.records;
    r.FirstRecord = b.firstRecord;
    r.First = b.first;
    return r;
  }

  // The report of b into out; false with r.Error when it threw.
  bool Run(const Batch& b, TOutputFile& out, bool& ok, TBurstReport& r) {
    bool threw = false;
    try {
      data.Use(&b);
      report.SetPrnFile(b.file);
      ok = report.Execute(&out.Stream());
    } catch (const std::exception& e) {
      r.Error = e.what();
      ok = false;
      threw = true;
    }
    data.Use(nullptr);
    return !threw;
  }

  // The end of a report that ran: renamed over its name when it was made,
  // else removed; the lock file goes on to Next (the file this job makes
  // after it, when known), or with Holding stays until out.Release.
  void Finish(TOutputFile& out, bool ran, bool ok, int pages, const std::string& next, TBurstReport& r,
              bool holding = false) {
    auto discard = [&] {
      if (holding) out.DiscardHolding();
      else out.Discard(next);
    };
    try {
      if (!ran) {
        discard();  // nothing of it stays behind
        return;
      }
      if (!ok) discard();
      else if (holding) out.CommitHolding();
      else out.Commit(next);
      r.Pages = pages;
      r.Ok = ok;
      if (!ok) r.Error = "the report was not made";
    } catch (const std::exception& e) {
      r.Error = e.what();
      discard();
    }
  }

  TBurstReport Make(const Batch& b, const std::string& next = std::string()) {
    TBurstReport r = Begun(b);
    std::unique_ptr<TOutputFile> out;
    try {
      out = Open(b.file, last.get());
    } catch (const std::exception& e) {
      r.Error = e.what();
      if (last) last->Discard(next);
      return r;
    }
    last = std::move(out);
    bool ok = false;
    const bool ran = Run(b, *last, ok, r);
    Finish(*last, ran, ok, report.GetIntPgNumber(), next, r);
    return r;
  }
};

// One job's file work on a thread of its own, one step at a time, in order:
// while a report is made, the one before it is renamed over its name and
// the file of the one after it is begun, so that the folder's work (a
// search of a folder of many reports for every name) overlaps the
// report's. Its steps catch what they throw.
class FileThread {
 public:
  ~FileThread() {
    {
      std::lock_guard lock(m_);
      stop_ = true;
      wake_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
  }
  // Step runs after the ones posted before it; the number to wait for.
  uint64_t Post(std::function<void()> step) {
    if (!thread_.joinable()) thread_ = StartThread("the thread that writes the burst's files", [this] { Loop(); });
    std::lock_guard lock(m_);
    steps_.push_back(std::move(step));
    const uint64_t ticket = posted_.load(std::memory_order_relaxed) + 1;
    posted_.store(ticket, std::memory_order_release);
    if (threadSleeps_) wake_.notify_one();
    return ticket;
  }
  // Until the step of Ticket (every one: 0) has ended.
  void Wait(uint64_t ticket = 0) {
    if (ticket == 0) ticket = posted_.load(std::memory_order_acquire);
    if (Spin([&] { return done_.load(std::memory_order_acquire) >= ticket; })) return;
    std::unique_lock lock(m_);
    callerSleeps_ = true;
    finished_.wait(lock, [&] { return done_.load(std::memory_order_acquire) >= ticket; });
    callerSleeps_ = false;
  }

 private:
  // Each side waits for the other a while before it sleeps: a step and a
  // report take about as long, and to wake a thread that sleeps costs
  // about as much as the folder's work.
  template <typename Ready>
  static bool Spin(Ready ready) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    for (int i = 1;; ++i) {
      if (ready()) return true;
      if (i % 64 == 0 && std::chrono::steady_clock::now() > end) return false;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
  }

  void Loop() {
    auto waiting = [&] { return posted_.load(std::memory_order_acquire) > done_.load(std::memory_order_relaxed); };
    for (;;) {
      if (!Spin(waiting)) {
        std::unique_lock lock(m_);
        threadSleeps_ = true;
        wake_.wait(lock, [&] { return stop_ || waiting(); });
        threadSleeps_ = false;
        if (!waiting()) return;
      }
      std::function<void()> step;
      {
        std::lock_guard lock(m_);
        step = std::move(steps_.front());
        steps_.pop_front();
      }
      step();
      step = nullptr;  // what it holds goes here too
      done_.fetch_add(1, std::memory_order_release);
      std::lock_guard lock(m_);
      if (callerSleeps_) finished_.notify_one();
    }
  }

  std::mutex m_;
  std::condition_variable wake_, finished_;
  std::deque<std::function<void()>> steps_;  // under m_
  std::atomic<uint64_t> posted_{0}, done_{0};
  bool stop_ = false, threadSleeps_ = false, callerSleeps_ = false;  // under m_
  std::thread thread_;
};

// A burst on one job: each report is made on the calling thread into a
// file that the file thread began while the report before it was made, and
// renamed over its name there as soon as it is made. Its lock file goes on
// to the report after next, once that name is known (two lock files of
// this job take turns), and then the report is told.
class OneJob {
 public:
  // Done gets every report, in order, in the calling thread.
  OneJob(Job& job, std::function<void(TBurstReport)> done) : job_(job), done_(std::move(done)) {}
  ~OneJob() {
    files_.Wait();
    made_.reset();  // what was not finished is removed
  }

  // The report of b; next is the name of the file made after it, "" when
  // not known (then every report begun is finished and told).
  void Make(const Batch& b, const std::string& next) {
    files_.Wait(opening_);
    Tell();
    std::unique_ptr<TOutputFile> out;
    std::exception_ptr failed;
    if (opened_ && openedFile_ == b.file) {
      out = std::move(opened_);
      failed = openedError_;
    } else {
      opened_.reset();
      files_.Wait();
      try {
        out = job_.Open(b.file, nullptr);
      } catch (...) {
        failed = std::current_exception();
      }
    }
    openedError_ = nullptr;
    openedFile_.clear();
    // While this one is made: the lock file of the one before goes on to
    // next, whose file is begun with it.
    opening_ = files_.Post([this, previous = std::move(made_), next] {
      TOutputFile* lock = previous && previous->out ? previous->out.get() : nullptr;
      if (lock) lock->Release(next);
      if (previous) Told(std::move(previous->r));  // its name is free
      if (next.empty()) return;
      try {
        opened_ = job_.Open(next, lock);
      } catch (...) {
        openedError_ = std::current_exception();
      }
      openedFile_ = next;
    });
    auto made = std::make_shared<Made>();
    made->r = Job::Begun(b);
    if (failed) {
      try {
        std::rethrow_exception(failed);
      } catch (const std::exception& e) {
        made->r.Error = e.what();
      }
    } else {
      made->out = std::move(out);
      made->ran = job_.Run(b, *made->out, made->ok, made->r);
      made->pages = job_.report.GetIntPgNumber();
    }
    // Renamed over its name at once; the name stays locked until its lock
    // file goes on.
    files_.Post([this, made] {
      if (made->out) job_.Finish(*made->out, made->ran, made->ok, made->pages, std::string(), made->r, true);
    });
    made_ = std::move(made);
    if (!next.empty()) return;
    files_.Post([this, previous = std::move(made_)] {
      if (previous->out) previous->out->Release(std::string());
      Told(std::move(previous->r));
    });
    files_.Wait();
    Tell();
  }

 private:
  struct Made {
    TBurstReport r;
    std::unique_ptr<TOutputFile> out;
    bool ran = false, ok = false;
    int pages = 0;
  };

  // On the file thread: a report finished and its name free.
  void Told(TBurstReport r) {
    std::lock_guard lock(told_);
    finished_.push_back(std::move(r));
  }

  // The reports finished so far, in order.
  void Tell() {
    std::deque<TBurstReport> reports;
    {
      std::lock_guard lock(told_);
      reports.swap(finished_);
    }
    for (auto& r : reports) done_(std::move(r));
  }

  Job& job_;
  std::function<void(TBurstReport)> done_;
  FileThread files_;
  std::shared_ptr<Made> made_;  // made, its lock file not yet on
  // Written by the file thread's steps, read after they have ended.
  uint64_t opening_ = 0;  // the step that begins the next file
  std::unique_ptr<TOutputFile> opened_;
  std::string openedFile_;
  std::exception_ptr openedError_;
  std::mutex told_;
  std::deque<TBurstReport> finished_;  // under told_
};

// The reports in Folder on disk: one syncfs for all of them. "" or why not.
std::string SyncFolder(const std::string& Folder) {
  const int fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int code = fd < 0 ? errno : 0;
  if (fd >= 0 && ::syncfs(fd) != 0) code = errno;
  if (fd >= 0) ::close(fd);
  return code ? "the reports in " + Folder + " could not be written to disk: " + std::strerror(code) : std::string();
}

std::string Upper(std::string_view s) { return UpperName(s); }

// A dot counts only in the last path part: "out/a.rtf" gives ".rtf", "out.d/a" gives nothing. A
// trailing dot gives "." alone, hence the caller's test for a length under 2.
std::string ExtensionOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

}  // namespace

std::string TBurstReport::Value(std::string_view Column) const {
  // Columns holds upper-case names, so only the wanted name is converted here. An unknown column
  // gives the same empty string as an empty value.
  if (!Columns) return {};
  const std::string wanted = Upper(Column);
  for (size_t i = 0; i < Columns->size() && i < First.size(); ++i)
    if ((*Columns)[i] == wanted) return First[i];
  return {};
}

// 64-bit FNV-1a over the bytes. Execute picks a key's shard from it, so every run sharing the
// shards has to compute the same value; changing the function would move keys between shards.
uint64_t TBurst::KeyHash(std::string_view Key) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : Key) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Turns a value into one path part: separators and control characters become "_", and so does a
// leading dot, so ".." becomes "_.". Different values can meet in one name ("a/b" and "a:b" both
// give "a_b"); Execute checks for that.
std::string TBurst::SafeName(std::string_view Value) {
  constexpr size_t kLongest = 200;
  std::string s;
  for (char ch : Value) {
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool bad = c < 0x20 || c == 0x7f || std::string_view("/\\<>:\"|?*").find(ch) != std::string_view::npos;
    s += bad ? '_' : ch;
  }
  if (s.size() > kLongest) {
    // Steps back over UTF-8 continuation bytes. If a two-byte letter fills bytes 199 and 200, the
    // cut moves from 200 to 199 and drops the letter whole.
    size_t cut = kLongest;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;  // not inside a letter
    s.resize(cut);
  }
  if (s.empty()) return "_";
  if (s[0] == '.') s[0] = '_';
  return s;
}

// Keeps the count at 1 or more, which the modulo in Execute divides by, and the index within the
// remainders it can give.
void TBurst::SetShard(int Index, int Count) {
  if (Count < 1 || Index < 0 || Index >= Count)
    throw EBurstError("shard " + std::to_string(Index) + " of " + std::to_string(Count) +
                      ": the index must be from 0 to the count less one");
  shardIndex_ = Index;
  shardCount_ = Count;
}

TBurst::TBurst(TDataSet& Data) : data_(Data) {}
TBurst::~TBurst() = default;

namespace {

// The pattern as literal parts and columns.
class NamePattern {
 public:
  // Splits the pattern so that parts_ always has one entry more than columns_: "out/{A}-{B}.rtf"
  // becomes the parts "out/", "-" and ".rtf" around two columns. Make relies on that.
  NamePattern(const std::string& pattern, const TDataSet& data, const std::string& templateFile) {
    if (pattern.empty()) throw EBurstError("no file name pattern");
    size_t at = 0;
    std::string literal;
    while (at < pattern.size()) {
      const size_t open = pattern.find('{', at);
      if (open == std::string::npos) {
        literal += pattern.substr(at);
        break;
      }
      literal += pattern.substr(at, open - at);
      const size_t close = pattern.find('}', open);
      if (close == std::string::npos) throw EBurstError("\"" + pattern + "\": a \"{\" without its \"}\"");
      const std::string column = pattern.substr(open + 1, close - open - 1);
      const TField* f = data.FindField(column);
      if (!f) throw EBurstError("\"" + pattern + "\": the data has no column \"" + column + "\"");
      // Only the text before the first column fixes the folder: "out/r-{K}" gives "out/". Slashes
      // after it belong to the name and are checked by Problem.
      if (columns_.empty()) {
        const size_t slash = literal.find_last_of('/');
        folder_ = slash == std::string::npos ? std::string() : literal.substr(0, slash + 1);
      }
      parts_.push_back(std::move(literal));
      literal.clear();
      columns_.push_back(f->GetIndex());
      at = close + 1;
    }
    if (columns_.empty())
      throw EBurstError("\"" + pattern + "\" names no column in {}: every report would get the same name");
    parts_.push_back(literal);
    // A trial name with "x" for every column shows up bad literal parts, as in "{K}/../a", before
    // any record is read.
    std::vector<std::string_view> sample(static_cast<size_t>(data.GetFieldCount()), "x");
    if (const std::string why = Problem(Make(sample)); !why.empty()) throw EBurstError("\"" + pattern + "\": " + why);
    // The template's extension, unless the end of the pattern gives one.
    if (ExtensionOf(literal).size() < 2) parts_.back() += ExtensionOf(templateFile);
  }

  // The column indexes whose values the name takes.
  const std::vector<int>& Columns() const { return columns_; }

  // Values is indexed by the data set's column number, so it needs an entry for every column, not
  // just for those in the pattern.
  std::string Make(const std::vector<std::string_view>& values) const {
    std::string name = parts_[0];
    for (size_t i = 0; i < columns_.size(); ++i) {
      name += TBurst::SafeName(values[static_cast<size_t>(columns_[i])]);
      name += parts_[i + 1];
    }
    return name;
  }

  // "" when Name stays inside the folder.
  std::string Problem(const std::string& name) const {
    // Names from Make begin with parts_[0], and so with folder_, which makes the substr valid. The
    // folder itself is not checked and may hold "..".
    const std::string rest = name.substr(folder_.size());
    size_t at = 0;
    for (;;) {
      const size_t slash = rest.find('/', at);
      const std::string part = rest.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
      if (part.empty() || part == "." || part == "..")
        return "a report's name must stay inside the folder \"" + (folder_.empty() ? std::string("./") : folder_) +
               "\" (no \"..\", \".\" or empty part after it): " + name;
      if (slash == std::string::npos) return {};
      at = slash + 1;
    }
  }

 private:
  std::string folder_;
  std::vector<std::string> parts_;
  std::vector<int> columns_;
};

}  // namespace

TBurstResult TBurst::Execute() {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  data_.Open();
  data_.First();
  const TField& keyField = data_.FieldByName(keyColumn_);
  const int columnCount = data_.GetFieldCount();
  std::vector<std::string> names;
  std::vector<const TField*> fields;
  auto upper = std::make_shared<std::vector<std::string>>();
  for (int c = 0; c < columnCount; ++c) {
    fields.push_back(&data_.Fields(c));
    names.push_back(fields.back()->GetFieldName());
    upper->push_back(Upper(names.back()));
  }

  // The jobs, configured here; each then runs in its own thread.
  std::vector<std::unique_ptr<Job>> jobs;
  for (int j = 0; j < jobs_; ++j) {
    jobs.push_back(std::make_unique<Job>(names));
    Job& job = *jobs.back();
    if (OnConfigure) job.keep = OnConfigure(job.report, job.binding);
    job.binding.Attach();
  }
  const NamePattern pattern(pattern_, data_, jobs[0]->report.GetFormatFile());
  // A run sets the process's printer to its orientation and puts it back at
  // its end; runs at the same time would read each other's page heights.
  if (jobs_ > 1 && jobs[0]->report.GetOrientation() != orDefault && Printers().HasPrinters())
    throw EBurstError("reports of an orientation of their own change the printer that every job shares: "
                      "make them on one job, or leave the orientation to the printer (orDefault)");

  TBurstResult result;
  std::mutex mutex;
  std::condition_variable wake, room;
  // Keys travel in parcels of a few thousand records: a job that sleeps
  // costs a system call to wake, once a parcel rather than once a key.
  using Parcel = std::vector<std::unique_ptr<Batch>>;
  constexpr int64_t kParcelRecords = 2048;
  std::deque<Parcel> queue;
  Parcel parcel;
  int64_t parcelRecords = 0;
  std::vector<TBurstReport> finished;
  std::vector<std::unique_ptr<Batch>> spare;
  bool closing = false, readerWaits = false;
  int idle = 0;
  const size_t capacity = static_cast<size_t>(2 * jobs_);

  std::vector<std::thread> threads;
  auto stop = [&] {
    {
      std::lock_guard lock(mutex);
      closing = true;
    }
    wake.notify_all();
    for (auto& t : threads) t.join();
    threads.clear();
  };
  // On a throw the waiting keys are dropped; the reports begun are finished.
  struct Joiner {
    std::function<void()> f;
    ~Joiner() { f(); }
  } joiner{[&] {
    {
      std::lock_guard lock(mutex);
      queue.clear();
    }
    stop();
  }};
  auto work = [&](Job* j) {
    for (;;) {
      Parcel p;
      {
        std::unique_lock lock(mutex);
        ++idle;
        wake.wait(lock, [&] { return closing || !queue.empty(); });
        --idle;
        if (queue.empty()) return;
        p = std::move(queue.front());
        queue.pop_front();
        if (readerWaits) room.notify_one();
      }
      for (size_t i = 0; i < p.size(); ++i) {
        auto& b = p[i];
        TBurstReport r = j->Make(*b, i + 1 < p.size() ? p[i + 1]->file : std::string());
        std::lock_guard lock(mutex);
        finished.push_back(std::move(r));
        spare.push_back(std::move(b));
      }
    }
  };
  if (jobs_ > 1)
    for (auto& job : jobs)
      threads.push_back(StartThread("report thread " + std::to_string(threads.size() + 1) + " of " +
                                        std::to_string(jobs.size()) + " of the burst",
                                    [&work, j = job.get()] { work(j); }));

  auto deliver = [&](TBurstReport r) {
    r.Columns = upper;
    if (r.Ok) ++result.Reports;
    else ++result.Failed;
    if (OnReport) OnReport(r);
  };
  auto drain = [&] {
    std::vector<TBurstReport> done;
    {
      std::lock_guard lock(mutex);
      done.swap(finished);
    }
    for (auto& r : done) deliver(std::move(r));
  };
  auto send = [&] {
    if (parcel.empty()) return;
    {
      std::unique_lock lock(mutex);
      readerWaits = true;
      room.wait(lock, [&] { return queue.size() < capacity; });
      readerWaits = false;
      queue.push_back(std::move(parcel));
      if (idle > 0) wake.notify_one();
    }
    parcel.clear();
    parcelRecords = 0;
    drain();
  };
  // One job makes a report once the next one's name is known, so that the
  // next file is begun while it is made and its lock file goes straight on
  // (one rename a report instead of two).
  std::optional<OneJob> one;
  if (jobs_ == 1) one.emplace(*jobs[0], deliver);
  std::unique_ptr<Batch> pending;
  auto makePending = [&](const std::string& next) {
    if (!pending) return;
    std::unique_ptr<Batch> b = std::move(pending);
    one->Make(*b, next);
    std::lock_guard lock(mutex);  // the CSV's readers take batches too
    spare.push_back(std::move(b));
  };
  auto dispatch = [&](std::unique_ptr<Batch> b) {
    if (jobs_ == 1) {
      makePending(b->file);
      pending = std::move(b);
      return;
    }
    parcelRecords += b->records;
    parcel.push_back(std::move(b));
    if (parcelRecords >= kParcelRecords) send();
  };
  auto fail = [&](const std::string& key, const std::string& file, const std::string& why,
                  const std::vector<std::string>& first) {
    makePending(std::string());  // the reports in the order of their keys
    TBurstReport r;
    r.Key = key;
    r.FileName = file;
    r.Error = why;
    r.FirstRecord = result.Records;
    r.First = first;
    deliver(std::move(r));
  };

  // Batches come back from the jobs with their buffers, so that their
  // memory is allocated once.
  auto take = [&] {
    std::unique_ptr<Batch> b;
    {
      std::lock_guard lock(mutex);
      if (!spare.empty()) {
        b = std::move(spare.back());
        spare.pop_back();
      }
    }
    if (!b) return std::make_unique<Batch>();
    b->bytes.clear();
    b->ends.clear();
    b->records = 0;
    return b;
  };
  std::unordered_set<std::string> seen;
  std::map<std::string, std::string> keyOfName;
  std::unique_ptr<Batch> batch;
  bool skipping = false;  // records of a key made elsewhere (another shard, an error)
  std::string current;
  bool started = false;
  auto lastProgress = start;
  std::vector<std::string_view> values(static_cast<size_t>(columnCount));
  auto progress = [&](bool last) {
    if (!OnProgress) return;
    TBurstProgress p;
    p.Last = last;
    p.Records = result.Records;
    p.Reports = result.Reports + result.Failed;
    p.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    OnProgress(p);
  };
  auto maybeProgress = [&] {
    const auto now = Clock::now();
    if (std::chrono::duration<double>(now - lastProgress).count() >= progressInterval_) {
      lastProgress = now;
      progress(false);
    }
  };
  // A new key at record result.Records, its values in values: the checks,
  // then the batch that collects its records.
  auto begin = [&](std::string_view key, std::vector<std::string> first) {
    if (batch) dispatch(std::move(batch));
    const bool back = started && seen.count(std::string(key)) != 0;
    current.assign(key);
    started = true;
    const std::string file = pattern.Make(values);
    skipping = true;
    if (back) {
      fail(current, file,
           "the data is not sorted by the key " + keyColumn_ + ": \"" + current + "\" comes back at record " +
               std::to_string(result.Records) + " after its report was made; these records are left out",
           first);
      return;
    }
    seen.insert(current);
    if (auto [it, fresh] = keyOfName.emplace(file, current); !fresh) {
      fail(current, file, "\"" + current + "\" and \"" + it->second + "\" both make " + file, first);
      return;
    }
    if (const std::string why = pattern.Problem(file); !why.empty()) {
      fail(current, file, why, first);
      return;
    }
    if (KeyHash(current) % static_cast<uint64_t>(shardCount_) != static_cast<uint64_t>(shardIndex_)) {
      ++result.Skipped;
      return;
    }
    skipping = false;
    batch = take();
    batch->key = current;
    batch->file = file;
    batch->firstRecord = result.Records;
    batch->first = std::move(first);
  };

  // A CSV file is read on threads of its own, in ranges when the reports
  // are made on several.
  std::unique_ptr<detail::CsvRangeRuns> ranges;
  if (rangeBytes_ >= 0)
    ranges = detail::CsvRangeRuns::Start(data_, keyField.GetIndex(), std::max(1, (jobs_ + 2) / 3), rangeBytes_,
                                         [&] { return take(); });
  try {
    if (ranges) {
      RecordView view(names);
      view.SetDescribe(data_.Describe());
      std::vector<std::unique_ptr<Batch>> runs;
      std::exception_ptr error;
      auto give = [&](std::unique_ptr<Batch> b) {
        std::lock_guard lock(mutex);
        spare.push_back(std::move(b));
      };
      while (ranges->Next(runs, error)) {
        for (auto& run : runs) {
          const bool goesOn = started && run->key == current;  // a key across two ranges
          for (int64_t row = 0; row < run->records; ++row) {
            ++result.Records;
            const bool begins = row == 0 && !goesOn;
            if (OnRecord) {
              view.Point(run.get(), row);
              OnRecord(view, result.Records, begins);
            } else if (!begins) {
              result.Records += run->records - row - 1;
              break;
            }
            if (!begins) continue;
            for (size_t c = 0; c < values.size(); ++c) values[c] = run->first[c];
            begin(run->key, run->first);
          }
          if (!skipping && goesOn) {
            const size_t base = batch->bytes.size();
            batch->bytes += run->bytes;
            for (const size_t e : run->ends) batch->ends.push_back(base + e);
            batch->records += run->records;
          } else if (!skipping) {  // the run is the batch
            batch->bytes.swap(run->bytes);
            batch->ends.swap(run->ends);
            batch->records = run->records;
          }
          give(std::move(run));
          if (OnProgress) maybeProgress();
        }
        if (error) std::rethrow_exception(error);
      }
    } else {
      for (; !data_.Eof(); data_.Next()) {
        ++result.Records;
        const std::string_view key = keyField.asView();
        const bool begins = !started || key != current;
        if (OnRecord) OnRecord(data_, result.Records, begins);
        if (begins) {
          for (int c = 0; c < columnCount; ++c)
            values[static_cast<size_t>(c)] = fields[static_cast<size_t>(c)]->asView();
          begin(key, std::vector<std::string>(values.begin(), values.end()));
        }
        if (!skipping) {
          for (const TField* f : fields) {
            batch->bytes += f->asView();
            batch->ends.push_back(batch->bytes.size());
          }
          ++batch->records;
        }
        if ((result.Records & 1023) == 0 && OnProgress) maybeProgress();
      }
    }
  } catch (...) {
    makePending(std::string());  // a report whose records were all read is made
    throw;
  }
  if (batch) dispatch(std::move(batch));
  makePending(std::string());
  send();
  stop();
  drain();
  std::set<std::string> folders;
  for (const auto& job : jobs) folders.insert(job->folders.begin(), job->folders.end());
  for (const std::string& folder : folders)
    if (const std::string why = SyncFolder(folder); !why.empty() && result.DiskError.empty()) {
      result.DiskError = why;
      ++result.Failed;
    }
  progress(true);
  return result;
}

}  // namespace varlen
