// TSQLiteDataSet: the rows of a table or of a SELECT statement in an SQLite
// database file, streamed one row at a time (never loaded whole).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "varlen/data/DataSet.h"

struct sqlite3;
struct sqlite3_stmt;

namespace varlen {

namespace detail {
class RecordPump;
}

class TSQLiteDataSet : public TDataSet {
 public:
  explicit TSQLiteDataSet(TComponent* AOwner = nullptr);
  ~TSQLiteDataSet() override;
  std::string ClassName() const override { return "TSQLiteDataSet"; }
  const PropertyTable& Properties() const override;

  // The database file; opened read-only, never created.
  const std::string& GetDatabaseName() const { return databaseName_; }
  void SetDatabaseName(std::string Value) { databaseName_ = std::move(Value); }
  // A table (or view) to read whole; its name is quoted as an identifier,
  // so any name works. Clears SQL.
  const std::string& GetTableName() const { return tableName_; }
  void SetTableName(std::string Value);
  // One SELECT statement (or any one statement that returns rows). Clears
  // TableName. With neither, the database's only table is read; a database
  // with several tables is an error that lists them.
  const std::string& GetSQL() const { return sql_; }
  void SetSQL(std::string Value);
  // Values of the query's parameters $1, $2 ... (also ?1, ?2 ... or, by
  // position, ?), bound apart from the SQL, never written into it. A query
  // whose parameters and values do not match in number is an error.
  const std::vector<std::string>& GetParams() const { return params_; }
  void SetParams(std::vector<std::string> Value) { params_ = std::move(Value); }

  std::string Describe() const override { return databaseName_; }

  // The tables and views of the database, by name; EDatabaseError when the
  // file is no database.
  static std::vector<std::string> TableNames(const std::string& DatabaseName);

  // How many rows DisplayWidth looks at for a column without declared size.
  static constexpr int kWidthSample = 100;
  // The longest value (text or blob, in bytes) a row may hold: SQLite
  // refuses to produce a longer one, so a hostile database cannot make the
  // report copy gigabytes.
  static constexpr int kMaxValueBytes = 16 << 20;
  // A database file at least this long is read ahead on a thread of its
  // own after the first kWidthSample rows; rows of a smaller one are stepped
  // as the run asks for them.
  static constexpr int64_t kReadAheadBytes = 1 << 20;

 protected:
  std::vector<std::string> DoOpen() override;
  void DoClose() override;
  bool DoFirst() override;
  bool DoNext() override;
  std::string_view DoValue(int Index) const override;
  int DoDisplayWidth(int Index) override;

 private:
  std::string StatementText() const;
  void BindParams(sqlite3_stmt* Stmt) const;
  // Source names the database in messages.
  bool Step(const std::string& Source);
  void StartReadAhead();
  void StopReadAhead();

  std::string databaseName_;
  std::string tableName_;
  std::vector<std::string> params_;
  std::string sql_;
  std::string statementText_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  bool started_ = false;  // the statement has been stepped since its reset
  int64_t row_ = 0;       // rows stepped to since the reset, for messages
  std::vector<int> sampleWidths_;  // measured on demand, -1 until then
  bool readAhead_ = false;         // worth a reading thread
  // While it exists the statement is stepped by its thread; the connection
  // is used under dbMutex_ by whichever thread needs it.
  std::unique_ptr<detail::RecordPump> pump_;
  std::mutex dbMutex_;
};

}  // namespace varlen
