#include "varlen/server/ReportRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "varlen/platform/Exception.h"

extern char** environ;

namespace varlen::server {

ReportRun::ReportRun(const std::string& Command, const std::vector<std::string>& Args, const std::string& WorkDir,
                     double TimeLimitSeconds, long long MaxOutput)
    : deadline_(std::chrono::steady_clock::now() +
                std::chrono::milliseconds(static_cast<long long>(TimeLimitSeconds * 1000))),
      maxOutput_(MaxOutput) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw Exception(std::string("cannot make a pipe: ") + std::strerror(errno));
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]), close(out[1]);
    throw Exception(std::string("cannot make a pipe: ") + std::strerror(errno));
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(Command.c_str()));
  for (const auto& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // vfork: fork would copy the page tables of the server and its many
  // threads, holding its memory map locked, which made the start of a run
  // cost 2 to 5 ms and limited all runs together to a few hundred a second.
  // The child only makes system calls on its own stack frame and execs; the
  // server's only handled signals are the blocked SIGTERM and SIGINT.
  const char* command = Command.c_str();
  const char* dir = WorkDir.c_str();
  char** args = argv.data();
  const int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_ = vfork();
  if (pid_ == 0) {
    // A run never outlives the server that started it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() == 1) _exit(127);
    // The server blocks SIGTERM and SIGINT in every thread (one thread waits
    // for them): unblocked here, so that Stop reaches the command.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(devnull, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The library's sockets (the listening one, other clients' connections)
    // are not close-on-exec: a run holding one would keep a connection open
    // after the server closed it. Kernels before 5.9 lack close_range.
    if (close_range(3, ~0U, 0) != 0)
      for (int fd = 3; fd < 65536; ++fd) close(fd);
    if (chdir(dir) != 0) _exit(126);
    execve(command, args, environ);
    _exit(127);
  }
  const int forkError = errno;
  if (devnull >= 0) close(devnull);
  close(out[1]), close(err[1]);
  if (pid_ < 0) {
    close(out[0]), close(err[0]);
    throw Exception("cannot start " + Command + ": " + std::strerror(forkError));
  }
  out_ = out[0];
  err_ = err[0];
}

ReportRun::~ReportRun() {
  Stop();
  std::string ignored;
  Finish(ignored);
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
}

void ReportRun::Stop() {
  // SIGTERM lets the command remove its temporaries; a run that will not
  // stop is killed when it is reaped.
  if (pid_ > 0 && status_ < 0) kill(pid_, SIGTERM);
}

bool ReportRun::Pump(int timeoutMs) {
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  const int n = poll(fds, err_ >= 0 ? 2 : 1, timeoutMs);
  if (n <= 0) return false;
  if (err_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
    char buf[4096];
    const ssize_t got = read(err_, buf, sizeof buf);
    if (got > 0 && errors_.size() < 64 * 1024) errors_.append(buf, static_cast<size_t>(got));
    if (got == 0) close(err_), err_ = -1;
  }
  return fds[0].revents & (POLLIN | POLLHUP | POLLERR);
}

ReportRun::State ReportRun::Read(std::string& Chunk, size_t MaxChunk) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      Stop();
      return TimedOut;
    }
    if (!Pump(static_cast<int>(std::min<long long>(left.count(), 1000)))) continue;
    const size_t before = Chunk.size();
    Chunk.resize(before + MaxChunk);
    const ssize_t got = read(out_, Chunk.data() + before, MaxChunk);
    if (got < 0 && errno == EINTR) {
      Chunk.resize(before);
      continue;
    }
    Chunk.resize(before + static_cast<size_t>(std::max<ssize_t>(got, 0)));
    if (got <= 0) return End;
    read_ += got;
    if (read_ > maxOutput_) {
      Stop();
      return TooLarge;
    }
    return Data;
  }
}

ReportRun::State ReportRun::ReadAll(std::string& Output) {
  for (;;) {
    const State s = Read(Output);
    if (s != Data) return s;
  }
}

int ReportRun::Finish(std::string& Messages) {
  if (pid_ <= 0) return -1;
  if (status_ < 0) {
    // What is left of standard error, then the exit; a process stopped by
    // SIGTERM that still runs after 2 s is killed.
    const auto stopBy = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
      int ws = 0;
      const pid_t r = waitpid(pid_, &ws, WNOHANG);
      if (r == pid_) {
        status_ = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
        break;
      }
      if (err_ >= 0) {
        pollfd f{err_, POLLIN, 0};
        if (poll(&f, 1, 20) > 0) {
          char buf[4096];
          const ssize_t got = read(err_, buf, sizeof buf);
          if (got > 0 && errors_.size() < 64 * 1024) errors_.append(buf, static_cast<size_t>(got));
          if (got == 0) close(err_), err_ = -1;
        }
      } else {
        usleep(2000);
      }
      if (std::chrono::steady_clock::now() > stopBy) kill(pid_, SIGKILL);
    }
  }
  std::istringstream lines(errors_);
  Messages.clear();
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("varlen: ", 0) == 0) line.erase(0, 8);
    if (!line.empty()) Messages += (Messages.empty() ? "" : "\n") + line;
  }
  return status_;
}

}  // namespace varlen::server
