// TSQLiteDataSet: one prepared statement stepped row by row; First resets
// it. Values are the bytes SQLite gives as text (NULL reads as empty).
#include "varlen/data/SQLiteDataSet.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>

#include "RecordPump.h"

namespace varlen {

namespace {

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using DbPtr = std::unique_ptr<sqlite3, DbCloser>;
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

std::string QuoteIdentifier(const std::string& name) {
  std::string q = "\"";
  for (char c : name) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

// Opens read-only; a missing file is named as such rather than by SQLite's
// "unable to open database file".
DbPtr OpenDatabase(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) throw EDatabaseError(name + ": cannot open: " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) throw EDatabaseError(name + ": is a directory");
  sqlite3* raw = nullptr;
  // A data set belongs to one thread at a time: no per-call locking.
  const int rc = sqlite3_open_v2(name.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  DbPtr db(raw);
  if (rc != SQLITE_OK)
    throw EDatabaseError(name + ": cannot open: " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  sqlite3_busy_timeout(raw, 5000);
  sqlite3_limit(raw, SQLITE_LIMIT_LENGTH, TSQLiteDataSet::kMaxValueBytes);
  return db;
}

// The declared size of a column type such as VARCHAR(30) or DECIMAL(10,2)
// (digits plus a decimal point); 0 when the type declares none.
int DeclaredSize(const char* decltype_) {
  if (!decltype_) return 0;
  const char* open = std::strchr(decltype_, '(');
  if (!open) return 0;
  int precision = 0, scale = 0;
  const char* p = open + 1;
  while (*p == ' ') ++p;
  while (*p >= '0' && *p <= '9' && precision < 100000) precision = precision * 10 + (*p++ - '0');
  while (*p == ' ') ++p;
  if (*p == ',') {
    ++p;
    while (*p == ' ') ++p;
    while (*p >= '0' && *p <= '9' && scale < 100000) scale = scale * 10 + (*p++ - '0');
  }
  return precision + (scale > 0 ? 1 : 0);
}

[[noreturn]] void Throw(const std::string& source, const std::string& message) {
  throw EDatabaseError(source.empty() ? message : source + ": " + message);
}

}  // namespace

TSQLiteDataSet::TSQLiteDataSet(TComponent* AOwner) : TDataSet(AOwner) {}

TSQLiteDataSet::~TSQLiteDataSet() { Close(); }

void TSQLiteDataSet::SetTableName(std::string Value) {
  tableName_ = std::move(Value);
  if (!tableName_.empty()) sql_.clear();
}

void TSQLiteDataSet::SetSQL(std::string Value) {
  sql_ = std::move(Value);
  if (!sql_.empty()) tableName_.clear();
}

std::vector<std::string> TSQLiteDataSet::TableNames(const std::string& DatabaseName) {
  DbPtr db = OpenDatabase(DatabaseName);
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db.get(),
                         "SELECT name FROM sqlite_master WHERE type IN ('table','view') "
                         "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name",
                         -1, &raw, nullptr) != SQLITE_OK)
    throw EDatabaseError(DatabaseName + ": " + sqlite3_errmsg(db.get()));
  StmtPtr stmt(raw);
  std::vector<std::string> names;
  int rc;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW)
    names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)));
  if (rc != SQLITE_DONE) throw EDatabaseError(DatabaseName + ": " + sqlite3_errmsg(db.get()));
  return names;
}

void TSQLiteDataSet::BindParams(sqlite3_stmt* Stmt) const {
  const int count = sqlite3_bind_parameter_count(Stmt);
  if (count != static_cast<int>(params_.size()))
    Fail("the query has " + std::to_string(count) + " parameter" + (count == 1 ? "" : "s") + ", and " +
         std::to_string(params_.size()) + " value" + (params_.size() == 1 ? " was" : "s were") + " given");
  for (int i = 1; i <= count; ++i) {
    // $N and ?N name the Nth value wherever they stand; a bare ? takes its place.
    int index = sqlite3_bind_parameter_index(Stmt, ("$" + std::to_string(i)).c_str());
    if (index == 0) index = sqlite3_bind_parameter_index(Stmt, ("?" + std::to_string(i)).c_str());
    if (index == 0) index = i;
    const std::string& v = params_[static_cast<size_t>(i - 1)];
    if (sqlite3_bind_text(Stmt, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) != SQLITE_OK)
      Fail("cannot bind parameter " + std::to_string(i) + ": " + sqlite3_errmsg(sqlite3_db_handle(Stmt)));
  }
}

std::string TSQLiteDataSet::StatementText() const {
  if (!sql_.empty()) return sql_;
  if (!tableName_.empty()) return "SELECT * FROM " + QuoteIdentifier(tableName_);
  const std::vector<std::string> tables = TableNames(databaseName_);
  if (tables.empty()) Fail("the database holds no table");
  if (tables.size() > 1) {
    std::string list;
    for (const auto& t : tables) list += (list.empty() ? "" : ", ") + t;
    Fail("the database holds several tables (" + list + "); name one, or give a query");
  }
  return "SELECT * FROM " + QuoteIdentifier(tables.front());
}

std::vector<std::string> TSQLiteDataSet::DoOpen() {
  if (databaseName_.empty()) Fail("no database file named");
  DbPtr db = OpenDatabase(databaseName_);
  const std::string text = StatementText();
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db.get(), text.c_str(), static_cast<int>(text.size()), &raw, &tail) != SQLITE_OK) {
    std::string msg = sqlite3_errmsg(db.get());
    const int offset = sqlite3_error_offset(db.get());
    if (!sql_.empty() && offset >= 0) msg = "SQL error at column " + std::to_string(offset + 1) + " of the query: " + msg;
    else if (!sql_.empty()) msg = "SQL error: " + msg;
    Fail(msg);
  }
  StmtPtr stmt(raw);
  if (!stmt) Fail("the query is empty");
  BindParams(raw);
  // Whatever follows the statement must be blank or comments.
  if (tail && *tail) {
    sqlite3_stmt* next = nullptr;
    const int rc = sqlite3_prepare_v2(db.get(), tail, -1, &next, nullptr);
    sqlite3_finalize(next);
    if (rc != SQLITE_OK || next) Fail("the query holds more than one statement");
  }
  const int columns = sqlite3_column_count(raw);
  if (columns == 0) Fail("the query returns no columns");
  std::vector<std::string> names;
  for (int i = 0; i < columns; ++i) {
    const char* n = sqlite3_column_name(raw, i);
    names.emplace_back(n ? n : "");
  }
  statementText_ = text;
  db_ = db.release();
  stmt_ = stmt.release();
  started_ = false;
  // Another thread may step the statement only where SQLite was built for
  // threads (the connection is opened without its own mutex: one thread at
  // a time uses it).
  struct stat st {};
  readAhead_ = sqlite3_threadsafe() != 0 && ::stat(databaseName_.c_str(), &st) == 0 && st.st_size >= kReadAheadBytes;
  sampleWidths_.assign(static_cast<size_t>(columns), -1);
  return names;
}

void TSQLiteDataSet::StopReadAhead() {
  pump_.reset();
  SetCurrentRecord(nullptr, nullptr);
}

void TSQLiteDataSet::DoClose() {
  StopReadAhead();
  readAhead_ = false;
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  sqlite3_close_v2(db_);
  db_ = nullptr;
  sampleWidths_.clear();
}

bool TSQLiteDataSet::Step(const std::string& Source) {
  started_ = true;
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) {
    ++row_;
    return true;
  }
  if (rc == SQLITE_DONE) return false;
  if (rc == SQLITE_TOOBIG)
    Throw(Source, "row " + std::to_string(row_ + 1) + ": a value is longer than " +
                      std::to_string(kMaxValueBytes >> 20) + " MiB (" + sqlite3_errmsg(db_) + ")");
  // A fault after the first rows (a damaged page) says where it came.
  Throw(Source, (row_ > 0 ? "row " + std::to_string(row_ + 1) + ": " : std::string()) + sqlite3_errmsg(db_));
}

bool TSQLiteDataSet::DoFirst() {
  StopReadAhead();
  if (started_) sqlite3_reset(stmt_);
  row_ = 0;
  return Step(Describe());
}

// The thread steps the statement and copies each row's values, as text, into
// the block; the run reads them there.
void TSQLiteDataSet::StartReadAhead() {
  const int columns = sqlite3_column_count(stmt_);
  try {
    pump_ = std::make_unique<detail::RecordPump>([this, columns, source = Describe()](detail::RecordPump::Block& block) {
      std::lock_guard<std::mutex> lock(dbMutex_);
      while (!block.full()) {
        if (!Step(source)) return false;
        detail::CsvRecord& r = block.add();
        for (int i = 0; i < columns; ++i) {
          if (const unsigned char* text = sqlite3_column_text(stmt_, i))
            r.bytes.append(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
          if (r.bytes.size() > UINT32_MAX)
            Throw(source, "row " + std::to_string(row_) + ": the row is longer than 4 GiB");
          r.ends.push_back(static_cast<uint32_t>(r.bytes.size()));
        }
        block.commit();
      }
      return true;
    });
  } catch (const std::system_error&) {
    readAhead_ = false;  // no thread to be had: step here
  }
}

bool TSQLiteDataSet::DoNext() {
  // Past the first rows, as a CSV file past its sample: a look at the top
  // of a large table starts no thread.
  if (readAhead_ && !pump_ && row_ >= kWidthSample) StartReadAhead();
  if (!pump_) return Step(Describe());
  SetCurrentRecord(nullptr, nullptr);
  const detail::CsvRecord* r = pump_->next();
  if (!r) return false;
  SetCurrentRecord(r->bytes.data(), r->ends.data());
  return true;
}

std::string_view TSQLiteDataSet::DoValue(int Index) const {
  const unsigned char* text = sqlite3_column_text(stmt_, Index);
  if (!text) return {};
  return {reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt_, Index))};
}

int TSQLiteDataSet::DoDisplayWidth(int Index) {
  std::lock_guard<std::mutex> lock(dbMutex_);  // the reading thread may be stepping
  if (const int declared = DeclaredSize(sqlite3_column_decltype(stmt_, Index)); declared > 0) return declared;
  if (sampleWidths_[static_cast<size_t>(Index)] < 0) {
    // A second statement over the first rows, so the open one keeps its place.
    std::fill(sampleWidths_.begin(), sampleWidths_.end(), 0);
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, statementText_.c_str(), -1, &raw, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(db_));
    StmtPtr sample(raw);
    BindParams(raw);
    const int columns = static_cast<int>(sampleWidths_.size());
    for (int row = 0; row < kWidthSample && sqlite3_step(raw) == SQLITE_ROW; ++row)
      for (int i = 0; i < columns; ++i) {
        sqlite3_column_text(raw, i);
        auto& w = sampleWidths_[static_cast<size_t>(i)];
        w = std::max(w, sqlite3_column_bytes(raw, i));
      }
  }
  return sampleWidths_[static_cast<size_t>(Index)];
}

}  // namespace varlen
