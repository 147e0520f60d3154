// Ending a server process the tests started.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace varlen::testsupport {

// Sends Signal to Pid and reaps it; one that is still there after Grace
// is killed.
inline void StopChild(pid_t Pid, int Signal, std::chrono::seconds Grace) {
  ::kill(Pid, Signal);
  const auto deadline = std::chrono::steady_clock::now() + Grace;
  int status = 0;
  while (::waitpid(Pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(Pid, SIGKILL);
      ::waitpid(Pid, &status, 0);
      return;
    }
    ::usleep(10 * 1000);
  }
}

}  // namespace varlen::testsupport
