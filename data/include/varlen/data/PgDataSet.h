// TPgDataSet: the rows of a table or of a query on a PostgreSQL server,
// read through a cursor a batch at a time, so memory stays the same at any
// table size. Values read as SQLite's do: numbers as their digits, true and
// false as 1 and 0, dates and times in ISO form, NULL as empty.
//
// The server's notices (RAISE NOTICE and the like) are not shown.
//
// Needs libpq at build time; a build without it has the class, whose Open
// fails with a message saying so (Available() tells beforehand).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "varlen/data/DataSet.h"

struct pg_conn;
struct pg_result;

namespace varlen {

class TPgDataSet : public TDataSet {
 public:
  explicit TPgDataSet(TComponent* AOwner = nullptr);
  ~TPgDataSet() override;
  std::string ClassName() const override { return "TPgDataSet"; }
  const PropertyTable& Properties() const override;

  // False when this build has no PostgreSQL client library.
  static bool Available();

  // A libpq connection string: a URI ("postgresql://user@host:port/db",
  // "postgres://" too) or "host=... dbname=..." pairs. It must not hold a
  // password (it is stored with forms and shown in messages): libpq takes
  // that from PGPASSWORD or the password file (~/.pgpass, or the file
  // PGPASSFILE names). Takes effect at the next Open.
  const std::string& GetConnectionString() const { return connectionString_; }
  void SetConnectionString(std::string Value) { connectionString_ = std::move(Value); }
  // A table (or view) to read whole, "name" or "schema.name": each part is
  // quoted as one identifier, so case counts and any name without a dot
  // works (a name with a dot in it is read with SQL). Clears SQL.
  const std::string& GetTableName() const { return tableName_; }
  void SetTableName(std::string Value);
  // One SELECT (or VALUES, TABLE) statement; $1, $2 ... in it stand for the
  // Params, which are sent apart from the statement, never written into it.
  // Clears TableName. One of TableName and SQL is needed.
  const std::string& GetSQL() const { return sql_; }
  void SetSQL(std::string Value);
  const std::vector<std::string>& GetParams() const { return params_; }
  void SetParams(std::vector<std::string> Value) { params_ = std::move(Value); }
  // How long, in seconds, to wait for the server: to connect, and for the
  // answer to each command (a batch of rows); past it the read fails and
  // says so. 0 waits as long as it takes. A connect_timeout in the
  // connection string is kept for connecting.
  int GetTimeout() const { return timeout_; }
  void SetTimeout(int Seconds) { timeout_ = Seconds < 0 ? 0 : Seconds; }
  static constexpr int kDefaultTimeout = 300;

  // The connection string, or without its password when it holds one.
  std::string Describe() const override;

  // True for the URIs that name a PostgreSQL server (postgresql://,
  // postgres://), as the command line tells them from file names.
  static bool IsConnectionUri(const std::string& Text);

  // Rows fetched from the server at a time.
  static constexpr int kFetchRows = 2000;
  // How many rows DisplayWidth looks at for a column without declared size.
  static constexpr int kWidthSample = 100;

 protected:
  std::vector<std::string> DoOpen() override;
  void DoClose() override;
  bool DoFirst() override;
  bool DoNext() override;
  std::string_view DoValue(int Index) const override;
  int DoDisplayWidth(int Index) override;

 private:
  enum class Kind : unsigned char { Text, Bool, Float };

  // Runs Command (with the Params when it declares a cursor over the
  // query); the result, or EDatabaseError with the server's message.
  pg_result* Exec(const std::string& Command, bool WithParams = false);
  [[noreturn]] void FailOn(pg_result* Result, bool WithParams);
  void DeclareCursor();
  // Asks for the next batch; Settle takes it (into next_) once it is there.
  void SendFetch();
  void Settle();
  // Waits until a result can be taken without waiting; fails past the
  // timeout.
  void AwaitResult();
  [[noreturn]] void FailTimeout();
  bool Fetch();
  std::string_view Mapped(pg_result* Result, int Row, int Index, std::string& Buffer) const;

  std::string connectionString_;
  std::string tableName_;
  std::string sql_;
  std::vector<std::string> params_;
  int timeout_ = kDefaultTimeout;
  std::string query_;  // what the cursor reads
  pg_conn* conn_ = nullptr;
  pg_result* batch_ = nullptr;
  pg_result* next_ = nullptr;  // the batch after it, when taken in
  bool pending_ = false;       // the batch after it is asked for
  int row_ = 0, rows_ = 0;  // in the batch
  int64_t batchNo_ = 0;     // of the cursor's batches, from 0
  bool exhausted_ = false;  // the cursor has given its last row
  std::string serverFatal_;  // why the server ended the session, when it said so
  std::vector<Kind> kinds_;
  std::vector<int> declaredWidths_;
  mutable std::vector<std::string> buffers_;  // mapped values of the current row
  std::vector<int> sampleWidths_;             // measured on demand, -1 until then
};

}  // namespace varlen
