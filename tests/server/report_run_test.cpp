// A run as the server starts it: from a thread that blocks SIGTERM and
// SIGINT, as every thread of the server does.
#include <gtest/gtest.h>
#include <signal.h>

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

}  // namespace
