// varlen serve as clients use it: a server started on a free loopback port,
// every route and error status through real HTTP, answers compared with
// `varlen run`, the cache and 304, the worker limit, the time limit, a
// client that goes away, the token, and a drain on SIGTERM.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "varlen/server/ServeConfig.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// What `varlen run ARGS --stdout` writes.
std::string Command(const std::vector<std::string>& args) {
  std::string line = VARLEN_CLI " run";
  for (const auto& a : args) line += " '" + a + "'";
  line += " --quiet --stdout 2>/dev/null";
  std::string out;
  FILE* p = popen(line.c_str(), "r");
  char buf[65536];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

const char* kItems =
    "^^ITEMS\n@00\n<HTML><BODY><H1>Items</H1>\n@01\n<P>Page <\xbfPAGENO>??</P>\n@03\n"
    "<P><\xbfITEM>???????????????????? <\xbfQTY>????</P>\n@14\n<PAGE>\n@15\n<P>Total <\xbfT=sum(#qty)>?????</P></BODY></HTML>\n";

class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("varlen-serve-test-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "templates");
    Write(dir_ / "templates/items.htm", kItems);
    std::string csv = "item,qty,kind\n";
    for (int i = 1; i <= 120; ++i)
      csv += "Item " + std::to_string(i) + " & <b>," + std::to_string(i % 7) + "," + (i % 2 ? "odd" : "even") + "\n";
    Write(dir_ / "items.csv", csv);
    std::string db = "sqlite3 " + (dir_ / "items.db").string() +
                     " \"CREATE TABLE items(item TEXT, qty INTEGER, kind TEXT);"
                     " INSERT INTO items VALUES ('Pen', 2, 'odd'), ('Ink', 5, 'even'), ('Pad', 1, 'odd');\"";
    ASSERT_EQ(std::system(db.c_str()), 0);
    mkfifo((dir_ / "never.csv").c_str(), 0600);  // a run that waits for ever
    Write(dir_ / "reports.ini",
          "[items]\ntitle = Items & <more>\ntemplate = templates/items.htm\ndata = items.csv\npage-size = 10\n"
          "options = prAutoSum\n"
          "[kinds]\ntemplate = templates/items.htm\ndata = items.db\n"
          "query = SELECT item, qty FROM items WHERE kind = $1 AND qty >= $2 ORDER BY item\n"
          "param.1 = kind text max=10 values=odd,even\nparam.2 = least integer default=0\n"
          "[stuck]\ntemplate = templates/items.htm\ndata = never.csv\n");
  }
  void TearDown() override {
    if (pid_ > 0) varlen::testsupport::StopChild(pid_, SIGKILL, 2s);
    fs::remove_all(dir_);
  }

  // Starts the server; its port, or -1 (its message in log_).
  int Start(const std::vector<std::string>& extra = {}, std::vector<std::string> program = {VARLEN_CLI, "serve"}) {
    std::vector<std::string> args = program;
    args.insert(args.end(), {"--config", (dir_ / "reports.ini").string(), "--listen", "127.0.0.1:0"});
    args.insert(args.end(), extra.begin(), extra.end());
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      const std::string log = (dir_ / "server.log").string();
      freopen(log.c_str(), "w", stderr);
      close(out[0]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    const size_t colon = line.rfind(':');
    if (line.find("listening") == std::string::npos) return -1;
    return port_ = std::stoi(line.substr(colon + 1));
  }
  httplib::Client Client() {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(20);
    return c;
  }
  std::string Log() { return Read(dir_ / "server.log"); }

  fs::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

TEST_F(ServeTest, ReportsAreWhatTheCommandWritesInEveryFormat) {
  ASSERT_GT(Start(), 0);
  auto c = Client();
  auto list = c.Get("/reports");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->status, 200);
  EXPECT_EQ(list->get_header_value("Content-Type"), "application/json");
  EXPECT_NE(list->body.find("\"name\": \"kinds\""), std::string::npos);
  EXPECT_NE(list->body.find("\"type\": \"integer\""), std::string::npos) << list->body;
  auto index = c.Get("/reports", {{"Accept", "text/html"}});
  EXPECT_NE(index->body.find("<a href=\"/view/items\">Items &amp; &lt;more&gt;</a>"), std::string::npos);

  auto html = c.Get("/reports/items");
  ASSERT_TRUE(html);
  EXPECT_EQ(html->status, 200);
  EXPECT_EQ(html->get_header_value("Content-Type"), "text/html");
  EXPECT_EQ(html->get_header_value("Content-Disposition"), "inline; filename=\"items.htm\"");
  const std::string expected = Command({(dir_ / "templates/items.htm").string(), "--data",
                                        (dir_ / "items.csv").string(), "--page-size", "10", "--option", "prAutoSum"});
  EXPECT_EQ(html->body, expected);
  EXPECT_NE(html->body.find("Item 7 &amp; &lt;b&gt;"), std::string::npos);

  auto kinds = c.Get("/reports/kinds?kind=odd&least=2");
  ASSERT_EQ(kinds->status, 200) << kinds->body;
  EXPECT_NE(kinds->body.find("Pen"), std::string::npos);
  EXPECT_EQ(kinds->body.find("Pad"), std::string::npos);  // qty 1 < 2
  EXPECT_EQ(kinds->body.find("Ink"), std::string::npos);  // even

#ifdef VARLEN_HAVE_VIEWERS
  auto pdf = c.Get("/reports/items?format=pdf&download=1");
  ASSERT_EQ(pdf->status, 200) << pdf->body;
  EXPECT_EQ(pdf->get_header_value("Content-Type"), "application/pdf");
  EXPECT_EQ(pdf->get_header_value("Content-Disposition"), "attachment; filename=\"items.pdf\"");
  EXPECT_EQ(pdf->body.rfind("%PDF", 0), 0u);
#endif
  auto txt = c.Get("/reports/items?format=txt");
  EXPECT_EQ(txt->status, 400);
  EXPECT_NE(txt->body.find("has no txt template"), std::string::npos);
  // The server wrote nothing beside the templates or the data.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_ / "templates")) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"items.htm"});
  EXPECT_NE(Log().find("GET /reports/items 200 "), std::string::npos) << Log();
}

TEST_F(ServeTest, BadRequestsAreRefusedNamingWhatIsWrong) {
  ASSERT_GT(Start(), 0);
  auto c = Client();
  struct Case {
    std::string path;
    int status;
    std::string message;
  } cases[] = {
      {"/reports/kinds", 400, "parameter kind is missing"},
      {"/reports/kinds?kind=odd%27%20OR%201=1", 400, "parameter kind is not one of odd, even"},
      {"/reports/kinds?kind=odd&least=two", 400, "parameter least is not an integer"},
      {"/reports/kinds?kind=odd&kind=even", 400, "parameter kind is given more than once"},
      {"/reports/kinds?kind=odd&table=items", 400, "unknown parameter table"},
      {"/reports/kinds?kind=odd&format=exe", 400, "unknown format exe"},
      {"/reports/nope", 404, "no report named nope"},
      {"/reports/..%2F..%2Fetc%2Fpasswd", 404, "no such resource"},
      {"/reports/items/../../reports.ini", 404, "no such resource"},
      {"/view/nope", 404, "no report named nope"},
      {"/templates/items.htm", 404, "no such resource"},
  };
  for (const Case& k : cases) {
    auto r = c.Get(k.path);
    ASSERT_TRUE(r) << k.path;
    EXPECT_EQ(r->status, k.status) << k.path;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json") << k.path;
    EXPECT_NE(r->body.find(k.message), std::string::npos) << k.path << ": " << r->body;
  }
  auto post = c.Post("/reports/items", "x", "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 405);
  EXPECT_EQ(post->get_header_value("Allow"), "GET");
}

TEST_F(ServeTest, RepeatedRequestsAreAnsweredFromTheCacheOrWith304UntilTheDataChanges) {
  ASSERT_GT(Start(), 0);
  auto c = Client();
  auto first = c.Get("/reports/kinds?kind=odd");
  const std::string etag = first->get_header_value("ETag");
  ASSERT_FALSE(etag.empty());
  EXPECT_EQ(c.Get("/reports/kinds?kind=odd&least=0")->get_header_value("ETag"), etag);  // the default
  EXPECT_NE(c.Get("/reports/kinds?kind=even")->get_header_value("ETag"), etag);
  auto again = c.Get("/reports/kinds?kind=odd", {{"If-None-Match", etag}});
  EXPECT_EQ(again->status, 304);
  EXPECT_TRUE(again->body.empty());
  // The data changes: a new tag and the new rows.
  std::this_thread::sleep_for(20ms);
  ASSERT_EQ(std::system(("sqlite3 " + (dir_ / "items.db").string() + " \"INSERT INTO items VALUES ('Quill', 3, 'odd')\"").c_str()), 0);
  auto changed = c.Get("/reports/kinds?kind=odd", {{"If-None-Match", etag}});
  EXPECT_EQ(changed->status, 200);
  EXPECT_NE(changed->get_header_value("ETag"), etag);
  EXPECT_NE(changed->body.find("Quill"), std::string::npos);
}

TEST_F(ServeTest, WorkersQueueAndTimeLimitsHold) {
  ASSERT_GT(Start({"--workers", "1", "--queue", "0", "--time-limit", "1.5"}), 0);
  auto stuck = std::async(std::launch::async, [&] { return Client().Get("/reports/stuck"); });
  std::this_thread::sleep_for(300ms);
  auto busy = Client().Get("/reports/items");
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, 503);
  EXPECT_EQ(busy->get_header_value("Retry-After"), "1");
  auto timedOut = stuck.get();
  ASSERT_TRUE(timedOut);
  EXPECT_EQ(timedOut->status, 504);
  EXPECT_NE(timedOut->body.find("longer than"), std::string::npos);
  EXPECT_EQ(Client().Get("/reports/items")->status, 200);  // the worker is free again
}

TEST_F(ServeTest, IdenticalRequestsWaitForOneRunInsteadOfFillingTheQueue) {
  // Runs through a command that waits until the test lets it go.
  const fs::path command = dir_ / "varlen-later";
  Write(command, "#!/bin/sh\nwhile [ ! -e '" + (dir_ / "go").string() + "' ]; do sleep 0.05; done\nexec " VARLEN_CLI
                 " \"$@\"\n");
  fs::permissions(command, fs::perms::owner_all);
  ASSERT_GT(Start({"--workers", "1", "--queue", "0", "--command", command.string()}, {VARLEN_SERVE}), 0);
  std::vector<std::future<httplib::Result>> asks;
  for (int i = 0; i < 3; ++i)
    asks.push_back(std::async(std::launch::async, [&] { return Client().Get("/reports/kinds?kind=odd"); }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(Client().Get("/reports/items")->status, 503);  // the only worker is busy
  Write(dir_ / "go", "");
  std::string first;
  for (auto& a : asks) {
    auto r = a.get();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    if (first.empty()) first = r->body;
    EXPECT_EQ(r->body, first);
  }
  EXPECT_NE(first.find("Pad"), std::string::npos) << first;
}

TEST_F(ServeTest, OutputLimitAndAClientThatGoesAwayStopTheRun) {
  std::string csv = "item,qty,kind\n";
  for (int i = 0; i < 200000; ++i) csv += "A fairly long item name number " + std::to_string(i) + ",1,odd\n";
  Write(dir_ / "items.csv", csv);
  ASSERT_GT(Start({"--max-output", "200000"}), 0);
  auto big = Client().Get("/reports/items");
  // Past the limit the transfer cannot be whole: an error or a cut stream.
  EXPECT_TRUE(!big || big->status == 500 || big->body.size() <= 200000 + 65536);

  varlen::testsupport::StopChild(pid_, SIGTERM, 5s);
  ASSERT_GT(Start(), 0);
  // A client that reads a little of a large report and leaves.
  {
    httplib::Client c("127.0.0.1", port_);
    size_t got = 0;
    c.Get("/reports/items", [&](const char*, size_t n) { return (got += n) < 200000; });
  }
  // The run is stopped: no varlen run of ours is left, and its folder is gone.
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    std::this_thread::sleep_for(50ms);
    gone = std::system(("pgrep -f -P " + std::to_string(pid_) + " 'varlen run' >/dev/null").c_str()) != 0;
  }
  EXPECT_TRUE(gone);
}

TEST_F(ServeTest, TheTokenIsAskedOffLoopbackAndWhenGiven) {
  Write(dir_ / "token", "s3cret-token-for-the-tests\n");
  // Off loopback without a token the server does not start.
  std::vector<std::string> args{VARLEN_CLI, "serve", "--config", (dir_ / "reports.ini").string(), "--listen",
                                "0.0.0.0:0"};
  const std::string line = std::string(VARLEN_CLI) + " serve --config " + (dir_ / "reports.ini").string() +
                           " --listen 0.0.0.0:0 2>&1";
  FILE* p = popen(line.c_str(), "r");
  char buf[512] = {};
  fread(buf, 1, sizeof buf - 1, p);
  EXPECT_NE(pclose(p), 0);
  EXPECT_NE(std::string(buf).find("give --token-file"), std::string::npos) << buf;

  ASSERT_GT(Start({"--token-file", (dir_ / "token").string()}), 0);
  auto c = Client();
  EXPECT_EQ(c.Get("/health")->status, 200);
  auto refused = c.Get("/reports");
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(refused->get_header_value("WWW-Authenticate"), "Bearer");
  EXPECT_EQ(c.Get("/reports", {{"Authorization", "Bearer wrong-token-of-same-len"}})->status, 401);
  EXPECT_EQ(c.Get("/reports", {{"Authorization", "Bearer s3cret-token-for-the-tests"}})->status, 200);
  EXPECT_EQ(c.Get("/reports/items?access_token=s3cret-token-for-the-tests")->status, 200);
  // The access log never holds the token.
  EXPECT_EQ(Log().find("s3cret"), std::string::npos) << Log();
}

TEST_F(ServeTest, SigtermLetsRunningRequestsFinish) {
  std::string csv = "item,qty,kind\n";
  for (int i = 0; i < 300000; ++i) csv += "Item " + std::to_string(i) + ",1,odd\n";
  Write(dir_ / "items.csv", csv);
  ASSERT_GT(Start({"--time-limit", "60"}), 0);
  auto running = std::async(std::launch::async, [&] {
    auto c = Client();
    c.set_read_timeout(60);
    return c.Get("/reports/items");
  });
  std::this_thread::sleep_for(150ms);
  kill(pid_, SIGTERM);
  auto r = running.get();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->body.find("Item 299999"), std::string::npos);
  EXPECT_NE(r->body.find("</BODY></HTML>"), std::string::npos);
  int status = 0;
  ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // A stopped server takes no new request.
  EXPECT_FALSE(Client().Get("/health"));
}

TEST_F(ServeTest, APortInUseIsRefusedAndTheBacklogHoldsManyClients) {
  const int port = Start();
  ASSERT_GT(port, 0);
  // A second server on the same port fails instead of sharing it.
  const std::string second = "timeout 10 " VARLEN_CLI " serve --config '" + (dir_ / "reports.ini").string() +
                             "' --listen 127.0.0.1:" + std::to_string(port) + " 2>'" + (dir_ / "second.log").string() +
                             "' >/dev/null";
  const int status = std::system(second.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_NE(Read(dir_ / "second.log").find("cannot listen on 127.0.0.1:" + std::to_string(port)), std::string::npos)
      << Read(dir_ / "second.log");
  EXPECT_EQ(Client().Get("/health")->status, 200);
  // The listening socket's backlog (ss shows it as Send-Q).
  std::string ss;
  if (FILE* p = popen(("ss -ltnH 'sport = :" + std::to_string(port) + "' 2>/dev/null").c_str(), "r")) {
    char buf[512];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) ss.append(buf, n);
    pclose(p);
  }
  if (ss.empty()) GTEST_SKIP() << "ss (iproute2) is not installed: the backlog is not checked";
  std::istringstream fields(ss);
  std::string state, recvq, sendq;
  fields >> state >> recvq >> sendq;
  EXPECT_EQ(sendq, "1024") << ss;
}

TEST_F(ServeTest, TheViewerPageSpeaksTheLanguageAsked) {
  ASSERT_GT(Start(), 0);
  auto c = Client();
  auto en = c.Get("/view/items");
  ASSERT_EQ(en->status, 200);
  EXPECT_NE(en->body.find("\"next\":\"Next page\""), std::string::npos);
  EXPECT_NE(en->body.find("<title>Items &amp; &lt;more&gt;</title>"), std::string::npos);
  auto de = c.Get("/view/items", {{"Accept-Language", "fr-CH, de;q=0.8"}});
  EXPECT_NE(de->body.find("lang=\"fr\""), std::string::npos);
  auto ru = c.Get("/view/items?lang=ru");
  EXPECT_NE(ru->body.find("\"print\":\"Печать\""), std::string::npos);
}

TEST(ServeConfigTest, ParametersAreCheckedByTheirType) {
  using varlen::server::ParamSpec;
  struct Case {
    ParamSpec::Type type;
    const char* value;
    bool ok;
  } cases[] = {
      {ParamSpec::Integer, "42", true},      {ParamSpec::Integer, "-7", true},  {ParamSpec::Integer, "4.2", false},
      {ParamSpec::Integer, "", false},       {ParamSpec::Number, "3.25", true}, {ParamSpec::Number, "1e9", false},
      {ParamSpec::Number, "nan", false},     {ParamSpec::Date, "2027-01-03", true},
      {ParamSpec::Date, "2027-02-30", false}, {ParamSpec::Date, "03/01/27", false}, {ParamSpec::Text, "Łódź", true},
      {ParamSpec::Text, "a\nb", false},
  };
  for (const Case& k : cases) {
    ParamSpec p;
    p.type = k.type;
    EXPECT_EQ(varlen::server::CheckParam(p, k.value).empty(), k.ok) << k.value;
  }
  ParamSpec shortText;
  shortText.maxLength = 3;
  EXPECT_EQ(varlen::server::CheckParam(shortText, "abcd"), "longer than 3 characters");
}

}  // namespace
