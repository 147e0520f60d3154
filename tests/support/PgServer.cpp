// The private PostgreSQL server for tests.
#include "PgServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace varlen::testsupport {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The bin folder of the newest server under /usr/lib/postgresql/<version>.
std::string FindServerBin() {
  std::string best;
  int bestVersion = -1;
  std::error_code ec;
  // With the error_code, a missing folder gives an empty loop instead of an exception, and the
  // result stays "".
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    const std::string bin = entry.path().string() + "/bin";
    if (::access((bin + "/postgres").c_str(), X_OK) != 0 || ::access((bin + "/initdb").c_str(), X_OK) != 0 ||
        ::access((bin + "/psql").c_str(), X_OK) != 0)
      continue;
    // Compared as numbers: as text, "9" would rank above "16".
    const int version = std::atoi(entry.path().filename().c_str());
    if (version > bestVersion) bestVersion = version, best = bin;
  }
  return best;
}

// Binds to port 0, reads back the kernel's choice and closes the socket. From then on another
// process may take the port, which is why Start() retries. 0 means failure.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

std::string ReadTail(const std::string& path, size_t most = 2000) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  // A text of 2500 bytes keeps its last 2000. With npos as the limit the condition cannot hold and
  // the whole file comes back, as Sql() needs for results.
  return s.size() > most ? s.substr(s.size() - most) : s;
}

std::string RandomPassword() {
  std::random_device random;
  static const char kLetters[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string p;
  // sizeof counts the terminating zero; the -1 keeps it out of the password.
  for (int i = 0; i < 24; ++i) p += kLetters[random() % (sizeof kLetters - 1)];
  return p;
}

// Starts Argv with standard output and error into LogFile, as Uid/Gid when
// Drop; the child's pid, or -1.
pid_t Spawn(const std::vector<std::string>& Argv, const std::string& LogFile, bool Drop, uid_t Uid, gid_t Gid) {
  // The array is complete before the fork. execv does not search PATH, so Argv[0] has to be a full
  // path. In the child, exit code 126 means the privileges could not be dropped and 127 that the
  // program could not be executed.
  std::vector<char*> args;
  for (const auto& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // Opened before the user changes, so the file itself need not be writable for Uid.
  const int fd = ::open(LogFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd >= 0) {
    ::dup2(fd, 1);
    ::dup2(fd, 2);
  }
  // Keeps the child from reading the terminal or input of the test program.
  const int null = ::open("/dev/null", O_RDONLY);
  if (null >= 0) ::dup2(null, 0);
  // Dropping everything of root's: supplementary groups, then group, then user.
  if (Drop && (::setgroups(0, nullptr) != 0 || ::setgid(Gid) != 0 || ::setuid(Uid) != 0)) ::_exit(126);
  ::execv(args[0], args.data());
  ::_exit(127);
}

int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A process ended by a signal has no exit code and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

PrivatePgServer::~PrivatePgServer() { Stop(); }

// libpq takes a host that begins with a slash as the folder of a Unix socket. Extra is appended as
// it stands, so it has to bring its own leading "&".
std::string PrivatePgServer::Uri(const std::string& Extra) const {
  return "postgresql:///postgres?host=" + dir_ + "&port=" + std::to_string(port_) + "&user=varlen" + Extra;
}

std::string PrivatePgServer::TcpUri() const {
  return "postgresql://varlen@127.0.0.1:" + std::to_string(port_) + "/postgres";
}

std::string PrivatePgServer::Start() {
  if (Running()) return {};
  bin_ = FindServerBin();
  if (bin_.empty())
    return "no PostgreSQL server (postgres, initdb, psql) under /usr/lib/postgresql/*/bin "
           "(Debian package postgresql)";
  // A bind race with another test taking the same free port: try again.
  std::string why;
  // Every attempt gets a new folder, password and port. Only a bind failure is worth repeating;
  // another reason ends the loop at once. Stop() runs after each failure, so a failed Start()
  // leaves no folder behind, and why already holds the log text by then.
  for (int attempt = 0; attempt < 3; ++attempt) {
    why = StartOnce();
    if (why.empty()) return {};
    const bool portTaken = why.find("could not bind") != std::string::npos ||
                           why.find("Address already in use") != std::string::npos;
    Stop();
    if (!portTaken) break;
  }
  return why;
}

// Returns on the first failure without cleaning up; Start() does that through Stop().
std::string PrivatePgServer::StartOnce() {
  char pattern[] = "/tmp/varlen-pg.XXXXXX";  // short: the socket path has a limit
  if (!::mkdtemp(pattern)) return std::string("cannot make a temporary folder: ") + std::strerror(errno);
  dir_ = pattern;
  dropPrivileges_ = ::geteuid() == 0;
  if (dropPrivileges_) {
    const struct passwd* nobody = ::getpwnam("nobody");
    if (!nobody) return "running as root, and there is no user \"nobody\" to run the server as";
    uid_ = nobody->pw_uid;
    gid_ = nobody->pw_gid;
    // mkdtemp makes the folder for its owner alone. Unless it changes hands, initdb and the
    // server, running as nobody, could not enter it.
    if (::chown(dir_.c_str(), uid_, gid_) != 0) return "cannot give " + dir_ + " to nobody: " + std::strerror(errno);
  }
  password_ = RandomPassword();
  const std::string pwFile = dir_ + "/pw", log = dir_ + "/server.log";
  {
    // The temporary stream closes at the end of this statement, so the password is on file before
    // initdb reads it.
    std::ofstream(pwFile) << password_ << "\n";
    ::chmod(pwFile.c_str(), 0600);
    if (dropPrivileges_ && ::chown(pwFile.c_str(), uid_, gid_) != 0) return "cannot give the password file away";
  }
  // "-N" skips flushing to disk, which a cluster that is thrown away does not need. For the same
  // reason the server below runs with fsync and full_page_writes off.
  const pid_t init = Spawn({bin_ + "/initdb", "-D", dir_ + "/data", "-U", "varlen", "--auth-local=trust",
                            "--auth-host=scram-sha-256", "--pwfile=" + pwFile, "-E", "UTF8", "--no-locale", "-N"},
                           dir_ + "/initdb.log", dropPrivileges_, uid_, gid_);
  if (init < 0) return std::string("fork: ") + std::strerror(errno);
  if (const int rc = Wait(init); rc != 0)
    return "initdb failed (exit " + std::to_string(rc) + "): " + ReadTail(dir_ + "/initdb.log");

  // Chosen after the slow initdb, to keep the time short in which another process could take the
  // port.
  port_ = FreePort();
  if (port_ == 0) return "no free port on 127.0.0.1";
  pid_ = Spawn({bin_ + "/postgres", "-D", dir_ + "/data", "-p", std::to_string(port_), "-k", dir_, "-c",
                "listen_addresses=127.0.0.1", "-c", "fsync=off", "-c", "full_page_writes=off", "-c",
                "shared_buffers=16MB", "-c", "max_connections=20"},
               log, dropPrivileges_, uid_, gid_);
  if (pid_ < 0) return std::string("fork: ") + std::strerror(errno);

  const auto deadline = Clock::now() + std::chrono::seconds(30);
  const std::string ready = bin_ + "/pg_isready";
  for (;;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child has been reaped; with the old number kept, Stop() could signal an unrelated
      // process.
      pid_ = -1;
      return "the server did not start: " + ReadTail(log);
    }
    // pg_isready exits with 0 once the server accepts connections, and with another code while it
    // is still starting up. The probe needs no privileges dropped, as the server's socket takes
    // anyone.
    const pid_t probe = Spawn({ready, "-q", "-h", dir_, "-p", std::to_string(port_)}, "/dev/null", false, 0, 0);
    if (probe > 0 && Wait(probe) == 0) return {};
    if (Clock::now() > deadline) return "the server did not answer within 30 s: " + ReadTail(log);
    ::usleep(50 * 1000);
  }
}

// The server has to be gone before its folder is removed. Both parts reset their field, so a
// second call does nothing, and Start() can make a new server afterwards.
void PrivatePgServer::Stop() {
  if (pid_ > 0) {
    StopChild(pid_, SIGINT, std::chrono::seconds(10));  // fast shutdown: ends the sessions, no waiting for them
    pid_ = -1;
  }
  if (!dir_.empty()) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    dir_.clear();
  }
}

// The script goes through a file, so the statements need no quoting and may be of any length. The
// file names are fixed per server: calls on the same server must not overlap.
std::string PrivatePgServer::Sql(const std::string& Sql, std::string* Output) const {
  const std::string script = dir_ + "/script.sql", out = dir_ + "/psql.out", err = dir_ + "/psql.err";
  std::ofstream(script, std::ios::binary | std::ios::trunc) << Sql;
  // Spawn appends to its log, so old errors would show up again; an old result could pass for that
  // of a psql that failed early.
  std::remove(out.c_str());
  std::remove(err.c_str());
  // -X: no ~/.psqlrc; output and errors apart, so that Output is the result.
  std::vector<std::string> argv{bin_ + "/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", dir_,
                                "-p", std::to_string(port_), "-U", "varlen", "-d", "postgres", "-f", script,
                                "-o", out};
  const pid_t pid = Spawn(argv, err, false, 0, 0);
  const int rc = pid > 0 ? Wait(pid) : -1;
  // Filled on failure too, with whatever psql had written. Trailing newlines go, so "1\n" compares
  // equal to "1".
  if (Output) {
    *Output = ReadTail(out, std::string::npos);
    while (!Output->empty() && Output->back() == '\n') Output->pop_back();
  }
  return rc == 0 ? std::string() : "psql failed (exit " + std::to_string(rc) + "): " + ReadTail(err);
}

// Returns without waiting for psql and discards its output. The pid should go to WaitSql, which
// also reaps the process. Several statements in one "-c" run as a single transaction unless they
// contain their own BEGIN or COMMIT.
pid_t PrivatePgServer::StartSql(const std::string& Sql) const {
  return Spawn({bin_ + "/psql", "-X", "-q", "-h", dir_, "-p", std::to_string(port_), "-U", "varlen", "-d",
                "postgres", "-c", Sql},
               "/dev/null", false, 0, 0);
}

int PrivatePgServer::WaitSql(pid_t Pid) { return Wait(Pid); }

std::string PrivatePgServer::Log() const { return ReadTail(dir_ + "/server.log"); }

}  // namespace varlen::testsupport
