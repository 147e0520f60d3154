// The SMTP test server and process helpers.
#include "MailTestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace varlen::mailtest {
namespace {

using Clock = std::chrono::steady_clock;

// Numbers are padded to three digits, so message 1 is "/001" and message 12 is "/012". Callers add
// the ending of the file they want.
std::string MessageBase(const std::string& dir, int n) {
  char name[16];
  std::snprintf(name, sizeof name, "/%03d", n);
  return dir + name;
}

// Returns when read reports the end or an error. On a pipe the end comes after every copy of the
// write end is closed, so callers must close their own copy first.
std::string ReadAll(int fd) {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

}  // namespace

// Gives an empty string for a missing file, so callers cannot tell it from an empty one.
std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// All files go into one folder, made at the first call and removed when the process exits
// normally. A repeated name overwrites the earlier file, and Name may contain subfolders.
std::string WriteTempFile(const std::string& Name, const std::string& Text) {
  struct ProcessDir {
    std::string path;
    ProcessDir() {
      // mkdtemp writes the final name into this buffer, so it has to be an array and not a
      // literal.
      char pattern[] = "/tmp/varlen-mailtest.XXXXXX";
      path = ::mkdtemp(pattern);
    }
    ~ProcessDir() {
      // The error code form keeps a failed removal from throwing out of the destructor.
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const ProcessDir dir;
  const std::string path = dir.path + "/" + Name;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // permissions change.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << Text;
  // Private, as a profile file holding a password must be.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  return path;
}

std::string ProfileText(const std::string& Name, const std::string& Server, const std::string& Extra) {
  return "[Profile " + Name + "]\nServer=" + Server + "\nFrom=Report Robot <robot@example.org>\n" + Extra + "\n";
}

// The program needs its full path, as execv does not search PATH. ExitCode keeps its initial value
// when the program could not be started or was ended by a signal; 127 means that execv failed.
RunResult Execute(const std::vector<std::string>& Argv) {
  RunResult result;
  std::vector<char*> args;
  // These pointers borrow from Argv, which must stay unchanged until the child has called execv.
  for (const auto& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int out[2], err[2];
  // The child's spare pipe ends close at execv, while the copies made by dup2 stay open. Left open
  // elsewhere, a write end would keep ReadAll waiting.
  if (::pipe2(out, O_CLOEXEC) != 0) return result;
  if (::pipe2(err, O_CLOEXEC) != 0) return result;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  // Both pipes are read at once. Read one after the other, a child that fills the error pipe would
  // block while this side still waits for the end of its output.
  std::thread errReader([&] { result.Err = ReadAll(err[0]); });
  result.Out = ReadAll(out[0]);
  errReader.join();
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  return result;
}

SmtpTestServer::SmtpTestServer(ServerOptions Options) : options_(std::move(Options)) {}

// The server is stopped first, so that it writes nothing into the folder while it is being
// removed.
SmtpTestServer::~SmtpTestServer() {
  Stop();
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

// Valid after a successful Start, which learns the port. STARTTLS begins in clear and therefore
// keeps the smtp scheme.
std::string SmtpTestServer::Url() const {
  return std::string(options_.ImplicitTls ? "smtps" : "smtp") + "://127.0.0.1:" + std::to_string(port_);
}

// Returns an empty string on success and otherwise the reason, which a test can show when it
// skips.
std::string SmtpTestServer::Start() {
  const std::string python = "/usr/bin/python3";  // Debian's, which has aiosmtpd
  if (::access(python.c_str(), X_OK) != 0) return "no " + python;
  char pattern[] = "/tmp/varlen-smtp.XXXXXX";
  if (!::mkdtemp(pattern)) return "mkdtemp failed";
  // Set once the folder exists, so the destructor does not try to remove a name that was never
  // created.
  dir_ = pattern;
  std::vector<std::string> argv = {python, VARLEN_SOURCE_DIR "/tests/mail/smtp_server.py", "--out", dir_};
  if (options_.StartTls || options_.ImplicitTls) {
    // A certificate for 127.0.0.1, valid for a day, made for this server.
    RunResult made = Execute({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                          "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                          "-keyout", dir_ + "/key.pem", "-out", CertFile()});
    if (made.ExitCode != 0) return "openssl failed: " + made.Err;
    argv.insert(argv.end(), {"--cert", CertFile(), "--key", dir_ + "/key.pem"});
    // If both options are set, STARTTLS wins.
    argv.push_back(options_.StartTls ? "--starttls" : "--implicit-tls");
  }
  if (!options_.User.empty())
    argv.insert(argv.end(), {"--auth-user", options_.User, "--auth-password", options_.Password});
  if (options_.AuthInClear) argv.push_back("--auth-in-clear");
  for (const std::string& r : options_.Refuse) argv.insert(argv.end(), {"--refuse", r});
  if (options_.StallAfterData) argv.push_back("--stall-after-data");

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return "pipe failed";
  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test killed half-way takes its server along
    ::dup2(out[1], 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string line;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  // The port line may arrive in pieces, so reading goes on until its line end. Polling in steps of
  // 200 ms lets the 20 second limit take effect even when the server stays silent.
  while (line.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buf[128];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    // The server closed its output, most likely because it exited, so waiting longer is useless.
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  if (line.rfind("PORT ", 0) != 0) {
    Stop();
    return "the SMTP server did not start (python3-aiosmtpd missing?)";
  }
  // Skips the five characters of "PORT "; atoi stops at the line end, so "PORT 2525\n" gives 2525.
  port_ = std::atoi(line.c_str() + 5);
  return {};
}

// May be called again or without a running server, as a failed Start and the destructor both do.
// The server gets five seconds to end by itself before it is killed, and it is waited for either
// way so that no zombie remains.
void SmtpTestServer::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Forgets the process, since its number may be given to another one that a second Stop would
  // then signal.
  pid_ = -1;
}

// Messages count from 1. Returns nothing when the time is over; text that is not valid JSON makes
// parse throw.
std::optional<nlohmann::json> SmtpTestServer::WaitMessage(int Number, int TimeoutMs) const {
  const std::string file = MessageBase(dir_, Number) + ".json";
  const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (!std::filesystem::exists(file)) {
    if (Clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return nlohmann::json::parse(ReadFile(file));
}

std::string SmtpTestServer::RawMessage(int Number) const { return ReadFile(MessageBase(dir_, Number) + ".eml"); }

// Counts up to the first missing number, so it relies on messages being numbered without gaps.
int SmtpTestServer::MessageCount() const {
  int n = 0;
  while (std::filesystem::exists(MessageBase(dir_, n + 1) + ".json")) ++n;
  return n;
}

std::string SmtpTestServer::Events() const { return ReadFile(dir_ + "/events.log"); }

}  // namespace varlen::mailtest
