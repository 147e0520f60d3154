// The headless print dialog, progress windows and message pump, and how a
// program installs services.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "varlen/platform/MessagePump.h"
#include "varlen/platform/PrintDialog.h"
#include "varlen/platform/Progress.h"

namespace varlen {
namespace {

// What is waiting on a descriptor now.
std::string Drain(int fd) {
  std::string out;
  char buffer[256];
  pollfd p{fd, POLLIN, 0};
  // A poll that finds nothing within 50 ms ends the loop, so an empty pipe whose write end is
  // still open gives "" instead of blocking in read. More than 256 waiting bytes are taken over
  // several rounds.
  while (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // End of file (0) and an error (-1) both stop here, which keeps the cast to size_t below from
    // turning -1 into a huge length.
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

TEST(HeadlessPrintDialog, ConfirmsPresetsUnlessAnswersAreQueued) {
  HeadlessPrintDialog dialog;
  PrintDialogParams params;
  params.FromPage = 3;
  params.ToPage = 7;
  EXPECT_TRUE(dialog.Execute(params));
  EXPECT_TRUE(params.AllPages);
  EXPECT_EQ(params.FromPage, 3);

  // Answers are used up in the order queued: the cancel goes to the next Execute, the choice of
  // pages 2 to 4 to the one after it.
  dialog.QueueCancel();
  dialog.QueueChoice(2, 4);
  EXPECT_FALSE(dialog.Execute(params));
  EXPECT_TRUE(params.AllPages);  // unchanged when cancelled
  EXPECT_TRUE(dialog.Execute(params));
  EXPECT_FALSE(params.AllPages);
  EXPECT_EQ(params.FromPage, 2);
  EXPECT_EQ(params.ToPage, 4);

  // The cancelled call is recorded as well, hence three entries. The fields checked in the first
  // one are not set by this test, so they show the defaults.
  auto shown = dialog.Shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_TRUE(shown[0].PageNumbersEnabled);
  EXPECT_FALSE(shown[0].PrintToFileEnabled);
  EXPECT_EQ(shown[0].MaxPage, 9999);
}

TEST(HeadlessProgress, LogsTheWindowsLifeAndStopOnlyWhileEnabled) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  HeadlessProgressService service(fds[1]);  // a pipe is no terminal: nothing written
  HeadlessProgressWindow* seen = nullptr;
  // The callback hands over the concrete window, whose ClickStop is needed below. The pointer is
  // good only while `window` lives, that is, to the end of the block.
  service.SetOnCreated([&](HeadlessProgressWindow& w) { seen = &w; });
  std::atomic<int> stops{0};
  {
    auto window = service.CreateProgressWindow("Page Number", "Generation of report", [&] { ++stops; });
    ASSERT_EQ(seen, window.get());
    EXPECT_FALSE(window->GetVisible());
    window->Show();
    window->SetPageText("1");
    seen->ClickStop();
    window->SetCaption("Loading...");
    window->DisableStop();
    seen->ClickStop();  // disabled: no effect
    EXPECT_EQ(window->GetCaption(), "Loading...");
    EXPECT_EQ(window->GetPageText(), "1");
  }
  EXPECT_EQ(stops, 1);
  // The log is read after the block because "free" is entered when the window is destroyed. The
  // click on the disabled button leaves no second "stop" in it.
  EXPECT_EQ(service.Log(), (std::vector<std::string>{"create Page Number|Generation of report", "show", "page 1",
                                                     "stop", "caption Loading...", "disable-stop", "free"}));
  EXPECT_EQ(Drain(fds[0]), "");
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(HeadlessProgress, PageNumbersGoToATerminalWhileVisible) {
  int master, slave;
  // A pseudo terminal makes the slave side a real terminal for the service, while the test reads
  // at the master side what was written.
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  HeadlessProgressService service(slave);
  {
    auto window = service.CreateProgressWindow("Page Number", "Generation of report", {});
    window->SetPageText("1");  // hidden: nothing
    EXPECT_EQ(Drain(master), "");
    window->Show();
    window->SetPageText("2");
    // Show writes the text set while hidden. Each write returns to column 0 and ends with the
    // escape sequence that erases the rest of the line, so a shorter text leaves no remains of a
    // longer one.
    EXPECT_EQ(Drain(master), "\rPage Number 1\033[K\rPage Number 2\033[K");
  }
  EXPECT_EQ(Drain(master), "\r\033[K");  // freed: the line is cleared
  ::close(master);
  ::close(slave);
}

// Counts into an int owned by the test, so that the count can still be read after the pump has
// been replaced.
class CountingPump : public MessagePump {
 public:
  explicit CountingPump(int& calls) : calls_(calls) {}
  void ProcessMessages() override { ++calls_; }

 private:
  int& calls_;
};

TEST(Services, InstalledServicesAreUsedAndNullRestoresHeadless) {
  int calls = 0;
  auto oldPump = SetMessagePump(std::make_unique<CountingPump>(calls));
  ProcessMessages();
  ProcessMessages();
  EXPECT_EQ(calls, 2);
  SetMessagePump(nullptr);
  // The cast is made on the address, so a pump of another type gives null and a failed check, not
  // a thrown bad_cast.
  EXPECT_NE(dynamic_cast<HeadlessMessagePump*>(&MessagePumpService()), nullptr);
  ProcessMessages();
  EXPECT_EQ(calls, 2);

  auto dialog = std::make_unique<HeadlessPrintDialog>();
  dialog->QueueCancel();
  auto oldDialog = SetPrintDialogService(std::move(dialog));
  PrintDialogParams params;
  // The cancel queued before the move shows that the free function reaches the installed dialog;
  // the call after the restore is confirmed again.
  EXPECT_FALSE(ExecutePrintDialog(params));
  SetPrintDialogService(std::move(oldDialog));
  EXPECT_TRUE(ExecutePrintDialog(params));

  auto progress = std::make_unique<HeadlessProgressService>();
  // Taken before the move empties `progress`. It stays usable until the last line of the test puts
  // the old service back.
  HeadlessProgressService* installed = progress.get();
  auto oldProgress = SetProgressService(std::move(progress));
  // The returned window is not kept, so it is destroyed at the end of this statement, which makes
  // the second log entry.
  CreateProgressWindow("P", "C", {});
  EXPECT_EQ(installed->Log().size(), 2u);  // created and freed
  SetProgressService(std::move(oldProgress));
}

}  // namespace
}  // namespace varlen
