// The private CUPS server and the TCP sink for tests.
#include "CupsServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ChildProcess.h"

#include <cups/cups.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace varlen::testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Looks through PATH first and then through the appended system folders, so that cupsd in
// /usr/sbin is found even when an ordinary user's PATH lacks the sbin folders. The first
// executable match wins; an empty string means none was found.
std::string FindProgram(const std::string& name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin:/usr/local/sbin:/usr/bin";
  std::stringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // With PATH unset the list starts with ":", which yields an empty first piece; without this
    // test it would look for "/cupsd" in the root folder.
    if (dir.empty()) continue;
    std::string full = dir + "/" + name;
    if (::access(full.c_str(), X_OK) == 0) return full;
  }
  return {};
}

bool WriteFile(const std::string& name, const std::string& text) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// A connect that succeeds shows that cupsd is listening; nothing is sent and the connection is
// closed at once. While the socket file does not exist yet, connect fails, and Start() simply asks
// again.
bool CanConnect(const std::string& socketPath) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // One byte less than the array is copied; the last one stays zero from the initialisation, so
  // the path is terminated whatever its length.
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// Standard output and error share one pipe, so Output holds them in the order they were written.
// The pipe is read to its end before waitpid: a child that writes more than the pipe holds would
// otherwise block while the parent waits for it. A program that cannot be executed yields 127 from
// the child; -1 stands for an empty Argv, a failed pipe or fork, or death by a signal.
int RunProgram(const std::vector<std::string>& Argv, std::string* Output) {
  if (Argv.empty()) return -1;
  // Everything the child needs is made before fork: other threads may hold
  // the allocator's lock.
  std::vector<char*> args;
  for (const auto& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int out[2];
  // Close-on-exec keeps both original pipe ends out of the new program, and out of programs other
  // threads start meanwhile. The copies dup2 makes on 1 and 2 do not carry the flag, so they
  // survive execvp.
  if (::pipe2(out, O_CLOEXEC) != 0) return -1;
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(out[0]);
    ::close(out[1]);
    return -1;
  }
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  // End of file arrives once no process holds the write end any more, which is why the parent has
  // to close its own copy before this loop.
  for (;;) {
    ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Replaces what Output held. The early returns above leave it untouched.
  if (Output) *Output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// --- PrivateCupsServer

PrivateCupsServer::~PrivateCupsServer() { Stop(); }

// The checks that need no cleaning up come first, then the folder, the configuration, the child
// and the wait for its socket. CUPS_SERVER changes last, so a failed start leaves the environment
// as it was. A call while the server runs does nothing and returns "". After some failures dir_
// stays set, and Stop() or the destructor removes the folder.
std::string PrivateCupsServer::Start() {
  if (Running()) return {};
  const std::string cupsd = FindProgram("cupsd");
  if (cupsd.empty()) return "cupsd is not installed (Debian package cups-daemon)";
  if (FindProgram("lpadmin").empty()) return "lpadmin is not installed (Debian package cups-client)";
  if (::access("/usr/lib/cups/backend/socket", X_OK) != 0)
    return "the CUPS socket backend is missing (Debian package cups)";

  // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
  // string literal.
  char pattern[] = "/tmp/varlen-cups.XXXXXX";
  if (!::mkdtemp(pattern)) return std::string("cannot make a temporary folder: ") + std::strerror(errno);
  dir_ = pattern;
  ::chmod(dir_.c_str(), 0755);  // the backends run as lp and pass through it
  // mkdir makes one level at a time: "/spool" has to come before "/spool/tmp".
  for (const char* sub : {"/spool", "/spool/tmp", "/cache", "/state", "/log"}) ::mkdir((dir_ + sub).c_str(), 0755);
  socket_ = dir_ + "/cups.sock";

  std::string user = "lp", group = "lp", systemGroup = "root";
  const bool root = ::geteuid() == 0;
  // As root, cupsd runs its helpers as lp. Mode 0710 lets the group lp pass through the spool
  // without listing it; 01770 lets it create temporary files, while the sticky bit keeps others
  // from deleting them.
  if (root) {
    if (struct group* lp = ::getgrnam("lp")) {
      ::chown((dir_ + "/spool").c_str(), 0, lp->gr_gid);
      ::chown((dir_ + "/spool/tmp").c_str(), 0, lp->gr_gid);
    }
    ::chmod((dir_ + "/spool").c_str(), 0710);
    ::chmod((dir_ + "/spool/tmp").c_str(), 01770);
  } else {
    // Unprivileged: cupsd runs everything as ourselves.
    struct passwd* pw = ::getpwuid(::geteuid());
    struct group* gr = ::getgrgid(::getegid());
    if (!pw || !gr) return "cannot name the current user and group for cupsd";
    user = pw->pw_name;
    group = systemGroup = gr->gr_name;
  }

  // Each path here lies under dir_, which keeps this server apart from the system's CUPS and from
  // other instances. ServerBin is not set, so cupsd uses its built-in folder for backends; hence
  // the check for the socket backend above.
  std::string files = "ServerRoot " + dir_ + "\nRequestRoot " + dir_ + "/spool\nTempDir " + dir_ +
                      "/spool/tmp\nCacheDir " + dir_ + "/cache\nStateDir " + dir_ + "/state\nAccessLog " + dir_ +
                      "/log/access_log\nErrorLog " + dir_ + "/log/error_log\nPageLog " + dir_ +
                      "/log/page_log\nPrintcap " + dir_ + "/printcap\nUser " + user + "\nGroup " + group +
                      "\nSystemGroup " + systemGroup + "\n";
  // The policy asks for no authentication on any operation, so lpadmin can add and remove queues
  // without a password prompt. Access is by the Unix socket alone.
  std::string conf = "Listen " + socket_ +
                     "\nBrowsing No\nWebInterface No\nDefaultAuthType None\nLogLevel warn\n"
                     "<Location />\n  Order allow,deny\n  Allow localhost\n</Location>\n"
                     "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
  if (!WriteFile(dir_ + "/cups-files.conf", files) || !WriteFile(dir_ + "/cupsd.conf", conf))
    return "cannot write the cupsd configuration";

  // Messages cupsd prints before it has opened its error log end up here, so a failed start
  // reports both files.
  const std::string outLog = dir_ + "/log/cupsd.out";
  const std::string confFile = dir_ + "/cupsd.conf", filesFile = dir_ + "/cups-files.conf";
  pid_ = ::fork();
  if (pid_ < 0) return std::string("fork: ") + std::strerror(errno);
  // "-f" keeps cupsd in the foreground, so pid_ is the server itself, the process that Stop() has
  // to signal. The strings were built before the fork; the child merely opens, duplicates and
  // executes.
  if (pid_ == 0) {
    int fd = ::open(outLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    ::execl(cupsd.c_str(), cupsd.c_str(), "-f", "-c", confFile.c_str(), "-s", filesFile.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }

  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!CanConnect(socket_)) {
    int status = 0;
    // waitpid has reaped the child here, so pid_ must be forgotten: the system may give the number
    // to another process, which Stop() would then signal.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      std::ifstream in(outLog);
      std::stringstream text;
      text << in.rdbuf();
      return "cupsd did not start: " + text.str() + ErrorLog();
    }
    if (Clock::now() > deadline) {
      // Read before Stop(), which deletes the folder with the log in it.
      std::string log = ErrorLog();
      Stop();
      return "cupsd did not answer within 10 s: " + log;
    }
    ::usleep(20 * 1000);
  }

  // Stays empty when the variable was not set, which tells Stop() to unset it rather than restore
  // a value.
  if (const char* old = std::getenv("CUPS_SERVER")) savedServer_ = old;
  ::setenv("CUPS_SERVER", socket_.c_str(), 1);
  serverSet_ = true;
  return {};
}

// Each part is guarded by its own field and resets it, so this may run twice or after a start that
// got only halfway. The server ends before its folder goes, since it still writes there.
void PrivateCupsServer::Stop() {
  if (pid_ > 0) {
    StopChild(pid_, SIGTERM, std::chrono::seconds(5));
    pid_ = -1;
  }
  if (serverSet_) {
    if (savedServer_) ::setenv("CUPS_SERVER", savedServer_->c_str(), 1);
    else ::unsetenv("CUPS_SERVER");
    serverSet_ = false;
  }
  if (!dir_.empty()) {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which matters because the
    // destructor comes through here.
    std::filesystem::remove_all(dir_, ec);
    dir_.clear();
  }
}

// Every option becomes its own "-o" pair. "-E" has to follow "-p Name", where it enables the queue
// and accepts jobs; placed before it, lpadmin takes it as a request for encryption.
std::string PrivateCupsServer::AddQueue(const std::string& Name, const std::string& DeviceUri,
                                        const std::vector<std::string>& Options) {
  std::vector<std::string> argv = {"lpadmin", "-h", socket_, "-p", Name, "-E", "-v", DeviceUri};
  for (const auto& o : Options) {
    argv.push_back("-o");
    argv.push_back(o);
  }
  std::string out;
  return RunProgram(argv, &out) == 0 ? std::string() : "lpadmin failed: " + out;
}

std::string PrivateCupsServer::RemoveQueue(const std::string& Name) {
  std::string out;
  return RunProgram({"lpadmin", "-h", socket_, "-x", Name}, &out) == 0 ? std::string() : "lpadmin failed: " + out;
}

std::string PrivateCupsServer::SetDefault(const std::string& Name) {
  std::string out;
  return RunProgram({"lpadmin", "-h", socket_, "-d", Name}, &out) == 0 ? std::string() : "lpadmin failed: " + out;
}

// Asks every 20 ms over one connection for the active jobs of all users. Cancelled and aborted
// jobs leave that list too, so true means that nothing is left to do, not that everything was
// printed. With TimeoutMs 0 it returns false without asking.
bool PrivateCupsServer::WaitJobsDone(const std::string& Name, int TimeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
  http_t* http = httpConnect2(socket_.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 1000, nullptr);
  if (!http) return false;
  bool done = false;
  while (!done && Clock::now() < deadline) {
    cups_job_t* jobs = nullptr;
    int n = cupsGetJobs2(http, &jobs, Name.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
    cupsFreeJobs(n, jobs);
    // A failed query gives -1, which does not count as done; the loop tries again until the
    // deadline.
    done = n == 0;
    if (!done) ::usleep(20 * 1000);
  }
  httpClose(http);
  return done;
}

std::string PrivateCupsServer::ErrorLog() const {
  if (dir_.empty()) return {};
  std::ifstream in(dir_ + "/log/error_log");
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  // A log of 2500 bytes is cut to the part from offset 500 on; a missing one gives "".
  return s.size() > 2000 ? s.substr(s.size() - 2000) : s;
}

// --- TcpSink

TcpSink::TcpSink() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname then reads the choice back into addr.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 8) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::pipe2(stopPipe_, O_CLOEXEC) != 0)
    return;  // Port() stays 0; the queue then cannot connect and the test fails visibly
  port_ = ntohs(addr.sin_port);
  // Started last, because Serve() reads the descriptors without a lock and they must not change
  // under it.
  thread_ = std::thread([this] { Serve(); });
}

// The byte wakes whichever poll Serve() is in. The descriptors are closed after the join, so the
// thread cannot poll a closed or reused number. After a failed constructor the pipe ends are -1
// and there is no thread to join.
TcpSink::~TcpSink() {
  if (stopPipe_[1] >= 0) {
    char c = 0;
    [[maybe_unused]] ssize_t n = ::write(stopPipe_[1], &c, 1);
  }
  if (thread_.joinable()) thread_.join();
  for (int fd : {listenFd_, stopPipe_[0], stopPipe_[1]})
    if (fd >= 0) ::close(fd);
}

// Takes one connection at a time; others wait in the listen backlog. The position in done_ is
// therefore the order of acceptance, which is what WaitForConnection's Index counts.
void TcpSink::Serve() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The stop byte is never read, so the pipe stays readable for any later poll.
    if (fds[1].revents) return;
    int conn = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) continue;
    std::string data;
    char buffer[65536];
    bool stop = false;
    for (;;) {
      pollfd cfds[2] = {{conn, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
      if (::poll(cfds, 2, -1) < 0 && errno == EINTR) continue;
      if (cfds[1].revents) {
        stop = true;
        break;
      }
      ssize_t n = ::read(conn, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // 0 means the peer closed its side. A read error ends the connection as well, and the bytes
      // received so far are kept.
      if (n <= 0) break;
      data.append(buffer, static_cast<size_t>(n));
    }
    ::close(conn);
    // A connection cut short by the destructor is dropped, not stored as if it were complete.
    if (stop) return;
    {
      // Held just for the push and released before the notify, so a woken waiter can take the
      // mutex at once.
      std::lock_guard lock(mutex_);
      done_.push_back(std::move(data));
    }
    cv_.notify_all();
  }
}

// Index counts from 0, so connection 0 needs one entry in done_. The condition is tested before
// waiting, so a connection that has already closed is returned immediately. The entry is copied
// and stays, and may be asked for again.
std::optional<std::string> TcpSink::WaitForConnection(size_t Index, int TimeoutMs) {
  std::unique_lock lock(mutex_);
  if (!cv_.wait_for(lock, std::chrono::milliseconds(TimeoutMs), [&] { return done_.size() > Index; }))
    return std::nullopt;
  return done_[Index];
}

}  // namespace varlen::testsupport
