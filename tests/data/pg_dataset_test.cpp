// TPgDataSet against a private PostgreSQL server: tables and queries with
// bound parameters, the text of each type, batches and going back, faults,
// passwords from the environment, a connection lost in the middle of a run,
// and varlen run reading from the server.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <thread>

#include "DataFixture.h"
#include "PgServer.h"
#include "varlen/data/DataSetBinding.h"
#include "varlen/data/PgDataSet.h"
#include "varlen/data/SQLiteDataSet.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/Streaming.h"

namespace varlen::testing {
namespace {

using Rows_ = std::vector<std::vector<std::string>>;

// Sets (or with nullopt removes) an environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class PgTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    if (!TPgDataSet::Available()) GTEST_SKIP() << "this build has no libpq (VARLEN_POSTGRESQL)";
    if (std::string why = pg_.Start(); !why.empty()) GTEST_SKIP() << "no PostgreSQL server: " << why;
  }

  void Exec(const std::string& sql) { ASSERT_EQ(pg_.Sql(sql), "") << sql; }
  std::string Query(const std::string& sql) {
    std::string out;
    EXPECT_EQ(pg_.Sql(sql, &out), "") << sql;
    return out;
  }
  // Ends, from a session of its own, the session named App.
  void Terminate(const std::string& app) {
    EXPECT_EQ(Query("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE application_name = '" +
                    app + "'"),
              "1");
  }

  // The message of the EDatabaseError that Open throws; "" when it opens.
  static std::string OpenError(TDataSet& ds) {
    try {
      ds.Open();
    } catch (const EDatabaseError& e) {
      EXPECT_FALSE(ds.GetActive());
      return e.Message();
    }
    ds.Close();
    return "";
  }

  testsupport::PrivatePgServer pg_;
};

TEST_F(PgTest, TableAndQueryWithBoundParameters) {
  Exec("CREATE TABLE orders(order_no int, region text, customer text);"
       "INSERT INTO orders VALUES (1, 'North', 'Ann'), (2, 'North', 'Bob'), (3, 'South', 'Cid');"
       "CREATE TABLE \"Odd \"\"Name\"\"\"(x int); INSERT INTO \"Odd \"\"Name\"\"\" VALUES (7);");
  TPgDataSet ds;
  ds.SetConnectionString(pg_.Uri());
  ds.SetTableName("orders");
  ds.Open();
  EXPECT_EQ(Names(ds), (std::vector<std::string>{"order_no", "region", "customer"}));
  EXPECT_EQ(Rows(ds), (Rows_{{"1", "North", "Ann"}, {"2", "North", "Bob"}, {"3", "South", "Cid"}}));
  ds.First();
  EXPECT_EQ(ds.FieldByName("CUSTOMER").GetAsString(), "Ann");
  ds.Close();

  // Values stay values: what would change a pasted statement matches nothing.
  const struct {
    const char* sql;
    std::vector<std::string> params;
    Rows_ rows;
  } cases[] = {
      {"SELECT order_no, customer FROM orders WHERE region = $1 ORDER BY order_no DESC",
       {"North"},
       {{"2", "Bob"}, {"1", "Ann"}}},
      {"SELECT order_no, customer FROM orders WHERE region = $1", {"North' OR 'x' = 'x"}, {}},
      {"SELECT customer FROM orders WHERE order_no > $1 AND region <> $2", {"1", "South"}, {{"Bob"}}},
      {"SELECT $1 AS said", {"1; DROP TABLE orders"}, {{"1; DROP TABLE orders"}}},
  };
  for (const auto& c : cases) {
    ds.SetSQL(c.sql);
    ds.SetParams(c.params);
    ds.Open();
    EXPECT_EQ(Rows(ds), c.rows) << c.sql;
    ds.Close();
  }
  EXPECT_EQ(Query("SELECT count(*) FROM orders"), "3");

  // A table name is one identifier, quoted: case and quotes are its own;
  // a schema before it is one more.
  ds.SetParams({});
  ds.SetTableName("Odd \"Name\"");
  ds.Open();
  EXPECT_EQ(Rows(ds), (Rows_{{"7"}}));
  ds.Close();
  Exec("CREATE SCHEMA \"Sales\"; CREATE TABLE \"Sales\".\"Odd \"\"Name\"\"\"(y int); INSERT INTO \"Sales\".\"Odd \"\"Name\"\"\" "
       "VALUES (8)");
  ds.SetTableName("Sales.Odd \"Name\"");
  ds.Open();
  EXPECT_EQ(Rows(ds), (Rows_{{"8"}}));
  ds.Close();
  ds.SetTableName("public.orders");
  ds.Open();
  EXPECT_EQ(Rows(ds).size(), 3u);
  ds.Close();
  ds.SetTableName("ORDERS");
  EXPECT_NE(OpenError(ds).find("relation \"ORDERS\" does not exist"), std::string::npos);
}

// Several batches, the edge of one, none at all; First goes back to the
// same rows.
TEST_F(PgTest, RowsStreamInBatchesAndFirstGoesBack) {
  Exec("CREATE TABLE big AS SELECT g AS n, repeat('x', g % 7) AS pad FROM generate_series(1, 4321) g");
  for (const int limit : {4321, TPgDataSet::kFetchRows, 0}) {
    TPgDataSet ds;
    ds.SetConnectionString(pg_.Uri());
    ds.SetSQL("SELECT n, pad FROM big WHERE n <= $1 ORDER BY n");
    ds.SetParams({std::to_string(limit)});
    ds.Open();
    EXPECT_EQ(ds.GetFieldCount(), 2);
    for (int pass = 0; pass < 2; ++pass) {
      int64_t seen = 0;
      for (; !ds.Eof(); ds.Next()) {
        ++seen;
        ASSERT_EQ(ds.GetRecNo(), seen);
        ASSERT_EQ(ds.Fields(0).GetAsString(), std::to_string(seen));
        ASSERT_EQ(ds.Fields(1).GetAsString(), std::string(static_cast<size_t>(seen % 7), 'x'));
      }
      EXPECT_EQ(seen, limit) << "pass " << pass;
      ds.First();
    }
  }
}

TEST_F(PgTest, ValuesReadAsSQLiteReadsThem) {
  Exec("CREATE TABLE kinds(i int, b bigint, amount numeric(10,2), f float8, r real, t text, nothing text, d date,"
       "  ts timestamp, yes bool, no bool, name varchar(30), inf float8, nan float8);"
       "INSERT INTO kinds VALUES (42, -9000000000, 12.5, 0.1, 1.5, 'Café & Crème <b>', NULL, '2024-03-01',"
       "  '2024-03-01 13:45:06', true, false, 'Zoë', 'Infinity', 'NaN');");
  // The server's own date style would write "03/01/2024" for this session.
  Exec("ALTER DATABASE postgres SET DateStyle TO 'SQL, MDY'");
  TPgDataSet ds;
  ds.SetConnectionString(pg_.Uri());
  ds.SetTableName("kinds");
  ds.Open();
  EXPECT_EQ(Rows(ds), (Rows_{{"42", "-9000000000", "12.50", "0.1", "1.5", "Café & Crème <b>", "", "2024-03-01",
                              "2024-03-01 13:45:06", "1", "0", "Zoë", "Infinity", "NaN"}}));
  ds.First();
  EXPECT_EQ(ds.FieldByName("name").GetDisplayWidth(), 30);    // varchar(30)
  EXPECT_EQ(ds.FieldByName("amount").GetDisplayWidth(), 11);  // numeric(10,2)
  EXPECT_EQ(ds.FieldByName("t").GetDisplayWidth(), 18);       // the longest value, in bytes
  EXPECT_EQ(ds.FieldByName("yes").GetDisplayWidth(), 3);      // its name
  EXPECT_EQ(ds.GetRecNo(), 1);
  ds.Close();

  // Floating-point numbers, digit for digit as SQLite writes the same ones.
  const char* const numbers[] = {"0.1", "1e20", "1.0/3", "2", "0.1+0.2", "1.5e-7", "123456789012345678",
                                 "-2.5", "3.14159265358979", "1e-300", "-0.000123"};
  std::string pgSql = "SELECT ", liteSql = "SELECT ";
  for (size_t i = 0; i < std::size(numbers); ++i) {
    const std::string sep = i ? ", " : "";
    pgSql += sep + "(" + numbers[i] + ")::float8";
    liteSql += sep + "CAST(" + numbers[i] + " AS REAL)";
  }
  ds.SetSQL(pgSql);
  ds.Open();
  TSQLiteDataSet lite;
  lite.SetDatabaseName(MakeDb("numbers.db", "CREATE TABLE t(a);"));
  lite.SetSQL(liteSql);
  lite.Open();
  EXPECT_EQ(Rows(ds), Rows(lite));
}

TEST_F(PgTest, FaultsSayWhatIsWrong) {
  Exec("CREATE TABLE orders(order_no int)");
  const std::string port = std::to_string(pg_.Port());
  const struct {
    std::string connection, table, sql;
    std::vector<std::string> params;
    const char* message;
  } cases[] = {
      {"postgresql://varlen:s3cret@127.0.0.1:" + port + "/postgres", "orders", "", {},
       "holds a password; give it in PGPASSWORD or in the password file (~/.pgpass, or the file PGPASSFILE names)"},
      {"host=127.0.0.1 port=" + port + " password=s3cret dbname=postgres", "orders", "", {}, "holds a password"},
      {"postgresql://127.0.0.1:" + port + "/postgres?password=s3cret", "orders", "", {}, "holds a password"},
      {pg_.Uri() + "&sslpassword=s3cret", "orders", "", {}, "holds a password"},
      {"postgresql://varlen:s3cret@[::1/postgres", "orders", "", {},
       "the PostgreSQL connection string: bad connection string: end of string reached"},
      {"", "orders", "", {}, "no connection string"},
      {"postgresql://127.0.0.1?nosuch=1", "orders", "", {}, "bad connection string: invalid URI query parameter"},
      {pg_.Uri(), "", "", {}, "no table named and no query given"},
      {pg_.Uri(), "orders", "", {"1"}, "parameters belong to a query; a table takes none"},
      {pg_.Uri(), "nosuch", "", {}, "relation \"nosuch\" does not exist"},
      {pg_.Uri(), "", "SELECT nosuch FROM orders", {},
       "SQL error at column 8 of the query: column \"nosuch\" does not exist"},
      {pg_.Uri(), "", "SELECT 1; SELECT 2", {}, "cannot insert multiple commands"},
      {pg_.Uri(), "", "DELETE FROM orders", {}, "SQL error at column 1 of the query: syntax error"},
      {pg_.Uri(), "", "SELECT $1::int", {"x"}, "invalid input syntax for type integer: \"x\""},
      {"postgresql://varlen@127.0.0.1:1/postgres", "orders", "", {}, "cannot connect: connection to server at"},
      {pg_.Uri() + "&dbname=nosuch", "orders", "", {}, "cannot connect: "},
  };
  for (const auto& c : cases) {
    TPgDataSet ds;
    ds.SetConnectionString(c.connection);
    if (!c.table.empty()) ds.SetTableName(c.table);
    if (!c.sql.empty()) ds.SetSQL(c.sql);
    ds.SetParams(c.params);
    const std::string message = OpenError(ds);
    EXPECT_NE(message.find(c.message), std::string::npos) << c.connection << " | " << message;
    EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

// Over TCP the server asks for a password: libpq finds it in PGPASSWORD or
// in the password file.
TEST_F(PgTest, PasswordFromTheEnvironmentOrThePasswordFile) {
  TPgDataSet ds;
  ds.SetConnectionString(pg_.TcpUri());
  ds.SetSQL("SELECT 'in' AS state");
  const std::string passFile = Path("pgpass");
  {
    ScopedEnv noPassword("PGPASSWORD", std::nullopt), noFile("PGPASSFILE", Path("none"));
    EXPECT_NE(OpenError(ds).find("no password supplied"), std::string::npos);
  }
  {
    ScopedEnv password("PGPASSWORD", pg_.Password()), noFile("PGPASSFILE", Path("none"));
    EXPECT_EQ(OpenError(ds), "");
  }
  {
    Write("pgpass", "127.0.0.1:" + std::to_string(pg_.Port()) + ":postgres:varlen:" + pg_.Password() + "\n");
    ::chmod(passFile.c_str(), 0600);  // libpq ignores a file others may read
    ScopedEnv noPassword("PGPASSWORD", std::nullopt), file("PGPASSFILE", passFile);
    EXPECT_EQ(OpenError(ds), "");
  }
}

// Without a server: the published properties survive streaming, and the
// command line tells URIs from file names.
TEST(PgDataSetProperties, RoundTripAndDefaults) {
  TPgDataSet db;
  EXPECT_EQ(WriteProperties(db), nlohmann::json::object());
  db.SetConnectionString("postgresql://reports@db.example/shop");
  db.SetSQL("SELECT * FROM orders WHERE region = $1");
  db.SetParams({"North"});
  TPgDataSet copy;
  ReadProperties(copy, WriteProperties(db));
  EXPECT_EQ(copy.GetConnectionString(), "postgresql://reports@db.example/shop");
  EXPECT_EQ(copy.GetSQL(), "SELECT * FROM orders WHERE region = $1");
  EXPECT_EQ(copy.GetParams(), std::vector<std::string>{"North"});
  EXPECT_EQ(copy.GetTableName(), "");

  for (const char* uri : {"postgresql://h/db", "postgres://h/db", "postgresql:///db?host=/tmp"})
    EXPECT_TRUE(TPgDataSet::IsConnectionUri(uri)) << uri;
  for (const char* name : {"orders.db", "postgresql.csv", "-", "host=h dbname=db", "./postgres://x"})
    EXPECT_FALSE(TPgDataSet::IsConnectionUri(name)) << name;
}

const char* const kTemplate =
    "^^ORDERS\n"
    "@00\n"
    "Orders\n"
    "@03\n"
    "<\xBFN>????? <\xBF" "CUSTOMER>????????????\n"
    "@15\n"
    "end after <\xBFN>?????\n";

// The session is ended from outside while the report reads: the run ends
// with a message that says so, and the report's end is never written.
TEST_F(PgTest, ConnectionLostInTheMiddleOfARun) {
  TPgDataSet ds;
  ds.SetConnectionString(pg_.Uri("&application_name=victim"));
  ds.SetSQL("SELECT g AS n, 'Ann' AS customer FROM generate_series(1, 10000) g");
  ds.Open();
  for (int i = 0; i < 100; ++i) ds.Next();
  Terminate("victim");
  try {
    while (!ds.Eof()) ds.Next();
    ADD_FAILURE() << "read to the end of a lost connection";
  } catch (const EDatabaseError& e) {
    // Noticed when the next batch is asked for, or when it is taken in
    // (the batch after the current one is asked for ahead).
    const std::string k = std::to_string(TPgDataSet::kFetchRows), k2 = std::to_string(2 * TPgDataSet::kFetchRows);
    EXPECT_TRUE(std::regex_search(e.Message(), std::regex("the connection to the server was lost after record (" + k +
                                                           "|" + k2 +
                                                           "): terminating connection due to administrator "
                                                           "command$")))
        << e.Message();
  }
  ds.Close();

  TVarlen report(nullptr);
  report.SetFormatFile(Write("orders.txt", kTemplate));
  report.SetFormatName("*");
  report.SetPrnFile(Path("out"));
  DataSetBinding binding(report, &ds);
  binding.Attach();
  auto next = report.OnNext;
  report.OnNext = [&, next](TObject* Sender, bool& PNext) {
    next(Sender, PNext);
    if (binding.GetRecordCount() == 100 && !report.BeginOfReport) Terminate("victim");
  };
  EXPECT_FALSE(report.Execute(nullptr));
  const auto texts = MessageTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("the connection to the server was lost after record"), std::string::npos) << texts[0];
  EXPECT_EQ(Read(report.GetPrnFile()).find("end after"), std::string::npos);
}

// A server that stops answering (its process stopped) fails the read
// after the timeout, saying so, whether it stops in the middle of the rows
// or before the connection is made.
TEST_F(PgTest, AFrozenServerFailsAfterTheTimeout) {
  TPgDataSet ds;
  ds.SetConnectionString(pg_.Uri("&application_name=frozen"));
  ds.SetSQL("SELECT g AS n FROM generate_series(1, 10000) g");
  ds.SetTimeout(2);
  ds.Open();
  const pid_t backend = std::stoi(Query("SELECT pid FROM pg_stat_activity WHERE application_name = 'frozen'"));
  ASSERT_EQ(::kill(backend, SIGSTOP), 0);
  std::string message;
  const auto start = std::chrono::steady_clock::now();
  try {
    while (!ds.Eof()) ds.Next();
  } catch (const EDatabaseError& e) {
    message = e.Message();
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  ::kill(backend, SIGCONT);
  ds.Close();
  EXPECT_TRUE(std::regex_search(message, std::regex(": no answer from the server within 2 s after record [0-9]+ \\(is it stopped")))
      << message;
  EXPECT_LT(waited, std::chrono::seconds(60));

  std::ifstream pidFile(pg_.Dir() + "/data/postmaster.pid");
  pid_t server = 0;
  ASSERT_TRUE(pidFile >> server);
  ASSERT_EQ(::kill(server, SIGSTOP), 0);
  ds.SetTableName("pg_class");
  const std::string refused = OpenError(ds);
  ::kill(server, SIGCONT);
  EXPECT_NE(refused.find(": no answer from the server within 2 s (is it stopped"), std::string::npos) << refused;
}

// --- varlen run

struct CliResult {
  int status = -1;
  std::string out, err;
};

class PgRunTest : public PgTest {
 protected:
  // Starts varlen in the test's folder; its output goes to files.
  pid_t Start(const std::vector<std::string>& args) {
    const std::string out = Path(".stdout"), err = Path(".stderr");
    std::vector<char*> argv{const_cast<char*>(VARLEN_CLI)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir_.c_str()) != 0 || !std::freopen(out.c_str(), "wb", stdout) ||
          !std::freopen(err.c_str(), "wb", stderr))
        ::_exit(126);
      ::execv(VARLEN_CLI, argv.data());
      ::_exit(127);
    }
    return pid;
  }
  CliResult Finish(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), Read(Path(".stdout")),
            Read(Path(".stderr"))};
  }
  CliResult Varlen(const std::vector<std::string>& args) { return Finish(Start(args)); }

  void SetUp() override {
    PgTest::SetUp();
    if (IsSkipped()) return;
    Write("orders.txt", kTemplate);
    Exec("CREATE TABLE orders(n int, region text, customer text);"
         "INSERT INTO orders VALUES (1, 'North', 'Zoë & Co'), (2, 'South', 'Bob'), (3, 'North', 'Ann');");
  }
};

// --sort through the query: a column whose quoted name keeps its case,
// a query with parameters, ties in the rows' order.
TEST_F(PgRunTest, SortOrdersTheRowsByTheGroupKeys) {
  Exec("CREATE TABLE \"Sales Data\"(n int, \"Region\" text, customer text);"
       "INSERT INTO \"Sales Data\" VALUES (1, 'South', 'Bob'), (2, 'North', 'Zoë & Co'), (3, 'North', 'Ann'),"
       "(4, 'South', 'Al'), (5, 'North', 'Zoë & Co');");
  CliResult r = Varlen({"run", "orders.txt", "--data", pg_.Uri(), "--table", "Sales Data", "--group", "1=customer",
                        "--group", "2=region", "--sort", "--stdout", "--quiet"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "Orders\r\n    3 Ann         \r\n    2 Zoë & Co   \r\n    5 Zoë & Co   \r\n    4 Al          \r\n"
                   "    1 Bob         \r\nend after     1\r\n");
  r = Varlen({"run", "orders.txt", "--data", pg_.Uri(), "--query", "SELECT * FROM \"Sales Data\" WHERE n > $1;",
              "--param", "1", "--group", "1=customer", "--sort", "--stdout", "--quiet"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Orders\r\n    4 Al          \r\n    3 Ann         \r\n    2 Zoë & Co   \r\n    5 Zoë & Co   \r\n"
                   "end after     5\r\n");
}

TEST_F(PgRunTest, ReadsATableOrAQueryWithParameters) {
  CliResult r = Varlen({"run", "orders.txt", "--data", pg_.Uri(), "--table", "orders", "--stdout", "--quiet"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Orders\r\n    1 Zoë & Co   \r\n    2 Bob         \r\n    3 Ann         \r\nend after     3\r\n");

  // postgres:// names a server too.
  std::string uri = pg_.Uri();
  uri.replace(0, std::string("postgresql").size(), "postgres");
  r = Varlen({"run", "orders.txt", "--data", uri, "--query",
              "SELECT n, customer FROM orders WHERE region = $1 AND n > $2 ORDER BY n DESC", "--param", "North",
              "--param", "0", "--stdout", "--quiet"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Orders\r\n    3 Ann         \r\n    1 Zoë & Co   \r\nend after     1\r\n");
}

TEST_F(PgRunTest, ASchemaQualifiedTableAndAFrozenServer) {
  CliResult r = Varlen({"run", "orders.txt", "--data", pg_.Uri(), "--table", "public.orders", "--stdout", "--quiet"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("end after     3"), std::string::npos) << r.out;

  std::ifstream pidFile(pg_.Dir() + "/data/postmaster.pid");
  pid_t server = 0;
  ASSERT_TRUE(pidFile >> server);
  ASSERT_EQ(::kill(server, SIGSTOP), 0);
  r = Varlen({"run", "orders.txt", "--data", pg_.Uri(), "--table", "orders", "--pg-timeout", "2", "--out", "frozen",
              "--quiet"});
  ::kill(server, SIGCONT);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no answer from the server within 2 s (is it stopped or overloaded?"), std::string::npos)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(Path("frozen.txt")));

  r = Varlen({"run", "orders.txt", "--data", "orders.csv", "--pg-timeout", "2", "--stdout"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--pg-timeout: only for a PostgreSQL server"), std::string::npos) << r.err;
}

TEST_F(PgRunTest, APasswordOnTheCommandLineIsRefused) {
  const std::string uri = "postgresql://varlen:" + pg_.Password() + "@127.0.0.1:" + std::to_string(pg_.Port()) +
                          "/postgres";
  CliResult r = Varlen({"run", "orders.txt", "--data", uri, "--table", "orders", "--stdout", "--quiet"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("give it in PGPASSWORD or in the password file"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(pg_.Password()), std::string::npos) << r.err;

  r = Varlen({"run", "orders.txt", "--data", "orders.csv", "--param", "x", "--stdout"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--param: only with --query"), std::string::npos) << r.err;
}

// The query waits on a lock at its 3000th row, in the second batch; its
// session is then ended from outside, and the run stops when it needs that
// batch.
TEST_F(PgRunTest, ALostConnectionFailsTheRun) {
  const pid_t holder = pg_.StartSql("SELECT pg_advisory_lock(7); SELECT pg_sleep(600)");
  const auto waitFor = [&](const std::string& sql) {
    for (int i = 0; i < 600 && Query(sql) != "1"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return Query(sql) == "1";
  };
  ASSERT_TRUE(waitFor("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND granted"));
  const pid_t run = Start({"run", "orders.txt", "--data", pg_.Uri("&application_name=victim"), "--query",
                           "SELECT g AS n, CASE WHEN g = 3000 THEN pg_advisory_lock_shared(7)::text END AS customer "
                           "FROM generate_series(1, 10000) g",
                           "--out", "report", "--quiet"});
  EXPECT_TRUE(waitFor("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'victim' "
                      "AND wait_event_type = 'Lock'"));
  Terminate("victim");
  const CliResult r = Finish(run);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the connection to the server was lost after record " + std::to_string(TPgDataSet::kFetchRows)),
            std::string::npos)
      << r.err;
  // A failed run leaves no report under the final name.
  EXPECT_FALSE(std::filesystem::exists(Path("report.txt")));
  Exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid <> pg_backend_pid() AND "
       "backend_type = 'client backend'");
  testsupport::PrivatePgServer::WaitSql(holder);
}

}  // namespace
}  // namespace varlen::testing
