// Output written in blocks by a thread of the file's own: the bytes in
// order, and a failed write (a file-size limit) asked about in the run with
// nothing lost or written twice when the user goes on.
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

#include "OutputFile.h"
#include "RunFixture.h"
#include "varlen/engine/OutputFiles.h"
#include "varlen/platform/MessageDialog.h"
#include "varlen/platform/Progress.h"

namespace varlen {
namespace {

using testing::Record;
using testing::RunTest;

// A file-size limit for the process while in scope (SIGXFSZ ignored, so
// the write fails with EFBIG).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    Set(bytes);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, previous_);
  }
  void Set(rlim_t bytes) {
    rlimit l = old_;
    l.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &l);
  }
  void Lift() { ::setrlimit(RLIMIT_FSIZE, &old_); }

 private:
  rlimit old_{};
  void (*previous_)(int) = nullptr;
};

// Block n of a test: its own bytes, so a block lost, doubled or moved shows.
std::string Block(int n, size_t size) {
  std::string b;
  while (b.size() < size) b += "block " + std::to_string(n) + " at " + std::to_string(b.size()) + "\n";
  b.resize(size);
  return b;
}

class OutputBlocksTest : public testing::EngineTest {};

TEST_F(OutputBlocksTest, BlocksAndDirectWritesKeepTheirOrder) {
  const std::string target = Path("out.txt");
  std::string expected;
  {
    detail::AtomicOutputFile file(target);
    ASSERT_TRUE(file.CanHand());
    for (int n = 0; n < 6; ++n) {
      std::string b = Block(n, 300000 + n);
      expected += b;
      const char* before = b.data();
      ASSERT_EQ(file.Hand(b), 0);
      EXPECT_TRUE(b.empty());
      EXPECT_NE(b.data(), before);  // swapped, not copied
      if (n == 2) {
        // What goes through the stream (a message page) follows what was handed over.
        file.Stream().WriteString("direct\n");
        expected += "direct\n";
      }
    }
    EXPECT_EQ(file.Drain(), 0);
    file.Commit();
  }
  EXPECT_EQ(Read(target), expected);
}

TEST_F(OutputBlocksTest, FailedWriteWaitsForRetryOrAbandon) {
  const size_t kBlock = 256 * 1024;
  const rlim_t kLimit = 3 * kBlock / 2;
  struct Case {
    const char* name;
    bool retry;
  };
  for (const Case c : {Case{"retry after room is made", true}, Case{"abandon", false}}) {
    SCOPED_TRACE(c.name);
    const std::string target = Path(std::string(c.name) + ".txt");
    std::string all;
    detail::AtomicOutputFile file(target);
    {
      FileSizeLimit limit(kLimit);
      int failed = 0;
      for (int n = 0; n < 5; ++n) {
        std::string b = Block(n, kBlock);
        all += b;
        // The failure shows at a later hand-over (the caller has gone on),
        // and the block is then not taken.
        while ((failed = file.Hand(b)) != 0) {
          EXPECT_EQ(failed, EFBIG);
          if (!c.retry) break;
          limit.Lift();
          file.Retry();
        }
        if (failed) break;
      }
      if (!c.retry) {
        if (!failed) {
          EXPECT_EQ(file.Drain(), EFBIG);
        }
        file.Abandon();
      }
      EXPECT_EQ(file.Drain(), 0);
    }
    file.Commit();
    // Every byte once, in order; abandoned: exactly what the limit let through.
    EXPECT_EQ(Read(target), c.retry ? all : all.substr(0, kLimit));
  }
}

TEST_F(OutputBlocksTest, FailureNotAskedAboutFailsTheCommitAndKeepsTheTarget) {
  const std::string target = Write("out.txt", "previous\n");
  detail::AtomicOutputFile file(target);
  {
    FileSizeLimit limit(100000);
    std::string b = Block(0, 200000);
    ASSERT_EQ(file.Hand(b), 0);
    EXPECT_THROW(file.Commit(), EFileStreamError);
  }
  file.Discard();
  EXPECT_EQ(Read(target), "previous\n");
}

// The question of a failed write, answered by a script; before answering
// No it may lift the limit (the user made room on the disk).
class ScriptedDialogs : public MessageDialogService {
 public:
  struct Answer {
    int result;
    bool lift;
  };
  ScriptedDialogs(FileSizeLimit& limit, std::vector<Answer> answers) : limit_(limit), answers_(std::move(answers)) {}
  int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons, int) override {
    shown.push_back(Msg);
    if (DlgType != mtConfirmation || answers_.empty()) return mrOk;
    const Answer a = answers_.front();
    answers_.erase(answers_.begin());
    if (a.lift) limit_.Lift();
    return a.result;
  }
  void ShowMessage(const std::string& Msg) override { shown.push_back(Msg); }
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }

  std::vector<std::string> shown;

 private:
  FileSizeLimit& limit_;
  std::vector<Answer> answers_;
};

// A report of about 4 MB, a hundred lines to a page.
const char* const kBigTemplate =
    "^^B\r\n@00\r\nHEAD\r\n@03\r\nline <\xBFV>?????? of a report that is long enough to take several blocks "
    "of output, written behind the run\r\n@15\r\nEND\r\n";

class BigReportTest : public RunTest {
 protected:
  void BindBig(TVarlen& r) {
    std::vector<Record> records;
    for (int i = 0; i < 40000; ++i) records.push_back({{"V", std::to_string(i)}});
    Bind(r, records);
    r.SetPgSize(100);
    r.SetFirstPgSize(100);
    r.PageBreaks = false;
  }
  // The report of a run that nothing disturbs.
  std::string Whole() {
    TVarlen r;
    BindBig(r);
    return RunFile(r, "b.txt", kBigTemplate);
  }
};

TEST_F(BigReportTest, WriteErrorIsAskedAboutAndNoGoesOnWithNothingLostOrTwice) {
  const std::string whole = Whole();
  ASSERT_GT(whole.size(), 3u << 20);
  const std::string question = "Printer error. ABORT " + Path("PRX.txt") + ": File too large";
  struct Case {
    const char* name;
    rlim_t limit;
    bool onProcessing;  // every page written at once, on the run's thread
    std::vector<ScriptedDialogs::Answer> answers;
    bool ok;
    size_t questions;
  };
  const rlim_t kKiB = 1024;
  const std::vector<Case> cases = {
      {"found behind the run, room made", 1536 * kKiB, false, {{mrNo, true}}, true, 1},
      {"found in the first block, room made", 64 * kKiB, false, {{mrNo, true}}, true, 1},
      // In the last block handed over; what follows it is written at the end.
      {"found at the end, room made", whole.size() - 1200 * kKiB, false, {{mrNo, true}}, true, 1},
      {"no room: asked again, then abandoned", 1536 * kKiB, false, {{mrNo, false}, {mrYes, false}}, false, 2},
      {"pages written at once, room made", 1536 * kKiB, true, {{mrNo, true}}, true, 1},
      {"abandoned at once", 2560 * kKiB, false, {{mrYes, false}}, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("PRX.txt", "the previous report\r\n");
    FileSizeLimit limit(c.limit);
    auto* dialogs = new ScriptedDialogs(limit, c.answers);
    auto previous = SetMessageDialogService(std::unique_ptr<MessageDialogService>(dialogs));
    TVarlen r;
    BindBig(r);
    int pages = 0;
    if (c.onProcessing) r.OnProcessing = [&](TObject*, int page, bool&) { pages = page; };
    bool ok = !c.ok;
    const std::string out = RunFile(r, "b.txt", kBigTemplate, &ok);
    const std::vector<std::string> shown = dialogs->shown;
    limit.Lift();
    SetMessageDialogService(std::move(previous));
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(shown, std::vector<std::string>(c.questions, question));
    EXPECT_TRUE(out == (c.ok ? whole : "the previous report\r\n")) << out.size() << " bytes";
    if (c.onProcessing) {
      EXPECT_GT(pages, 100);
    }
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) left.push_back(e.path().filename().string());
    EXPECT_THAT(left, ::testing::UnorderedElementsAre("b.txt", "PRX.txt"));
  }
}

// The Stop button keeps the pages flushed before it, blocks handed over to
// the writer thread included.
TEST_F(BigReportTest, StopButtonKeepsThePagesAlreadyHandedOver) {
  const std::string whole = Whole();
  auto* service = new HeadlessProgressService;
  SetProgressService(std::unique_ptr<ProgressService>(service));
  HeadlessProgressWindow* window = nullptr;
  service->SetOnCreated([&](HeadlessProgressWindow& w) { window = &w; });
  TVarlen r;
  r.SetOptions(r.GetOptions() + TPrintOptions{prShowProgress});
  BindBig(r);
  int lines = 0;
  r.OnGetDetailLine = [&, fill = r.OnGetDetailLine](TObject* sender) {
    fill(sender);
    if (++lines == 30050 && window) window->ClickStop();
  };
  bool ok = true;
  const std::string out = RunFile(r, "b.txt", kBigTemplate, &ok);
  SetProgressService(nullptr);
  EXPECT_FALSE(ok);
  // 300 full pages of a hundred lines (the head and 29,999 details); the
  // page in the making is not kept.
  size_t end = 0;
  for (int n = 0; n < 30000; ++n) end = whole.find("\r\n", end) + 2;
  EXPECT_EQ(out.size(), end);
  EXPECT_TRUE(out == whole.substr(0, end));
}


std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A writer of many files in turn hands its lock file on; it never takes a
// lock that another writer holds, and nothing of it stays.
TEST_F(OutputBlocksTest, LockHandedOnNeverTakesAnotherWritersLock) {
  const std::string dir = Path("many");
  std::filesystem::create_directory(dir);
  const TOutputFile::Settings handOn{.Sync = false, .RemoveStale = false, .HandOnLock = true};
  auto first = std::make_unique<TOutputFile>(dir + "/a", handOn);
  first->Stream().WriteString("a");
  first->Commit();
  // Between files the name is free: another writer takes it at once.
  TOutputFile::WriteWhole(dir + "/a", "again");
  {
    TOutputFile other(dir + "/b");  // holds b's lock
    try {
      TOutputFile next(dir + "/b", handOn, *first);
      ADD_FAILURE() << "took the lock of a writer that holds it";
    } catch (const Exception& e) {
      EXPECT_THAT(e.Message(), ::testing::HasSubstr(dir + "/b is being written by another run (process "));
    }
    other.Stream().WriteString("b");
    other.Commit();
  }
  auto second = std::make_unique<TOutputFile>(dir + "/c", handOn);
  second->Stream().WriteString("c");
  second->Commit();
  auto third = std::make_unique<TOutputFile>(dir + "/d", handOn, *second);
  third->Stream().WriteString("d");
  third->Commit();
  first.reset();
  second.reset();
  third.reset();
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(Read(dir + "/a"), "again");
  EXPECT_EQ(Read(dir + "/d"), "d");
}

// A writer that knows its next file hands the lock straight to it: the
// name just written is free at once, the next one is refused to others
// until it is written; where another writer holds the next name the lock
// is parked as before, and that writer keeps its name.
TEST_F(OutputBlocksTest, LockHandedToTheNextFile) {
  const std::string dir = Path("next");
  std::filesystem::create_directory(dir);
  const TOutputFile::Settings handOn{.Sync = false, .RemoveStale = false, .HandOnLock = true};
  auto first = std::make_unique<TOutputFile>(dir + "/a", handOn);
  first->Stream().WriteString("a");
  first->Commit(dir + "/b");
  TOutputFile::WriteWhole(dir + "/a", "again");
  EXPECT_THROW(TOutputFile(dir + "/b"), Exception);
  auto second = std::make_unique<TOutputFile>(dir + "/b", handOn, *first);
  second->Stream().WriteString("b");
  {
    TOutputFile other(dir + "/c");  // holds c's lock
    second->Commit(dir + "/c");
    other.Stream().WriteString("other");
    other.Commit();
  }
  auto third = std::make_unique<TOutputFile>(dir + "/c", handOn, *second);
  third->Stream().WriteString("c");
  third->Discard(dir + "/d");  // failed: c keeps what it had
  first.reset();
  second.reset();
  third.reset();
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Read(dir + "/a"), "again");
  EXPECT_EQ(Read(dir + "/b"), "b");
  EXPECT_EQ(Read(dir + "/c"), "other");
}

}  // namespace
}  // namespace varlen

namespace varlen {
namespace {

// A file written in the place of its lock file: another writer of the name
// is refused naming this process (the file holds the report, so the id
// comes from the system's table of locks), the file keeps the permissions
// of the one it replaces and loses its mark, a failed one leaves the old
// file; where a lock file is there already (a holder's, or one a killed
// writer left) it goes the usual way. Nothing is left beside the name.
TEST_F(OutputBlocksTest, LockFileWrittenAsTheFile) {
  const std::string dir = Path("in-place");
  std::filesystem::create_directory(dir);
  const std::string name = dir + "/a.txt", lock = dir + "/.a.txt.varlen-lock";
  const TOutputFile::Settings inPlace{.Sync = false, .RemoveStale = false, .LockIsTheFile = true};
  const std::string busy = name + " is being written by another run (process " + std::to_string(::getpid()) + ")";
  auto mode = [](const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
  };
  TOutputFile::WriteWhole(name, "old");
  ::chmod(name.c_str(), 0640);
  {
    TOutputFile out(name, inPlace);
    out.Stream().WriteString(std::string(100, 'x'));
    EXPECT_EQ(Names(dir), (std::vector<std::string>{".a.txt.varlen-lock", "a.txt"}));
    EXPECT_NE(mode(lock) & S_ISVTX, 0u);
    for (const bool again : {false, true}) {
      try {
        TOutputFile other(name, again ? inPlace : TOutputFile::Settings{});
        ADD_FAILURE() << "a second writer of the name";
      } catch (const Exception& e) {
        EXPECT_THAT(e.Message(), ::testing::HasSubstr(busy));
      }
    }
    EXPECT_EQ(Read(name), "old");
    out.Commit();
  }
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(Read(name), std::string(100, 'x'));
  EXPECT_EQ(mode(name), 0640u);
  {
    TOutputFile out(name, inPlace);
    out.Stream().WriteString("failed");
  }
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(Read(name), std::string(100, 'x'));
  {
    TOutputFile holder(name);
    try {
      TOutputFile other(name, inPlace);
      ADD_FAILURE() << "took the lock of a writer that holds it";
    } catch (const Exception& e) {
      EXPECT_THAT(e.Message(), ::testing::HasSubstr(busy));
    }
  }
  Write("in-place/.a.txt.varlen-lock", "what a killed writer left of its report");
  {
    TOutputFile out(name, inPlace);
    out.Stream().WriteString("new");
    out.Commit();
  }
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(Read(name), "new");
  // What a killed one left in the lock file goes with the folder's
  // clean-up; one being written stays.
  Write("in-place/.b.txt.varlen-lock", "part of a report");
  ::chmod((dir + "/.b.txt.varlen-lock").c_str(), 01644);
  {
    TOutputFile out(name, inPlace);
    out.Stream().WriteString("newer");
    TOutputFile::RemoveStaleIn(dir);
    EXPECT_EQ(Names(dir), (std::vector<std::string>{".a.txt.varlen-lock", "a.txt"}));
    out.Commit();
  }
  EXPECT_EQ(Read(name), "newer");
}

}  // namespace
}  // namespace varlen
