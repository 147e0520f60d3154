// A run as the server starts it: from a thread that blocks SIGTERM and
// SIGINT, as every thread of the server does.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "varlen/server/ReportRun.h"

namespace {

TEST(ReportRunTest, StopReachesACommandStartedWhereSigtermIsBlocked) {
  sigset_t stops, before;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stops, &before);
  {
    varlen::server::ReportRun run("/bin/sleep", {"30"}, std::filesystem::temp_directory_path().string(), 60, 1024);
    run.Stop();
    std::string messages;
    // Ended by SIGTERM, which lets the command remove its temporaries; not
    // killed after the grace time.
    EXPECT_EQ(run.Finish(messages), 128 + SIGTERM);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TEST(ReportRunTest, TheCommandHoldsNoneOfTheServersFiles) {
  // A descriptor without close-on-exec, as the library's sockets are.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  varlen::server::ReportRun run("/bin/sleep", {"30"}, std::filesystem::temp_directory_path().string(), 60, 1024);
  close(p[1]);
  // The end of the pipe comes at once only if the run did not take its
  // write end along.
  pollfd f{p[0], POLLIN, 0};
  const int ready = poll(&f, 1, 5000);
  char c;
  EXPECT_TRUE(ready == 1 && read(p[0], &c, 1) == 0) << "the run holds the pipe's write end";
  close(p[0]);
  run.Stop();
}

}  // namespace
