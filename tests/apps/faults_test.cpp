// varlen run into faults: a full disk, bad data far into the input, a
// damaged database, signals, a second run to the same output, planted
// links, hostile input under a memory limit. Every case checks the exit
// status, the message, that the previous report is still byte for byte
// what it was, and that nothing of the failed run is left in the folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A CSV of n records after its header.
std::string Csv(int n) {
  std::string s = "a,b\n";
  for (int i = 1; i <= n; ++i) s += std::to_string(i) + ",value " + std::to_string(i) + "\n";
  return s;
}

struct Limits {
  std::optional<rlim_t> fileSize{};  // bytes
  std::optional<rlim_t> memory{};    // address space, bytes
  std::optional<rlim_t> stack{};     // bytes, the size of a new thread's stack too
};

struct Result {
  int status = -1;  // exit status, or 128 + signal
  std::string err;
};

class RunFaultsTest : public ::testing::Test {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/varlen-faults-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    Write("r.txt", "^^R\r\n@00\r\nHEAD\r\n@03\r\n<\xC2\xBF" "A>???? <\xC2\xBF" "B>??????????\r\n@15\r\nEND\r\n");
    Write("r.htm", "^^R\r\n@00\r\n<p>HEAD</p>\r\n@03\r\n<\xC2\xBF" "A>???? <\xC2\xBF" "B>??????????<br>\r\n@15\r\nEND\r\n");
    // The previous report: a good run's.
    Write("previous.csv", Csv(3));
    ASSERT_EQ(Varlen({"run", "r.txt", "--data", "previous.csv"}).status, 0);
    previous_ = ReadFile(Path("PRX.txt"));
    ASSERT_NE(previous_.find("value 3"), std::string::npos);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Path(name);
  }
  std::set<std::string> Folder() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }

  // Starts varlen in the test's folder; standard input is a pipe whose
  // writing end *input gets (or /dev/null when input is null).
  pid_t Start(const std::vector<std::string>& args, int* input = nullptr, Limits limits = {},
              const std::string& errName = ".stderr") {
    int fds[2] = {-1, -1};
    if (input && ::pipe(fds) != 0) return -1;
    const std::string err = Path(errName);
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir((work_.empty() ? dir_ : work_).c_str()) != 0) ::_exit(126);
      if (input) {
        ::dup2(fds[0], 0);
        ::close(fds[0]);
        ::close(fds[1]);
      } else if (!std::freopen("/dev/null", "rb", stdin)) {
        ::_exit(126);
      }
      if (!std::freopen("/dev/null", "wb", stdout) || !std::freopen(err.c_str(), "wb", stderr)) ::_exit(126);
      if (limits.fileSize) {
        const rlimit l{*limits.fileSize, *limits.fileSize};
        ::setrlimit(RLIMIT_FSIZE, &l);
      }
      if (limits.memory) {
        const rlimit l{*limits.memory, *limits.memory};
        ::setrlimit(RLIMIT_AS, &l);
      }
      if (limits.stack) {
        const rlimit l{*limits.stack, *limits.stack};
        ::setrlimit(RLIMIT_STACK, &l);
      }
      std::vector<char*> argv{const_cast<char*>(VARLEN_CLI)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(VARLEN_CLI, argv.data());
      ::_exit(127);
    }
    if (input) {
      ::close(fds[0]);
      *input = fds[1];
    }
    return pid;
  }
  Result Wait(pid_t pid, const std::string& errName = ".stderr") {
    int status = 0;
    ::waitpid(pid, &status, 0);
    Result r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.err = ReadFile(Path(errName));
    fs::remove(Path(errName));
    return r;
  }
  Result Varlen(const std::vector<std::string>& args, Limits limits = {}) { return Wait(Start(args, nullptr, limits)); }

  // Waits until a temporary file of the run holds something, or its lock
  // is there (a lock file that becomes the report is empty until it is
  // written): the run is in the middle of writing.
  bool WaitForTemporary(const std::string& prefix) {
    for (int i = 0; i < 1000; ++i) {
      for (const auto& e : fs::directory_iterator(work_.empty() ? dir_ : work_)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && e.is_regular_file() &&
            (fs::file_size(e.path()) > 0 || name.ends_with(".varlen-lock")))
          return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  static void WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  // A database of rows records whose page `damaged` is overwritten.
  std::string DamagedDatabase(const std::string& name, int rows, int damaged) {
    const std::string file = Path(name);
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "PRAGMA page_size=4096; CREATE TABLE t(a INTEGER, b TEXT); BEGIN", nullptr, nullptr, nullptr);
    for (int i = 1; i <= rows; ++i) {
      const std::string sql =
          "INSERT INTO t VALUES(" + std::to_string(i) + ", 'value " + std::to_string(i) + " " + std::string(80, 'x') + "')";
      sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(damaged - 1) * 4096);
    const std::string garbage(4096, '\xA5');
    f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    return file;
  }

  std::string dir_;
  std::string work_;  // where the command runs, when not dir_
  std::string previous_;
};

struct FaultCase {
  const char* name;
  std::function<void(RunFaultsTest&)> prepare;
  std::vector<std::string> args;  // after "run r.txt"
  Limits limits;
  std::vector<std::string> message;  // parts of standard error, %D the folder
};

std::string Expand(std::string s, const std::string& dir) {
  for (size_t at; (at = s.find("%D")) != std::string::npos;) s.replace(at, 2, dir);
  return s;
}

TEST_F(RunFaultsTest, FaultTable) {
  const rlim_t kMiB = 1u << 20;
  const std::vector<FaultCase> cases = {
      {"disk full (file-size limit)", [](RunFaultsTest& t) { t.Write("many.csv", Csv(3000)); },
       {"--data", "many.csv", "--page-size", "20"}, {16384, {}},
       {"varlen: Printer error. ABORT %D/PRX.txt: File too large"}},
      // Found by the writer thread while the run has gone on.
      {"disk full after the first blocks (file-size limit)", [](RunFaultsTest& t) { t.Write("many.csv", Csv(200000)); },
       {"--data", "many.csv", "--page-size", "20"}, {3 * kMiB / 2, {}},
       {"varlen: Printer error. ABORT %D/PRX.txt: File too large"}},
      {"bad CSV row after row 100", [](RunFaultsTest& t) { t.Write("bad.csv", Csv(150) + "151,x,extra\n" + Csv(5).substr(4)); },
       {"--data", "bad.csv", "--page-size", "20"}, {},
       {"varlen: %D/bad.csv:152:1: record has 3 fields, the header has 2"}},
      {"corrupt SQLite page", [](RunFaultsTest& t) { t.DamagedDatabase("damaged.db", 3000, 30); },
       {"--data", "damaged.db", "--page-size", "20"}, {},
       {"varlen: %D/damaged.db: row ", ": database disk image is malformed"}},
      {"empty CSV", [](RunFaultsTest& t) { t.Write("empty.csv", ""); }, {"--data", "empty.csv"}, {},
       {"varlen: %D/empty.csv: no header row"}},
      {"a 100 MB line of commas under 256 MB", [](RunFaultsTest& t) { t.Write("commas.csv", "a,b\n" + std::string(100 * kMiB, ',')); },
       {"--data", "commas.csv"}, {{}, 256 * kMiB},
       {"varlen: %D/commas.csv:2:4097: record has more than 4096 fields"}},
      {"a 100 MB field under 256 MB", [](RunFaultsTest& t) { t.Write("long.csv", "a,b\n" + std::string(100 * kMiB, 'x')); },
       {"--data", "long.csv"}, {{}, 256 * kMiB},
       {"varlen: %D/long.csv:2:1: record is longer than 16 MiB"}},
      {"/dev/zero under 256 MB", [](RunFaultsTest&) {}, {"--data", "/dev/zero"}, {{}, 256 * kMiB},
       {"varlen: /dev/zero:1:1: record is longer than 16 MiB"}},
      {"a link planted at the lock name",
       [](RunFaultsTest& t) { fs::create_symlink(t.Path("previous.csv"), t.Path(".PRX.txt.varlen-lock")); },
       {"--data", "previous.csv"}, {},
       {"File Open Error %D/PRX.txt: its lock file %D/.PRX.txt.varlen-lock is a symbolic link"}},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare(*this);
    const std::set<std::string> before = Folder();
    std::vector<std::string> args{"run", "r.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Varlen(args, c.limits);
    EXPECT_EQ(r.status, 1) << r.err;
    for (const std::string& part : c.message) EXPECT_NE(r.err.find(Expand(part, dir_)), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(Path("PRX.txt")), previous_);
    EXPECT_EQ(Folder(), before);
    EXPECT_EQ(ReadFile(Path("previous.csv")), Csv(3));  // the link's target too
  }
}

// A page footer whose lines fill a page by themselves: every run ends
// with every record once, alone and in a burst, and leaves nothing behind.
TEST_F(RunFaultsTest, FooterThatFillsAPageEndsTheRun) {
  auto templ = [](int footer) {
    std::string t = "^^R\r\n@01\r\nPAGE HEAD\r\n@03\r\n<\xC2\xBF" "a>????\r\n@14\r\n";
    for (int i = 0; i < footer; ++i) t += "foot\r\n";
    return t;
  };
  Write("f9.txt", templ(9));
  Write("f63.txt", templ(63));
  std::string data = "a,k\n";
  for (int i = 1; i <= 70; ++i) data += std::to_string(i) + (i <= 35 ? ",one\n" : ",two\n");
  Write("70.csv", data);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> outputs;
    int pages;  // of each output
  };
  const std::vector<Case> cases = {
      // Page 1: the header and nine records; then one record a page.
      {{"f9.txt", "--page-size", "10", "--out", "a"}, {"a.txt"}, 62},
      {{"f63.txt", "--page-size", "64", "--out", "b"}, {"b.txt"}, 8},  // the old default
      {{"f9.txt", "--page-size", "10", "--first-page-size", "30", "--out", "c"}, {"c.txt"}, 42},
      {{"f9.txt", "--page-size", "10", "--split-by", "k", "--out", "{k}", "--jobs", "2"}, {"one.txt", "two.txt"}, 27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[2]);
    const std::set<std::string> expected = Folder();
    std::vector<std::string> args{"run"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--data", "70.csv"});
    const Result r = Varlen(args);
    EXPECT_EQ(r.status, 0) << r.err;
    int records = 0;
    for (const std::string& name : c.outputs) {
      const std::string out = ReadFile(Path(name));
      size_t pages = 0;
      for (size_t at = 0; (at = out.find("PAGE HEAD", at)) != std::string::npos; ++at) ++pages;
      EXPECT_EQ(pages, static_cast<size_t>(c.pages)) << name;
      for (size_t at = 0; (at = out.find("\r\n", at)) != std::string::npos; at += 2)
        if (at >= 4 && out[at - 1] >= '0' && out[at - 1] <= '9') ++records;
      fs::remove(Path(name));
    }
    EXPECT_EQ(records, 70);
    EXPECT_EQ(Folder(), expected);
  }
  // The sheet's own page size cannot hold such a footer: refused, not run.
  const Result fit = Varlen({"run", "f63.txt", "--data", "70.csv", "--out", "b"});
  EXPECT_EQ(fit.status, 2);
  EXPECT_NE(fit.err.find("fewer than the template's page header, footer and sum levels need"), std::string::npos)
      << fit.err;
}

// Input without end: every reader stops at the CSV reader's bound and
// says where, at once (the memory limit only keeps a fault from hurting
// the machine).
TEST_F(RunFaultsTest, EndlessInputFailsAtOnceNamingTheLine) {
  const rlim_t kGiB = 1u << 30;
  const std::string endless = "/dev/zero:1:1: line is longer than 16 MiB";
  const std::vector<std::pair<std::vector<std::string>, std::string>> commands = {
      {{"run", "/dev/zero"}, endless},
      {{"fields", "/dev/zero"}, endless},
      {{"convert", "/dev/zero", "z.htm"}, "/dev/zero is no RTF template"},  // refused before it is read
      {{"print-txt", "/dev/zero", "--port", "lp.out"}, endless},
  };
  for (const auto& [args, message] : commands) {
    SCOPED_TRACE(args[0]);
    const Result r = Varlen(args, {{}, kGiB});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("z.htm")));
    fs::remove(Path("lp.out"));
  }
}

// CSV through a pipe other than standard input: its first bytes are the
// data's, read once, by the data set.
TEST_F(RunFaultsTest, DataFromANamedPipeKeepsItsHeader) {
  for (const char* csv : {"a,b\n1,first\n2,second\n", "a;b\n1;first\n"}) {
    SCOPED_TRACE(csv);
    const std::string fifo = Path("data.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << csv; });
    const Result r = Varlen({"run", "r.txt", "--data", "data.fifo", "--out", "piped"});
    writer.join();
    fs::remove(fifo);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string out = ReadFile(Path("piped.txt"));
    if (csv[1] == ',') {
      EXPECT_NE(out.find("first"), std::string::npos) << out;
      EXPECT_NE(out.find("second"), std::string::npos) << out;
    } else {
      EXPECT_NE(r.err.find("semicolon-separated? use --delimiter ';'"), std::string::npos) << r.err;
    }
  }
}

// The run's own temporaries in $TMPDIR: gone when standard output closes
// early (the report made in a file for the second parse) and when a signal
// ends a run into a PDF (its folder).
TEST_F(RunFaultsTest, NoTemporaryLeftInTmpdir) {
  const std::string tmp = Path("tmp");
  fs::create_directory(tmp);
  ::setenv("TMPDIR", tmp.c_str(), 1);
  struct Unset {
    ~Unset() { ::unsetenv("TMPDIR"); }
  } unset;
  Write("many.csv", Csv(20000));
  {
    SCOPED_TRACE("closed pipe");
    Write("closed.sh", "cd '" + dir_ + "' && '" + VARLEN_CLI +
                           "' run r.txt --data many.csv --option prDoubleParse --stdout 2>/dev/null | head -c 100 "
                           ">/dev/null; echo ${PIPESTATUS[0]} >status\n");
    ASSERT_EQ(std::system(("bash '" + Path("closed.sh") + "'").c_str()), 0);
    EXPECT_EQ(ReadFile(Path("status")), "1\n");
    fs::remove(Path("status"));
    EXPECT_TRUE(fs::is_empty(tmp));
  }
#ifdef VARLEN_HAVE_VIEWERS  // which print PDF files
  {
    SCOPED_TRACE("SIGTERM into a PDF");
    int input = -1;
    const pid_t pid = Start({"run", "r.txt", "--data", "-", "--out", "x.pdf"}, &input);
    WriteAll(input, Csv(50));
    bool started = false;
    for (int i = 0; i < 1000 && !started; ++i) {
      started = !fs::is_empty(tmp);
      if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(started);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // its report is being written in there
    ::kill(pid, SIGTERM);
    const Result r = Wait(pid);
    ::close(input);
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_FALSE(fs::exists(Path("x.pdf")));
  }
#endif
#ifdef VARLEN_HAVE_MAIL
  {
    SCOPED_TRACE("SIGTERM while mailing");
    // A server that takes the connection and never speaks.
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 4), 0);
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url = "smtp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    const pid_t pid = Start({"mail", "PRX.txt", "--server", url, "--from", "a@example.org", "--to", "b@example.org",
                             "--no-starttls"});
    bool started = false;
    for (int i = 0; i < 1000 && !started; ++i) {
      started = !fs::is_empty(tmp);
      if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(started);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // connecting
    ::kill(pid, SIGTERM);
    EXPECT_EQ(Wait(pid).status, 128 + SIGTERM);
    ::close(server);
    EXPECT_TRUE(fs::is_empty(tmp));
  }
#endif
}

// A value that holds a second-parse marker, from the data or from --set,
// as text or raw, is written as it is: only the template's &RECORDS is
// filled.
TEST_F(RunFaultsTest, DataNeverBecomesASecondParseField) {
  Write("p.txt", "^^R\r\n@03\r\n[<\xC2\xBF" "a>????????????????????] [<\xC2\xBF" "s>????????????????????]\r\n"
                 "@15\r\nN=<\xC2\xBF&RECORDS>???\r\n");
  Write("p.htm", "^^R\r\n@03\r\n[<\xC2\xBF" "a>????????????????????] [<\xC2\xBF" "s>????????????????????]\r\n"
                 "@15\r\nN=<\xC2\xBF&RECORDS>???\r\n");
  const std::string value = "X<\xC2\xBF&RECORDS>??????Y";
  Write("marked.csv", "a\n" + value + "\n");
  struct Case {
    const char* templ;
    std::vector<std::string> extra;
    std::string shown;  // the value in the report
  };
  const std::vector<Case> cases = {
      {"p.txt", {}, value},
      {"p.htm", {}, "X&lt;\xC2\xBF&amp;RECORDS&gt;??????Y"},
      {"p.htm", {"--raw-values"}, value},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.templ) + (c.extra.empty() ? "" : " raw"));
    std::vector<std::string> args{"run", c.templ, "--data", "marked.csv", "--set", "s=" + value,
                                  "--option", "prDoubleParse", "--out", "marked"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Result r = Varlen(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string out = ReadFile(Path(std::string("marked") + (c.templ[2] == 't' ? ".txt" : ".htm")));
    EXPECT_NE(out.find("[" + c.shown), std::string::npos) << out;
    EXPECT_NE(out.find("] [" + c.shown), std::string::npos) << out;
    EXPECT_NE(out.find("N=1  \r\n"), std::string::npos) << out;
  }
}

// What varlen echoes from outside (a lock file's process id, burst keys,
// mail addresses) reaches the terminal with its control characters escaped.
TEST_F(RunFaultsTest, EchoedValuesShowControlCharactersEscaped) {
  {
    SCOPED_TRACE("lock file");
    const std::string lock = Write(".PRX.txt.varlen-lock", "\x1b[2J\x07");
    const int fd = ::open(lock.c_str(), O_RDWR);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const Result r = Varlen({"run", "r.txt", "--data", "previous.csv"});
    ::close(fd);
    fs::remove(lock);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("(process \\e[2J\\x07)"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  }
#ifdef VARLEN_HAVE_MAIL
  {
    SCOPED_TRACE("burst key and mail address");
    Write("esc.csv", "k,a,m\nq\x1b[2Jx,1,x\x1b]0;t\x07@example.org\n");
    Write("mail.ini", "[Profile p]\nServer=smtp://127.0.0.1:1\nFrom=a@example.org\nStartTLS=no\n");
    ::setenv("VARLEN_MAIL_PROFILES", Path("mail.ini").c_str(), 1);
    const Result r = Varlen({"run", "r.txt", "--data", "esc.csv", "--split-by", "k", "--out", "{k}", "--mail-to", "m",
                             "--mail-profile", "p"});
    ::unsetenv("VARLEN_MAIL_PROFILES");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("key \"q\\e[2Jx\": mail to x\\e]0;t\\x07@example.org"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x07'), std::string::npos) << r.err;
  }
#endif
}

// A device or a pipe named by --out is written as it is named, with no
// extension put on.
TEST_F(RunFaultsTest, OutputToADeviceOrAPipeKeepsItsName) {
  const bool nullTxtBefore = fs::exists("/dev/null.txt");
  const Result r = Varlen({"run", "r.txt", "--data", "previous.csv", "--out", "/dev/null"});
  EXPECT_EQ(r.status, 0) << r.err;
  if (!nullTxtBefore && fs::exists("/dev/null.txt")) {
    ADD_FAILURE() << "/dev/null.txt was created";
    fs::remove("/dev/null.txt");
  }
  const std::string fifo = Path("out.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] { got = ReadFile(fifo); });
  const Result p = Varlen({"run", "r.txt", "--data", "previous.csv", "--out", "out.fifo"});
  if (p.status != 0) std::ofstream(fifo).close();  // the reader ends
  reader.join();
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(got, previous_);
  EXPECT_FALSE(fs::exists(Path("out.fifo.txt")));
}

// A full disk in a burst names the report that could not be written.
TEST_F(RunFaultsTest, FullDiskInABurstNamesTheFile) {
  std::string csv = "k,a,b\n";
  for (int i = 0; i < 4000; ++i) csv += (i < 2000 ? "one," : "two,") + std::to_string(i) + "," + std::string(60, 'x') + "\n";
  Write("keys.csv", csv);
  const Result r = Varlen({"run", "r.txt", "--data", "keys.csv", "--split-by", "k", "--out", "burst/{k}"}, {16384, {}});
  EXPECT_EQ(r.status, 1);
  for (const char* key : {"one", "two"})
    EXPECT_NE(r.err.find("ABORT " + dir_ + "/burst/" + key + ".txt: File too large"), std::string::npos) << r.err;
}

// A system that cannot start a thread (here: a stack size no address
// space holds) is told what could not be started, for a run and a burst.
TEST_F(RunFaultsTest, AThreadThatCannotStartIsNamed) {
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--split-by", "a", "--out", "{a}", "--jobs", "4"}}) {
    SCOPED_TRACE(extra.size());
    std::vector<std::string> args{"run", "r.txt", "--data", "previous.csv"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Result r = Varlen(args, {{}, rlim_t{4} << 30, rlim_t{8} << 30});
    // A small plain run needs no thread of its own (no spooler is asked,
    // the data is read in step): then it simply succeeds.
    if (extra.empty() && r.status == 0) continue;
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("varlen: cannot start "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("thread"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(Path("PRX.txt")), previous_);
  }
}

// A real full disk: a small tmpfs, where the system allows mounting one;
// full within the first block, and full behind the run after blocks were
// written.
TEST_F(RunFaultsTest, FullFileSystem) {
  struct Case {
    const char* size;
    int records;
  };
  for (const Case c : {Case{"64k", 5000}, Case{"2m", 250000}}) {
    SCOPED_TRACE(c.size);
    const std::string disk = Path("disk");
    fs::create_directory(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, (std::string("size=") + c.size).c_str()) != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct Unmount {
      std::string path;
      ~Unmount() {
        ::umount2(path.c_str(), MNT_DETACH);
        fs::remove(path);
      }
    } unmount{disk};
    fs::copy_file(Path("PRX.txt"), disk + "/PRX.txt");
    Write("many.csv", Csv(c.records));
    const Result r = Varlen({"run", "r.txt", "--data", "many.csv", "--page-size", "20", "--out", "disk/PRX"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Printer error. ABORT " + disk + "/PRX.txt: No space left on device"), std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFile(disk + "/PRX.txt"), previous_);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(disk)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"PRX.txt"});
  }
}

// With prMsgToHtml the message page replaces the report (whole), and the
// command line still says on standard error what failed.
TEST_F(RunFaultsTest, MessagePageReplacesTheReportAndTheMessageIsOnStandardError) {
  Write("bad.csv", Csv(150) + "151\n");
  ASSERT_EQ(Varlen({"run", "r.htm", "--data", "previous.csv"}).status, 0);
  const std::set<std::string> before = Folder();
  const Result r = Varlen({"run", "r.htm", "--data", "bad.csv", "--option", "msgtohtml", "--page-size", "20"});
  EXPECT_EQ(r.status, 1);
  const std::string message = dir_ + "/bad.csv:152:1: record has 1 fields, the header has 2";
  EXPECT_NE(r.err.find("Error: " + message), std::string::npos) << r.err;
  const std::string page = ReadFile(Path("PRX.htm"));
  EXPECT_EQ(page.rfind("<center><h1><font color=\"red\">Stop</font></h1></center>\r\n", 0), 0u) << page;
  EXPECT_NE(page.find(message), std::string::npos) << page;
  EXPECT_EQ(page.find("HEAD"), std::string::npos) << "no part of the failed report: " << page;
  EXPECT_EQ(Folder(), before);
}

// The same for a write that fails behind the run, after blocks were written.
TEST_F(RunFaultsTest, MessagePageReplacesAReportWhoseWriteFailedBehindTheRun) {
  Write("many.csv", Csv(200000));
  ASSERT_EQ(Varlen({"run", "r.htm", "--data", "previous.csv"}).status, 0);
  const std::set<std::string> before = Folder();
  const Result r = Varlen({"run", "r.htm", "--data", "many.csv", "--option", "msgtohtml", "--page-size", "20"},
                          {3u << 19, {}});
  EXPECT_EQ(r.status, 1);
  const std::string message = "Printer error. ABORT " + dir_ + "/PRX.htm: File too large";
  EXPECT_NE(r.err.find("Confirmation: " + message), std::string::npos) << r.err;
  const std::string page = ReadFile(Path("PRX.htm"));
  EXPECT_LT(page.size(), 1000u);
  EXPECT_NE(page.find(message), std::string::npos) << page;
  EXPECT_EQ(page.find("HEAD"), std::string::npos) << "no part of the failed report: " << page;
  EXPECT_EQ(Folder(), before);
}

// SIGTERM, SIGINT and SIGHUP in the middle of writing: the process ends by
// the signal, its temporary files and its lock go with it.
TEST_F(RunFaultsTest, SignalMidRunLeavesThePreviousReportAndNoTemporaryFile) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    const std::set<std::string> before = Folder();
    int input = -1;
    const pid_t pid = Start({"run", "r.txt", "--data", "-", "--page-size", "20"}, &input);
    WriteAll(input, Csv(200));  // pages are written; the input stays open
    ASSERT_TRUE(WaitForTemporary(".PRX.txt.varlen-"));
    ::kill(pid, sig);
    const Result r = Wait(pid);
    ::close(input);
    EXPECT_EQ(r.status, 128 + sig) << r.err;
    EXPECT_EQ(ReadFile(Path("PRX.txt")), previous_);
    EXPECT_EQ(Folder(), before);
  }
}

// SIGKILL leaves the temporary file; the next run to that output removes it.
TEST_F(RunFaultsTest, NextRunRemovesWhatAKilledRunLeft) {
  const std::set<std::string> before = Folder();
  int input = -1;
  const pid_t pid = Start({"run", "r.txt", "--data", "-", "--page-size", "20"}, &input);
  WriteAll(input, Csv(200));
  ASSERT_TRUE(WaitForTemporary(".PRX.txt.varlen-"));
  ::kill(pid, SIGKILL);
  EXPECT_EQ(Wait(pid).status, 128 + SIGKILL);
  ::close(input);
  EXPECT_EQ(ReadFile(Path("PRX.txt")), previous_);
  EXPECT_GT(Folder().size(), before.size());  // its temporary file and lock
  const Result r = Varlen({"run", "r.txt", "--data", "previous.csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(Path("PRX.txt")), previous_);
  EXPECT_EQ(Folder(), before);
}

// A second run to an output that a run is writing fails at once with a
// message naming the file and the first run's process; the first run's
// report is whole.
TEST_F(RunFaultsTest, SecondRunToTheSameOutputFailsClearly) {
  Write("many.csv", Csv(500));
  ASSERT_EQ(Varlen({"run", "r.txt", "--data", "many.csv", "--page-size", "20", "--out", "alone"}).status, 0);
  const std::string alone = ReadFile(Path("alone.txt"));
  int input = -1;
  const pid_t first = Start({"run", "r.txt", "--data", "-", "--page-size", "20"}, &input);
  const std::string data = Csv(500);
  WriteAll(input, data.substr(0, data.size() / 2));
  ASSERT_TRUE(WaitForTemporary(".PRX.txt.varlen-"));
  const Result second = Varlen({"run", "r.txt", "--data", "previous.csv"});
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find(dir_ + "/PRX.txt is being written by another run (process " + std::to_string(first) + ")"),
            std::string::npos)
      << second.err;
  EXPECT_EQ(ReadFile(Path("PRX.txt")), previous_);
  WriteAll(input, data.substr(data.size() / 2));
  ::close(input);
  const Result r = Wait(first);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(Path("PRX.txt")), alone);
}

// Links planted at the output's name and at the name the second parse once
// used are replaced or passed by, never written through.
TEST_F(RunFaultsTest, PlantedLinksAreNeverFollowed) {
  const std::string victim = Write("victim", "precious\n");
  fs::remove(Path("PRX.txt"));
  fs::create_symlink(victim, Path("PRX.txt"));
  fs::create_symlink(victim, Path("PRX.txt.2nd~"));
  const Result r = Varlen({"run", "r.txt", "--data", "previous.csv", "--option", "doubleparse"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(victim), "precious\n");
  EXPECT_FALSE(fs::is_symlink(Path("PRX.txt")));
  EXPECT_EQ(ReadFile(Path("PRX.txt")), previous_);
}

}  // namespace

namespace {

// The new report takes the old one's place with the old one's permissions.
TEST_F(RunFaultsTest, NewReportKeepsThePermissionsOfTheOldOne) {
  fs::permissions(Path("PRX.txt"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  Write("more.csv", Csv(10));
  const Result r = Varlen({"run", "r.txt", "--data", "more.csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadFile(Path("PRX.txt")).find("value 10"), std::string::npos);
  EXPECT_EQ(fs::status(Path("PRX.txt")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace

namespace {

// --- Every write path of the command through the same faults.

// A write path: the command that writes Target in a folder of its own. In
// its arguments %D is that folder, %O where the output goes ("" or "disk/"
// for the full disk), %I its input: a file, or standard input where the
// fault needs it in the middle of writing.
struct WritePath {
  const char* name;
  std::string target;  // under %O
  std::vector<std::string> command;
  std::string input;       // %I when it succeeds
  std::string stdinInput;  // %I reading standard input; "" when the path cannot stream
  std::string badInput;    // %I with a late bad row; "" when it reads no data
  std::string stream;      // what standard input gets before the fault
  std::string waitFor;     // the temporary file that shows it is writing; "" to wait a while
  bool realHolder;         // a second run is refused by a first one (else the test holds the lock)
  std::string whole;       // what the first one's file holds at its end
  size_t slack;            // bytes left free on the full disk
  std::vector<std::string> sideOutputs;  // files it writes besides the target, before it
  bool makesOthers = false;              // the burst: reports of other names
};

// name -> bytes of every file in a folder (a link: "-> target").
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (e.is_symlink()) files[name] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file()) files[name] = ReadFile(e.path().string());
    else files[name] = "(folder)";
  }
  return files;
}

// The names whose bytes differ, or that only one side has.
std::string Differences(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  std::string names;
  for (const auto& [name, bytes] : a)
    if (!b.count(name) || b.at(name) != bytes) names += " " + name;
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) names += " +" + name;
  return names;
}

std::string Fill(std::string s, const std::string& dir, const std::string& out, const std::string& input) {
  for (const auto& [from, to] : {std::pair<const char*, const std::string&>{"%D", dir}, {"%O", out}, {"%I", input}})
    for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, 2, to);
  return s;
}

// Fills the file system of dir but for slack bytes.
void FillDisk(const std::string& dir, size_t slack) {
  const std::string filler = dir + "/filler";
  {
    std::ofstream f(filler, std::ios::binary);
    const std::string block(65536, 'f');
    while (f.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  fs::resize_file(filler, fs::file_size(filler) / 4096 * 4096 - slack);
}

class WriteFaultsTest : public RunFaultsTest {
 public:
  std::vector<WritePath> Paths() const {
    std::vector<WritePath> paths;
    std::string big = "a,b\n";  // key 151 is large enough to be caught while it is written
    for (int i = 1; i <= 150; ++i) big += std::to_string(i) + ",v\n";
    for (int i = 0; i < 200000; ++i) big += "151,value of a large report\n";
    big += "152,v\n";
    const std::string bad = "bad.csv";
    paths.push_back({"run --out NAME.html", "r.html", {"run", "r.htm", "--data", "%I", "--out", "%Or.html", "--page-size", "20"},
                     "good.csv", "-", bad, Csv(300), ".r.html.varlen-", true, "value 300 <br>\r\nEND\r\n", 8192, {}});
    paths.push_back({"burst", "151.txt", {"run", "r.txt", "--data", "%I", "--split-by", "a", "--out", "%O{a}"},
                     "good.csv", "-", bad, big, ".151.txt.varlen-", false, "", 0, {}, true});
    paths.push_back({"run --out x.pdf", "x.pdf", {"run", "r.htm", "--data", "%I", "--out", "%Ox.pdf"}, "good.csv", "-",
                     bad, Csv(300), "", false, "", 8192, {}});
    paths.push_back({"run --pdf", "PRX.pdf", {"run", "r.txt", "--data", "%I", "--out", "%OPRX", "--pdf"}, "good.csv", "-",
                     bad, Csv(300), ".PRX.txt.varlen-", false, "", 8192, {"PRX.txt"}});
    paths.push_back({"pdf --out", "x.pdf", {"pdf", "%I", "--out", "%Ox.pdf"}, "report.htm", "", "", "", "", false, "", 8192, {}});
    paths.push_back({"convert", "c.htm", {"convert", "%I", "%Oc.htm"}, "in.rtf", "", "", "", "", false, "", 0, {}});
    paths.push_back({"print-txt --port FILE", "p.prn", {"print-txt", "%I", "--port", "%D/%Op.prn", "--printer", ""},
                     "lines.txt", "/dev/stdin", "", Lines(200000), ".p.prn.varlen-", true,
                     "line 200000 of the report\r\n", 8192, {}});
    return paths;
  }

  static std::string Lines(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + " of the report\r\n";
    return s;
  }

  // A folder with the inputs and a previous file at every name the path
  // writes (under out).
  std::string NewCase(const WritePath& p, const std::string& out) {
    const std::string dir = Path("case-" + std::to_string(++cases_));
    fs::create_directories(dir + "/" + out);
    auto put = [&](const std::string& name, const std::string& bytes) { std::ofstream(dir + "/" + name, std::ios::binary) << bytes; };
    put("r.txt", ReadFile(Path("r.txt")));
    put("r.htm", ReadFile(Path("r.htm")));
    put("good.csv", Csv(200));
    put("bad.csv", Csv(150) + "151,x,extra\n" + Csv(5).substr(4));
    std::string html = "<html><body>\r\n";
    for (int i = 1; i <= 3000; ++i) html += "<p>line " + std::to_string(i) + " of the report</p>\r\n";
    put("report.htm", html + "</body></html>\r\n");
    fs::copy_file(std::string(VARLEN_SOURCE_DIR) + "/examples/templates/orders.rtf", dir + "/in.rtf");
    put("lines.txt", Lines(3000));
    put("victim", "precious\n");
    put(out + p.target, "the previous " + p.target + "\n");
    for (const std::string& side : p.sideOutputs) put(out + side, "the previous " + side + "\n");
    return dir;
  }

  std::vector<std::string> Args(const WritePath& p, const std::string& dir, const std::string& out,
                                const std::string& input) const {
    std::vector<std::string> args;
    for (const std::string& a : p.command) args.push_back(Fill(a, dir, out, input));
    return args;
  }

  // Takes the lock of target as another writer would: flock and its id.
  struct HeldLock {
    int fd = -1;
    std::string path;
    HeldLock(const std::string& dir, const std::string& target) : path(dir + "/." + target + ".varlen-lock") {
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      ::flock(fd, LOCK_EX);
      const std::string pid = std::to_string(::getpid()) + "\n";
      EXPECT_EQ(::write(fd, pid.data(), pid.size()), static_cast<ssize_t>(pid.size()));
    }
    ~HeldLock() {
      ::unlink(path.c_str());
      ::close(fd);
    }
  };

  int cases_ = 0;
};

enum class Fault { LateBadRow, FullDisk, Term, KillThenRun, Concurrent, LinkAtName, HardLinkAtName, HardLinkAtLock, LinkAtLock };

TEST_F(WriteFaultsTest, EveryWritePathKeepsThePreviousFileAndLeavesNothing) {
#ifdef VARLEN_HAVE_VIEWERS
  const bool pdf = true;
#else
  const bool pdf = false;  // the viewers print PDF files
#endif
  const bool convert = Varlen({"convert", "--help"}).status == 0;
  const bool table = std::getenv("VARLEN_FAULT_TABLE") != nullptr;
  bool mounted = true;
  for (const WritePath& p : Paths()) {
    if ((!pdf && std::string(p.name).find("pdf") != std::string::npos) || (!convert && p.target == "c.htm")) {
      std::printf("%s skipped: not in this varlen\n", p.name);
      continue;
    }
    for (const Fault fault : {Fault::LateBadRow, Fault::FullDisk, Fault::Term, Fault::KillThenRun, Fault::Concurrent,
                              Fault::LinkAtName, Fault::HardLinkAtName, Fault::HardLinkAtLock, Fault::LinkAtLock}) {
      const char* faultName[] = {"late bad row", "full disk", "SIGTERM", "SIGKILL then a run", "two at once",
                                 "symbolic link at the name", "hard link at the name", "hard link at the lock",
                                 "symbolic link at the lock"};
      SCOPED_TRACE(std::string(p.name) + ", " + faultName[static_cast<int>(fault)]);
      const bool streamed = fault == Fault::Term || fault == Fault::KillThenRun || (fault == Fault::Concurrent && p.realHolder);
      if ((fault == Fault::LateBadRow && p.badInput.empty()) || (streamed && p.stdinInput.empty())) continue;
      const std::string out = fault == Fault::FullDisk ? "disk/" : "";
      const std::string dir = NewCase(p, out);
      work_ = dir;
      struct Unmount {
        std::string path;
        ~Unmount() {
          if (!path.empty()) ::umount2(path.c_str(), MNT_DETACH);
        }
      } unmount;
      if (fault == Fault::FullDisk) {
        if (!mounted) continue;
        const std::string disk = dir + "/disk";
        const std::map<std::string, std::string> previous = Snapshot(disk);
        if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0) {
          std::printf("full disk skipped: cannot mount a tmpfs here: %s\n", std::strerror(errno));
          mounted = false;
          continue;
        }
        unmount.path = disk;
        for (const auto& [name, bytes] : previous) std::ofstream(disk + "/" + name, std::ios::binary) << bytes;
        FillDisk(disk, p.slack);
      }
      const std::string watched = dir + "/" + out;
      const std::string target = watched + p.target;
      const std::string lock = watched + "." + p.target + ".varlen-lock";
      if (fault == Fault::LinkAtName || fault == Fault::HardLinkAtName) {
        fs::remove(target);
        if (fault == Fault::LinkAtName) fs::create_symlink(dir + "/victim", target);
        else fs::create_hard_link(dir + "/victim", target);
      }
      if (fault == Fault::HardLinkAtLock) fs::create_hard_link(dir + "/victim", lock);
      if (fault == Fault::LinkAtLock) fs::create_symlink(dir + "/victim", lock);
      const std::map<std::string, std::string> before = Snapshot(watched);

      Result r;
      std::string message;  // a part of standard error, %D the folder
      int expected = 1;
      if (streamed) {
        int input = -1;
        const pid_t pid = Start(Args(p, dir, out, p.stdinInput), &input);
        WriteAll(input, p.stream);
        if (p.waitFor.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        else ASSERT_TRUE(WaitForTemporary(p.waitFor));
        if (fault == Fault::Concurrent) {
          r = Varlen(Args(p, dir, out, p.input));
          message = target + " is being written by another run (process " + std::to_string(pid) + ")";
          EXPECT_TRUE(Snapshot(watched).at(p.target) == before.at(p.target));
          ::close(input);
          const Result first = Wait(pid);
          EXPECT_EQ(first.status, 0) << first.err;
          const std::string made = ReadFile(target);
          EXPECT_TRUE(made.size() >= p.whole.size() && made.compare(made.size() - p.whole.size(), p.whole.size(), p.whole) == 0)
              << "the first run's file is whole";
        } else {
          ::kill(pid, fault == Fault::Term ? SIGTERM : SIGKILL);
          r = Wait(pid);
          ::close(input);
          expected = 128 + (fault == Fault::Term ? SIGTERM : SIGKILL);
        }
      } else if (fault == Fault::Concurrent) {
        const HeldLock held(watched, p.target);
        r = Varlen(Args(p, dir, out, p.input));
        message = target + " is being written by another run (process " + std::to_string(::getpid()) + ")";
      } else {
        r = Varlen(Args(p, dir, out, fault == Fault::LateBadRow ? p.badInput : p.input));
        if (fault == Fault::LateBadRow) message = dir + "/bad.csv:152:1: record has 3 fields, the header has 2";
        if (fault == Fault::FullDisk) message = ": No space left on device";
        if (fault == Fault::LinkAtName || fault == Fault::HardLinkAtName) expected = 0;
        if (fault == Fault::HardLinkAtLock) message = "its lock file " + lock + " has another name (a hard link)";
        if (fault == Fault::LinkAtLock) message = "its lock file " + lock + " is a symbolic link";
      }
      if (table) {
        // The row as measured: status, message, the previous file, what the
        // run left of its own.
        const std::map<std::string, std::string> now = Snapshot(watched);
        std::string left;
        for (const auto& [name, bytes] : now)
          if (name.find(".varlen-") != std::string::npos && !before.count(name)) left += " " + name.substr(0, name.find(".varlen-") + 8) + "*";
        const bool kept = now.count(p.target) && before.count(p.target) && now.at(p.target) == before.at(p.target);
        std::printf("| %s | %s | %d | %s | %s | %s |\n", p.name, faultName[static_cast<int>(fault)], r.status,
                    r.err.substr(0, r.err.find('\n')).c_str(),
                    expected == 0 ? "replaced, link target kept" : kept ? "byte-identical" : "new (the first run's)",
                    left.empty() ? "nothing" : left.c_str());
      }
      EXPECT_EQ(r.status, expected) << r.err;
      if (!message.empty()) {
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
      }
      EXPECT_EQ(ReadFile(dir + "/victim"), "precious\n");  // a link's target is never written
      if (fault == Fault::KillThenRun) {
        // The next run removes what the killed one left.
        if (!p.waitFor.empty()) {
          EXPECT_GT(Snapshot(watched).size(), before.size());  // it left its temporary file and lock
        }
        const Result again = Varlen(Args(p, dir, out, p.input));
        EXPECT_EQ(again.status, 0) << again.err;
        std::set<std::string> names, expectedNames;
        for (const auto& [name, bytes] : Snapshot(watched)) names.insert(name);
        for (const auto& [name, bytes] : before) expectedNames.insert(name);
        if (p.target == "151.txt")  // the burst makes every key of the data
          for (int i = 1; i <= 200; ++i) expectedNames.insert(std::to_string(i) + ".txt");
        EXPECT_EQ(names, expectedNames);
      } else if (expected == 0) {
        // The link is replaced by the new file.
        EXPECT_FALSE(fs::is_symlink(target));
        EXPECT_NE(ReadFile(target), "precious\n");
      } else {
        std::map<std::string, std::string> after = Snapshot(watched), kept = before;
        // Made before the PDF, which is what failed.
        if (fault != Fault::LateBadRow && fault != Fault::Term)
          for (const std::string& side : p.sideOutputs) {
            after.erase(side);
            kept.erase(side);
          }
        // The first one's new file.
        if (streamed && fault == Fault::Concurrent) after[p.target] = kept[p.target];
        // The burst's other keys make their reports.
        auto isReport = [](const std::string& name) {
          return name.size() > 4 && name.ends_with(".txt") && name.find_first_not_of("0123456789") == name.size() - 4;
        };
        if (p.makesOthers)
          for (auto it = after.begin(); it != after.end();)
            it = !kept.count(it->first) && isReport(it->first) ? after.erase(it) : std::next(it);
        EXPECT_EQ(Differences(kept, after), "");
      }
      work_.clear();
    }
  }
}

}  // namespace

namespace {

// A burst report that cannot be made leaves what is at its name, even a
// folder; the other keys are made.
TEST_F(RunFaultsTest, BurstReportThatFailsLeavesWhatIsAtItsName) {
  fs::create_directory(Path("2.txt"));
  Write("keys.csv", Csv(3));
  const Result r = Varlen({"run", "r.txt", "--data", "keys.csv", "--split-by", "a", "--out", "{a}"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("key \"2\": " + Path("2.txt") + ": Is a directory"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_directory(Path("2.txt")));
  EXPECT_NE(ReadFile(Path("1.txt")).find("value 1"), std::string::npos);
  EXPECT_NE(ReadFile(Path("3.txt")).find("value 3"), std::string::npos);
  for (const std::string& name : Folder()) EXPECT_EQ(name.find(".varlen-"), std::string::npos) << name;
}

}  // namespace

namespace {

// Two bursts into one folder at once: every report is whole (the one of
// either burst, the same bytes), a report the other burst was writing is
// refused naming it, and nothing else is left.
TEST_F(RunFaultsTest, TwoBurstsIntoOneFolderLeaveWholeReports) {
  Write("keys.csv", Csv(300));
  ASSERT_EQ(Varlen({"run", "r.txt", "--data", "keys.csv", "--split-by", "a", "--out", "alone/{a}"}).status, 0);
  const pid_t first =
      Start({"run", "r.txt", "--data", "keys.csv", "--split-by", "a", "--out", "both/{a}"}, nullptr, {}, ".first");
  const Result second = Varlen({"run", "r.txt", "--data", "keys.csv", "--split-by", "a", "--out", "both/{a}"});
  const Result one = Wait(first, ".first");
  for (const Result* r : {&one, &second}) {
    EXPECT_TRUE(r->status == 0 ||
                (r->status == 1 && r->err.find("is being written by another run (process ") != std::string::npos))
        << r->status << " " << r->err;
  }
  size_t reports = 0;
  for (const auto& e : fs::directory_iterator(Path("both"))) {
    const std::string name = e.path().filename().string();
    EXPECT_EQ(ReadFile(e.path().string()), ReadFile(Path("alone/" + name))) << name;
    ++reports;
  }
  EXPECT_EQ(reports, 300u);
}

}  // namespace

namespace {

// varlen new --force keeps the old template as OUT.bak: links planted at
// that name and at the name the temporary file once had are replaced or
// passed by, never written through.
TEST_F(RunFaultsTest, NewTemplateAndItsBackupNeverFollowLinks) {
  if (Varlen({"new", "--help"}).status != 0) GTEST_SKIP() << "this varlen is built without the new verb";
  const std::string victim = Write("victim", "precious\n");
  Write("out.htm", "old template\n");
  fs::create_symlink(victim, Path("out.htm.bak"));
  fs::create_symlink(victim, Path("out.htm.writing"));
  const Result r = Varlen({"new", "--data", "previous.csv", "--fields", "a,b", "--out", "out.htm", "--force"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(victim), "precious\n");
  EXPECT_FALSE(fs::is_symlink(Path("out.htm.bak")));
  EXPECT_EQ(ReadFile(Path("out.htm.bak")), "old template\n");
  EXPECT_NE(ReadFile(Path("out.htm")).find("a"), std::string::npos);
}

}  // namespace

// A long report prints whole: the last page is not 9999 unless asked.
TEST_F(RunFaultsTest, PrintTxtPrintsEveryPageOfALongReport) {
  std::string pages;
  for (int p = 1; p <= 10001; ++p) pages += "page " + std::to_string(p) + "\r\n\f\r\n";  // as the run writes pages
  Write("long.txt", pages);
  for (const auto& [options, last] : std::vector<std::pair<std::vector<std::string>, int>>{{{}, 10001}, {{"--to", "3"}, 3}}) {
    std::vector<std::string> args = {"print-txt", "long.txt", "--port", Path("lp.out"), "--printer", ""};
    args.insert(args.end(), options.begin(), options.end());
    const Result r = Varlen(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string out = ReadFile(Path("lp.out"));
    EXPECT_NE(out.find("page " + std::to_string(last) + "\r\n"), std::string::npos) << last;
    EXPECT_EQ(out.find("page " + std::to_string(last + 1) + "\r\n"), std::string::npos) << last;
  }
}
