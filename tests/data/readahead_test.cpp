// Records read ahead on a thread of their own (CSV and SQLite files of a
// megabyte and more): the same records as read in step, faults after the same
// records with the same message, going back, widths asked while the thread
// reads, and the thread stopped by Close and by the data set's end.
#include <dirent.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "CsvReader.h"
#include "DataFixture.h"
#include "varlen/data/CsvDataSet.h"
#include "varlen/data/SQLiteDataSet.h"

namespace varlen::testing {
namespace {

using detail::CsvReader;

// Threads of this process now.
int Threads() {
  DIR* d = ::opendir("/proc/self/task");
  int n = 0;
  while (const dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') ++n;
  ::closedir(d);
  return n;
}

// Threads once the count is Expected, or after a while: a joined thread may
// still be listed for a moment.
int ThreadsSettledAt(int Expected) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int n = Threads();
  while (n != Expected && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    n = Threads();
  }
  return n;
}

// Record i of the CSV files: quoted line breaks, doubled quotes and a
// delimiter inside a value, on every offset of the blocks.
std::string Text(int i) {
  return std::string(static_cast<size_t>(i % 29), 'x') + (i % 5 == 0 ? "\r\n\",\"" : "") + "#" + std::to_string(i);
}

std::string CsvRecords(int from, int to) {
  std::string s;
  for (int i = from; i < to; ++i) {
    std::string quoted;
    for (char c : Text(i)) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    s += std::to_string(i) + ",\"" + quoted + "\"\r\n";
  }
  return s;
}

class ReadAheadTest : public DataTest {
 protected:
  // Reads to the end or the fault; the records read, the fault's message.
  static std::pair<int, std::string> ReadAll(TDataSet& ds, const std::function<void(int)>& check) {
    int n = 0;
    try {
      if (!ds.GetActive()) ds.Open();
      for (; !ds.Eof(); ds.Next()) check(n++);
    } catch (const EDatabaseError& e) {
      return {n, e.Message()};
    }
    return {n, ""};
  }
  static void CheckCsv(TDataSet& ds, int i) {
    ASSERT_EQ(ds.Fields(0).asView(), std::to_string(i));
    ASSERT_EQ(ds.Fields(1).asView(), Text(i)) << "record " << i;
    ASSERT_EQ(ds.GetRecNo(), i + 1);
  }
};

TEST_F(ReadAheadTest, CsvFaultsComeAfterTheRecordsBeforeThem) {
  const int good = 60000;  // lines 2 .. 60001 (a record spans two lines every fifth)
  struct Case {
    const char* name;
    std::string tail;   // after the good records
    std::string where;  // ":line:column: "
    std::string what;
  };
  int lines = 1;
  for (int i = 0; i < good; ++i) lines += i % 5 == 0 ? 2 : 1;
  const std::string next = std::to_string(lines + 1);
  const std::vector<Case> cases = {
      {"no fault", "", "", ""},
      {"too many fields", "1,2,3\r\n" + CsvRecords(good, good + 10), ":" + next + ":1: ",
       "record has 3 fields, the header has 2"},
      {"too few fields", "1\r\n", ":" + next + ":1: ", "record has 1 fields, the header has 2"},
      {"quote left open", "1,\"open\n", ":" + next + ":3: ", "quoted field is not closed"},
      {"quote inside a field", "1,a\"b\n", ":" + next + ":4: ", "quote inside an unquoted field"},
      {"record too long", "1," + std::string(CsvReader::kMaxRecordBytes, 'y') + "\n", ":" + next + ":1: ",
       "record is longer than 16 MiB"},
      {"too many fields for a record", std::string(CsvReader::kMaxFields + 1, ',') + "\n", ":" + next + ":4097: ",
       "record has more than 4096 fields"},
  };
  const std::string head = "id,text\r\n" + CsvRecords(0, good);
  ASSERT_GT(head.size(), static_cast<size_t>(TCsvDataSet::kReadAheadBytes));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TCsvDataSet ds;
    ds.SetFileName(Write("in.csv", head + c.tail));
    const auto [records, message] = ReadAll(ds, [&](int i) { CheckCsv(ds, i); });
    EXPECT_EQ(records, good);
    if (c.what.empty()) {
      EXPECT_EQ(message, "");
      EXPECT_TRUE(ds.Eof());
      ds.Next();  // at the end nothing happens
      EXPECT_TRUE(ds.Eof());
      continue;
    }
    EXPECT_EQ(message.rfind(Path("in.csv") + c.where, 0), 0u) << message;
    EXPECT_NE(message.find(c.what), std::string::npos) << message;
    // The fault stays: the next step meets it again.
    try {
      ds.Next();
      ADD_FAILURE() << "no fault the second time";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), message);
    }
  }
}

// Going back on a file stops the thread and reads from the top again, from
// the end of the data, in the middle of it and from the sample.
TEST_F(ReadAheadTest, FirstReadsAgainFromWhereverTheReadingIs) {
  const int count = 50000;
  TCsvDataSet ds;
  ds.SetFileName(Write("in.csv", "id,text\r\n" + CsvRecords(0, count)));
  ds.Open();
  for (const int stop : {count, 30000, 10, count}) {
    SCOPED_TRACE(stop);
    ds.First();
    int n = 0;
    for (; n < stop && !ds.Eof(); ds.Next(), ++n) CheckCsv(ds, n);
    EXPECT_EQ(n, stop);
  }
  EXPECT_TRUE(ds.Eof());
  ds.First();
  EXPECT_EQ(ReadAll(ds, [&](int i) { CheckCsv(ds, i); }), std::make_pair(count, std::string()));
}

// The thread runs only for large files, while reading; Close and the data
// set's end stop it, whether it waits for room or is reading a block.
TEST_F(ReadAheadTest, ThreadOnlyForLargeFilesAndStoppedByClose) {
  const int before = Threads();
  const std::string small = Write("small.csv", "id,text\r\n" + CsvRecords(0, 2000));
  const std::string large = Write("large.csv", "id,text\r\n" + CsvRecords(0, 200000));
  {
    TCsvDataSet ds;
    ds.SetFileName(small);
    EXPECT_EQ(ReadAll(ds, [&](int i) { CheckCsv(ds, i); }).first, 2000);
    EXPECT_EQ(ThreadsSettledAt(before), before);
  }
  for (const int steps : {0, 1, 150, 5000, 100000}) {
    SCOPED_TRACE(steps);
    auto ds = std::make_unique<TCsvDataSet>();
    ds->SetFileName(large);
    ds->Open();
    for (int i = 0; i < steps; ++i) ds->Next();
    EXPECT_EQ(Threads(), before + (steps > static_cast<int>(TCsvDataSet::kWidthSample) ? 1 : 0));
    if (steps % 2) {
      ds->Close();
      EXPECT_EQ(ThreadsSettledAt(before), before);
      EXPECT_THROW(ds->Next(), EDatabaseError);
      ds->Open();  // and open again, from the top
      EXPECT_EQ(ds->Fields(1).GetAsString(), Text(0));
    }
    ds.reset();
    EXPECT_EQ(ThreadsSettledAt(before), before);
  }
}

class ReadAheadSQLiteTest : public ReadAheadTest {
 protected:
  // Rows 1..rows of t(id, text, r, b, n); about 100 bytes each.
  std::string Database(const std::string& name, int rows) {
    const std::string file = Path(name);
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "PRAGMA page_size=4096; CREATE TABLE t(id INTEGER, text TEXT, r REAL, b BLOB, n); BEGIN", nullptr,
                 nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr);
    for (int i = 1; i <= rows; ++i) {
      const std::string text = Value(i);
      sqlite3_bind_int(insert, 1, i);
      sqlite3_bind_text(insert, 2, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 3, i + 0.5);
      sqlite3_bind_blob(insert, 4, "A\0B", i % 7 == 0 ? 3 : 0, SQLITE_STATIC);
      if (i % 3 == 0) sqlite3_bind_null(insert, 5);
      else sqlite3_bind_int(insert, 5, -i);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return file;
  }
  static std::string Value(int i) { return "value " + std::to_string(i) + " " + std::string(60 + i % 37, 'v'); }
  static void CheckRow(TDataSet& ds, int n) {
    const int i = n + 1;
    ASSERT_EQ(ds.Fields(0).asView(), std::to_string(i));
    ASSERT_EQ(ds.Fields(1).asView(), Value(i)) << "row " << i;
    ASSERT_EQ(ds.Fields(2).asView(), std::to_string(i) + ".5");
    ASSERT_EQ(ds.Fields(3).asView(), i % 7 == 0 ? std::string_view("A\0B", 3) : std::string_view());
    ASSERT_EQ(ds.Fields(4).asView(), i % 3 == 0 ? std::string() : std::to_string(-i));  // NULL reads as empty
  }
};

TEST_F(ReadAheadSQLiteTest, RowsAndADamagedPageAfterThem) {
  const int rows = 30000;
  const std::string file = Database("t.db", rows);
  TSQLiteDataSet whole;
  whole.SetDatabaseName(file);
  const auto [n, message] = ReadAll(whole, [&](int i) { CheckRow(whole, i); });
  EXPECT_EQ(n, rows);
  EXPECT_EQ(message, "");
  // Widths asked while the thread steps the statement.
  whole.First();
  for (int i = 0; i < 3000; ++i) whole.Next();
  EXPECT_EQ(whole.Fields(1).GetDisplayWidth(), static_cast<int>(Value(36).size()));
  EXPECT_EQ(whole.Fields(1).asView(), Value(3001));

  // A page in the middle overwritten: every row before it, then the fault
  // with the number of the row that met it.
  {
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(400) * 4096);
    const std::string garbage(4096, '\xA5');
    f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  TSQLiteDataSet damaged;
  damaged.SetDatabaseName(file);
  const auto [before, fault] = ReadAll(damaged, [&](int i) { CheckRow(damaged, i); });
  EXPECT_GT(before, 1000);
  EXPECT_LT(before, rows);
  int stepped = 0;  // as many as SQLite gives when stepped by hand
  {
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_prepare_v2(db, "SELECT * FROM t", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) ++stepped;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
  EXPECT_EQ(before, stepped);
  EXPECT_EQ(fault, file + ": row " + std::to_string(before + 1) + ": database disk image is malformed");
  // Back to the top, and the same again.
  damaged.First();
  EXPECT_EQ(ReadAll(damaged, [&](int i) { CheckRow(damaged, i); }), std::make_pair(before, fault));

  // A value over the bound, made by the query at row 1000.
  TSQLiteDataSet big;
  big.SetDatabaseName(file);
  big.SetSQL("SELECT *, CASE WHEN id = 1000 THEN zeroblob(" + std::to_string(TSQLiteDataSet::kMaxValueBytes + 1) +
             ") END FROM t");
  const auto [small, tooBig] = ReadAll(big, [&](int i) { CheckRow(big, i); });
  EXPECT_EQ(small, 999);
  EXPECT_EQ(tooBig.rfind(file + ": row 1000: a value is longer than 16 MiB", 0), 0u) << tooBig;
}

TEST_F(ReadAheadSQLiteTest, ClosedOrDestroyedWhileTheThreadReads) {
  const int before = Threads();
  const std::string file = Database("t.db", 30000);
  for (const int steps : {1, 98, 99, 100, 5001, 20000}) {
    SCOPED_TRACE(steps);
    auto ds = std::make_unique<TSQLiteDataSet>();
    ds->SetDatabaseName(file);
    ds->Open();
    for (int i = 0; i < steps; ++i) ds->Next();
    CheckRow(*ds, steps);
    // The thread starts at the 100th step.
    EXPECT_EQ(Threads(), before + (steps >= TSQLiteDataSet::kWidthSample ? 1 : 0));
    if (steps % 2) ds->Close();
    ds.reset();
    EXPECT_EQ(ThreadsSettledAt(before), before);
  }
}

}  // namespace
}  // namespace varlen::testing
