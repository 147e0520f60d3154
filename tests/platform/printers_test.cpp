// The printer service: against a private cupsd (list, default, media, raw
// jobs, refresh), against servers that cannot answer, and the shared
// selection logic through the static service.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "CupsServer.h"
#include "TestEnv.h"
#include "varlen/platform/Printers.h"

namespace varlen {
namespace {

using testsupport::PrivateCupsServer;
using testsupport::TcpSink;

using testenv::ScopedEnv;

// Printer services are tested at three levels: against a private cupsd with real queues, against
// sockets that give no answer, and through an in-memory service that shares the selection logic.
// Queues forward their jobs to TcpSink objects, so a test can compare what arrives with what it
// wrote. The cupsd and its queues are shared by the whole suite, so a test that adds a queue or
// changes the default has to undo it before it ends. Names reduces a printer list to its names for
// comparison.
std::vector<std::string> Names(const std::vector<PrinterInfo>& printers) {
  std::vector<std::string> names;
  for (const auto& p : printers) names.push_back(p.Name);
  return names;
}

// One private cupsd for the suite, with three queues: A4, Letter (the
// default) and one without a media default.
class CupsPrinters : public ::testing::Test {
 protected:
  // Runs once before the suite. A server that does not start leaves a skip reason and no sinks; a
  // queue that cannot be set up leaves an error text instead.
  static void SetUpTestSuite() {
    server_ = new PrivateCupsServer;
    skipReason_ = server_->Start();
    if (!skipReason_.empty()) return;
    sinkA4_ = new TcpSink;
    sinkLetter_ = new TcpSink;
    // The braces evaluate left to right, so lp_letter exists before it becomes the default. All
    // four calls run even if one fails, and their error texts are joined.
    for (std::string err : {server_->AddQueue("lp_a4", sinkA4_->Uri(), {"media-default=iso_a4_210x297mm"}),
                            server_->AddQueue("lp_letter", sinkLetter_->Uri(), {"media-default=na_letter_8.5x11in"}),
                            server_->AddQueue("lp_plain", "socket://127.0.0.1:9"), server_->SetDefault("lp_letter")})
      if (!err.empty()) setupError_ += err;
  }
  static void TearDownTestSuite() {
    delete server_;  // before the sinks: cupsd may still hold connections
    delete sinkA4_;
    delete sinkLetter_;
    server_ = nullptr;
    sinkA4_ = sinkLetter_ = nullptr;
  }
  // No server means the test is skipped, whereas a server with broken queues makes it fail.
  void SetUp() override {
    if (!skipReason_.empty()) GTEST_SKIP() << "no private CUPS server: " << skipReason_;
    ASSERT_EQ(setupError_, "");
  }

  static inline PrivateCupsServer* server_ = nullptr;
  static inline TcpSink* sinkA4_ = nullptr;
  static inline TcpSink* sinkLetter_ = nullptr;
  static inline std::string skipReason_;
  static inline std::string setupError_;
  // A user's own choice of default must not leak into these tests.
  ScopedEnv lpdest_{"LPDEST", nullptr};
  // As members of the fixture, both variables are unset for each test and put back after it.
  ScopedEnv printer_{"PRINTER", nullptr};
};

TEST_F(CupsPrinters, ListsQueuesWithPortsAndMediaAndTheServerDefault) {
  CupsPrinterService service;
  auto printers = service.GetPrinters();
  EXPECT_EQ(Names(printers), (std::vector<std::string>{"lp_a4", "lp_letter", "lp_plain"}));
  ASSERT_EQ(printers.size(), 3u);
  EXPECT_EQ(printers[0].Port, sinkA4_->Uri());
  EXPECT_EQ(printers[0].Media, "iso_a4_210x297mm");
  EXPECT_EQ(printers[2].Port, "socket://127.0.0.1:9");
  EXPECT_EQ(printers[2].Media, "");
  EXPECT_EQ(service.CurrentPrinter(), "lp_letter");
  EXPECT_EQ(service.FindPrinterByPort(sinkLetter_->Uri())->Name, "lp_letter");
}

TEST_F(CupsPrinters, PageHeightFollowsMediaDefaultCurrentPrinterAndOrientation) {
  CupsPrinterService service;
  EXPECT_EQ(service.PageHeightMm(), 279);  // Letter, 279.4 mm cut
  service.SetOrientation(poLandscape);
  // Landscape takes the paper's width as the page height: 8.5 in is 215.9 mm, cut to 215.
  EXPECT_EQ(service.PageHeightMm(), 215);
  ASSERT_TRUE(service.SetCurrentPrinter("LP_A4"));  // queue names match without case
  EXPECT_EQ(service.CurrentPrinter(), "lp_a4");
  EXPECT_EQ(service.PageHeightMm(), 210);
  service.SetOrientation(poPortrait);
  EXPECT_EQ(service.PageHeightMm(), 297);
  ASSERT_TRUE(service.SetCurrentPrinter("lp_plain"));
  EXPECT_EQ(service.PageHeightMm(), std::nullopt);  // no media default: the caller's fallback
  // A failed choice returns false and leaves the current printer as it was, which the next check
  // confirms.
  EXPECT_FALSE(service.SetCurrentPrinter("no_such_queue"));
  EXPECT_EQ(service.CurrentPrinter(), "lp_plain");
}

TEST_F(CupsPrinters, ListIsKeptUntilRefreshAndAChosenPrinterSurvivesIt) {
  CupsPrinterService service;
  // This first call fills the cache with three queues before lp_late is added.
  ASSERT_EQ(service.GetPrinters().size(), 3u);
  ASSERT_TRUE(service.SetCurrentPrinter("lp_a4"));
  ASSERT_EQ(server_->AddQueue("lp_late", "socket://127.0.0.1:9", {"media-default=iso_a5_148x210mm"}), "");
  EXPECT_EQ(service.GetPrinters().size(), 3u);  // cached
  service.Refresh();
  EXPECT_EQ(service.GetPrinters().size(), 4u);
  EXPECT_EQ(service.CurrentPrinter(), "lp_a4");
  ASSERT_EQ(server_->SetDefault("lp_late"), "");
  // A new service has no cached list and no chosen printer, so it shows the server's new default;
  // 210 is the length of its A5 paper.
  CupsPrinterService fresh;
  EXPECT_EQ(fresh.CurrentPrinter(), "lp_late");
  EXPECT_EQ(fresh.PageHeightMm(), 210);
  // The other tests of the suite expect lp_letter as the default, so it is put back before lp_late
  // goes.
  ASSERT_EQ(server_->SetDefault("lp_letter"), "");
  EXPECT_EQ(server_->RemoveQueue("lp_late"), "");
}

TEST_F(CupsPrinters, RawJobDeliversEveryByteUnchanged) {
  TcpSink sink;
  ASSERT_EQ(server_->AddQueue("lp_raw", sink.Uri()), "");
  std::string bytes;
  // All 256 byte values, NUL included, so a text conversion or a stop at a terminator would show.
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  // The literal is split because E is a hex digit: "\x1bE" would be read as one longer escape.
  bytes += "\x1b" "E line\r\n\f";
  bytes += std::string(100000, 'x');  // more than one write buffer of the spooler

  CupsPrinterService service;
  PrintError error;
  auto job = service.OpenRawJob("lp_raw", "Varlen Document", error);
  ASSERT_NE(job, nullptr) << error.Text;
  EXPECT_GT(job->JobId(), 0);
  // The 100266 bytes go out in 49 writes, 48 of 2047 bytes and a last one of 2010, so that joining
  // the pieces is tested too.
  for (size_t pos = 0; pos < bytes.size(); pos += 2047)
    ASSERT_TRUE(job->Write(std::string_view(bytes).substr(pos, 2047))) << job->LastError().Text;
  ASSERT_TRUE(job->Finish()) << job->LastError().Text;
  // Finish closes the job for good: later writes and a second Finish report failure.
  EXPECT_FALSE(job->Write("late"));
  EXPECT_FALSE(job->Finish());

  // The sink is read only after the queue has drained, since Finish hands the job to the server
  // and delivery follows on its own.
  ASSERT_TRUE(server_->WaitJobsDone("lp_raw")) << server_->ErrorLog();
  auto received = sink.WaitForConnection(0);
  ASSERT_TRUE(received.has_value()) << server_->ErrorLog();
  EXPECT_EQ(received->size(), bytes.size());
  // Compared inside EXPECT_TRUE, so a mismatch does not print both 100 KB strings; the size check
  // above gives the readable hint.
  EXPECT_TRUE(*received == bytes);
  EXPECT_EQ(server_->RemoveQueue("lp_raw"), "");
}

TEST_F(CupsPrinters, AbandonedJobPrintsNothing) {
  TcpSink sink;
  ASSERT_EQ(server_->AddQueue("lp_cancel", sink.Uri()), "");
  CupsPrinterService service;
  PrintError error;
  {
    auto job = service.OpenRawJob("lp_cancel", "Varlen Document", error);
    ASSERT_NE(job, nullptr) << error.Text;
    ASSERT_TRUE(job->Write("half a report"));
  }  // destroyed unfinished: cancelled
  ASSERT_TRUE(server_->WaitJobsDone("lp_cancel"));
  // No connection at all may reach the sink, so even the part already written is not printed.
  EXPECT_EQ(sink.WaitForConnection(0, 500), std::nullopt);
  EXPECT_EQ(server_->RemoveQueue("lp_cancel"), "");
}

TEST_F(CupsPrinters, JobForUnknownQueueFailsWithTheServersReason) {
  CupsPrinterService service;
  PrintError error;
  EXPECT_EQ(service.OpenRawJob("no_such_queue", "Varlen Document", error), nullptr);
  EXPECT_EQ(error.Code, 0x0406);  // client-error-not-found
  EXPECT_FALSE(error.Text.empty());
}

TEST_F(CupsPrinters, FirstUseFromManyThreadsSeesOneList) {
  // The expected names come from a separate, temporary service, which leaves the one under test
  // unloaded until the threads reach it.
  const auto expected = Names(CupsPrinterService().GetPrinters());
  CupsPrinterService service;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        if (Names(service.GetPrinters()) == expected && service.CurrentPrinter() == "lp_letter") ++good;
        // Changes shared state while other threads read, so that locking of the setters is
        // exercised as well.
        service.SetOrientation(i % 2 ? poLandscape : poPortrait);
      }
    });
  for (auto& t : threads) t.join();
  // 4 threads with 5 rounds each; one incomplete list or wrong default would leave the count below
  // 20.
  EXPECT_EQ(good, 20);
}

// --- servers that cannot answer: the list is empty, and the calls return

// A Unix socket that takes connections into its backlog and never answers.
class SilentServer {
 public:
  // There is no accept call: the kernel completes the connection from the backlog, so a client
  // connects and then waits for a reply.
  SilentServer() {
    char dir[] = "/tmp/varlen-silent.XXXXXX";
    dir_ = ::mkdtemp(dir);
    path_ = dir_ + "/s.sock";
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than the array; addr was zeroed, so the path stays terminated.
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
  }
  // The socket file has to go first, because rmdir removes only an empty folder.
  ~SilentServer() {
    ::close(fd_);
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
  }
  const std::string& Path() const { return path_; }

 private:
  std::string dir_, path_;
  int fd_;
};

TEST(CupsUnreachable, NoServerMeansNoPrintersAndJobsFailWithAReason) {
  // Declared before the service, so the variable is set while the service is built and used, and
  // restored after it is gone.
  ScopedEnv server("CUPS_SERVER", "/nonexistent/varlen/cups.sock");
  CupsPrinterService service;
  EXPECT_TRUE(service.GetPrinters().empty());
  EXPECT_FALSE(service.HasPrinters());
  EXPECT_EQ(service.CurrentPrinter(), "");
  EXPECT_EQ(service.PageHeightMm(), std::nullopt);
  PrintError error;
  EXPECT_EQ(service.OpenRawJob("any", "Varlen Document", error), nullptr);
  EXPECT_EQ(error.Code, 0x0502);  // server-error-service-unavailable
  // The error text has to name the address that was tried.
  EXPECT_NE(error.Text.find("/nonexistent/varlen/cups.sock"), std::string::npos);
}

// Unlike with a missing socket, connecting works here, so the wait for an answer is what has to
// end.
TEST(CupsUnreachable, SilentServerIsGivenUpOn) {
  SilentServer silent;
  ScopedEnv server("CUPS_SERVER", silent.Path().c_str());
  CupsPrinterService service({100, 200});
  EXPECT_TRUE(service.GetPrinters().empty());
  EXPECT_EQ(service.CurrentPrinter(), "");
}

// --- the shared selection logic, through the static service

class CountingPrinters : public StaticPrinterService {
 public:
  using StaticPrinterService::StaticPrinterService;
  // Counts the real loads; atomic because a faulty cache could let several threads in at once.
  std::atomic<int> loads{0};

 protected:
  PrinterList LoadPrinters() override {
    ++loads;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // widen the window for a second load
    return StaticPrinterService::LoadPrinters();
  }
};

TEST(StaticPrinters, DefaultFallsBackToFirstAndRefreshFollowsTheSystem) {
  struct Case {
    const char* name;
    std::vector<std::string> printers;
    std::string def;
    std::string current;
  } cases[] = {
      {"default listed", {"a", "b"}, "b", "b"},
      {"default not listed", {"a", "b"}, "gone", "a"},
      {"no default", {"a", "b"}, "", "a"},
      {"no printers", {}, "a", ""},
  };
  for (const auto& c : cases) {
    std::vector<PrinterInfo> list;
    for (const auto& n : c.printers) list.push_back(MakePrinterInfo(n, "socket://h", "A4"));
    // A default that is not in the list is passed over: with a and b listed and "gone" as default,
    // a becomes current.
    StaticPrinterService service(list, c.def);
    EXPECT_EQ(service.CurrentPrinter(), c.current) << c.name;
  }

  StaticPrinterService service({MakePrinterInfo("a", "", ""), MakePrinterInfo("b", "", "")}, "a");
  ASSERT_TRUE(service.SetCurrentPrinter("b"));
  service.SetPrinters({MakePrinterInfo("a", "", ""), MakePrinterInfo("c", "", "")}, "c");
  EXPECT_EQ(service.CurrentPrinter(), "b");  // not before Refresh
  service.Refresh();
  EXPECT_EQ(service.CurrentPrinter(), "c");  // the chosen one is gone: the new default
  // The refresh before dropped the choice of b, so c was current only as the default and the next
  // refresh is free to move to a.
  service.SetPrinters({MakePrinterInfo("a", "", "")}, "a");
  service.Refresh();
  EXPECT_EQ(service.CurrentPrinter(), "a");  // not chosen: follows the default
}

// Sizes in inches are cut to whole millimetres, not rounded: 14 in is 355.6 mm and gives 355. An
// empty or unknown name gives 0 by 0.
TEST(StaticPrinters, MediaNamesGiveSizes) {
  struct Case {
    const char* media;
    int width, length;
  } cases[] = {
      {"iso_a4_210x297mm", 210, 297}, {"A4", 210, 297},           {"na_letter_8.5x11in", 215, 279},
      {"Letter", 215, 279},           {"na_legal_8.5x14in", 215, 355}, {"iso_a5_148x210mm", 148, 210},
      {"", 0, 0},                     {"no such media", 0, 0},
  };
  for (const auto& c : cases) {
    PrinterInfo p = MakePrinterInfo("p", "", c.media);
    EXPECT_EQ(p.PaperWidthMm, c.width) << c.media;
    EXPECT_EQ(p.PaperLengthMm, c.length) << c.media;
  }
}

TEST(StaticPrinters, JobsKeepBytesAndScriptedFailuresHappenOnce) {
  StaticPrinterService service({MakePrinterInfo("lp", "socket://h:9100", "A4")}, "lp");
  PrintError error;
  // A refused job leaves no record, which is why Jobs() holds two entries at the end, not three.
  EXPECT_EQ(service.OpenRawJob("other", "T", error), nullptr);
  EXPECT_EQ(error.Code, 0x0406);

  auto job = service.OpenRawJob("LP", "Varlen Document", error);
  ASSERT_NE(job, nullptr);
  // Just the next write fails, and its bytes are not kept: after the retry the job's data holds
  // the line once.
  service.FailNextWrites(1, {0x0500, "disk full"});
  EXPECT_FALSE(job->Write("line\r\n"));
  EXPECT_EQ(job->LastError().Text, "disk full");
  EXPECT_TRUE(job->Write("line\r\n"));  // the retry
  EXPECT_TRUE(job->Finish());
  auto abandoned = service.OpenRawJob("lp", "Second", error);
  // Destroying the unfinished job cancels it, but its record stays in the service.
  abandoned.reset();

  auto jobs = service.Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].Printer, "lp");
  EXPECT_EQ(jobs[0].Data, "line\r\n");
  EXPECT_TRUE(jobs[0].Finished);
  EXPECT_TRUE(jobs[1].Cancelled);
}

TEST(StaticPrinters, ConcurrentFirstUseLoadsOnce) {
  CountingPrinters service({MakePrinterInfo("a", "", "A4")}, "a");
  std::vector<std::thread> threads;
  // PageHeightMm needs the list, so each of the eight threads may be the first to ask; the delay
  // in LoadPrinters lets the others arrive while it runs.
  for (int t = 0; t < 8; ++t) threads.emplace_back([&] { EXPECT_EQ(service.PageHeightMm(), 297); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(service.loads, 1);
}

TEST(StaticPrinters, InstalledServiceCanBeReplacedAndRestored) {
  // The previous service is handed back to the caller, who has to keep it alive to install it
  // again.
  auto old = SetPrinterService(std::make_unique<StaticPrinterService>(
      std::vector<PrinterInfo>{MakePrinterInfo("fixed", "", "Letter")}, "fixed"));
  EXPECT_EQ(Printers().CurrentPrinter(), "fixed");
  EXPECT_EQ(Printers().PageHeightMm(), 279);
  SetPrinterService(std::move(old));
  // The cast gives null only if the service now installed is not a static one, so the replacement
  // is really gone.
  EXPECT_EQ(dynamic_cast<StaticPrinterService*>(&Printers()), nullptr);
}

}  // namespace
}  // namespace varlen
