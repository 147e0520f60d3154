// The SQLite source: tables and queries on real database files, values of
// every storage class, quoting of table names, SQL faults, going back,
// display widths, and the choice of the only table.
#include "DataFixture.h"
#include "varlen/data/DataFiles.h"
#include "varlen/data/SQLiteDataSet.h"

namespace varlen::testing {
namespace {

using Table = std::vector<std::vector<std::string>>;

// Every test gets its own shop.db from SetUp, and the expectations quote its rows as literals.
// Changing a row means changing them too: the total 12.6 for Ann, for instance, is 12.5 of order 1
// plus 0.1 of order 3.
class SQLiteTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    // The rows differ on purpose: note is NULL in order 1 and an empty string in order 3, and pic
    // holds a zero byte. The second table's name has its quotes doubled for SQL, so the stored
    // name is odd "name" table.
    db_ = MakeDb("shop.db",
                 "CREATE TABLE orders(id INTEGER, customer VARCHAR(30), price DECIMAL(10,2), note TEXT, pic BLOB);"
                 "INSERT INTO orders VALUES (1, 'Ann', 12.5, NULL, x'41420043');"
                 "INSERT INTO orders VALUES (2, 'Bob', 3, 'Müller', NULL);"
                 "INSERT INTO orders VALUES (3, 'Ann', 0.1, '', NULL);"
                 "CREATE TABLE \"odd \"\"name\"\" table\"(k TEXT);"
                 "INSERT INTO \"odd \"\"name\"\" table\" VALUES ('found');");
  }
  // Opens ds and returns the message of the EDatabaseError, checking that the failed Open left it
  // inactive. An Open that succeeds gives "no fault", which then fails the caller's comparison
  // with readable text; other exceptions pass through to the test.
  std::string Fault(TSQLiteDataSet& ds) {
    try {
      ds.Open();
    } catch (const EDatabaseError& e) {
      EXPECT_FALSE(ds.GetActive());
      return e.Message();
    }
    return "no fault";
  }
  std::string db_;
};

TEST_F(SQLiteTest, TableRowsWithEveryStorageClass) {
  TSQLiteDataSet ds;
  ds.SetDatabaseName(db_);
  ds.SetTableName("orders");
  ds.Open();
  EXPECT_EQ(Names(ds), (std::vector<std::string>{"id", "customer", "price", "note", "pic"}));
  EXPECT_EQ(ds.GetRecNo(), 1);
  // x'41420043' is A, B, a zero byte and C. The explicit length 4 matters, since a view made from
  // the bare literal would end at the zero byte, after two characters.
  EXPECT_EQ(ds.Fields(4).asView(), std::string_view("AB\0C", 4));  // blob bytes, zero included
  // NULL and the empty string both come out as "". Price 3 has no decimals because a DECIMAL
  // column has numeric affinity and keeps it as an integer.
  EXPECT_EQ(Rows(ds), (Table{{"1", "Ann", "12.5", "", std::string("AB\0C", 4)},
                            {"2", "Bob", "3", "Müller", ""},
                            {"3", "Ann", "0.1", "", ""}}));
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.GetRecNo(), 0);
  ds.Next();  // nothing happens at the end
  EXPECT_TRUE(ds.Eof());
}

TEST_F(SQLiteTest, TableNameIsQuotedAsAnIdentifier) {
  TSQLiteDataSet ds;
  ds.SetDatabaseName(db_);
  ds.SetTableName("odd \"name\" table");
  ds.Open();
  EXPECT_EQ(Rows(ds), (Table{{"found"}}));
  TSQLiteDataSet injected;
  injected.SetDatabaseName(db_);
  injected.SetTableName("orders; DROP TABLE orders");
  // The whole string, semicolon included, comes back as one table name, which shows that no part
  // of it ran as a statement.
  EXPECT_NE(Fault(injected).find("no such table: orders; DROP TABLE orders"), std::string::npos);
}

TEST_F(SQLiteTest, QueryIsRunAsGiven) {
  TSQLiteDataSet ds;
  ds.SetDatabaseName(db_);
  // The line break ends the SQL comment, so the semicolon after it closes the statement. A check
  // for a second statement has to accept this tail.
  ds.SetSQL("SELECT customer AS Name, sum(price) AS total FROM orders GROUP BY customer ORDER BY 1 -- totals\n;");
  ds.Open();
  EXPECT_EQ(Names(ds), (std::vector<std::string>{"Name", "total"}));
  EXPECT_EQ(Rows(ds), (Table{{"Ann", "12.6"}, {"Bob", "3"}}));
  EXPECT_EQ(ds.GetTableName(), "");
  // Naming a table drops the query set before, so the two do not compete at the next Open.
  ds.SetTableName("orders");
  EXPECT_EQ(ds.GetSQL(), "");
}

TEST_F(SQLiteTest, ParametersAreBoundAsValuesNeverAsSql) {
  // SQLite numbers $1 and $2 by first appearance, so in the second case $2 has index 1; binding by
  // position alone would compare price with 'Ann'. The price column's numeric affinity lets even a
  // text "1" compare as a number, leaving order 1 (12.5) and not order 3 (0.1). The last value
  // would match all three rows if pasted between quotes, but as a bound value it matches none.
  struct Case {
    const char* sql;
    std::vector<std::string> params;
    Table rows;
  } cases[] = {
      {"SELECT id FROM orders WHERE customer = $1 AND price > $2", {"Ann", "1"}, {{"1"}}},
      {"SELECT id FROM orders WHERE price > $2 AND customer = $1", {"Ann", "1"}, {{"1"}}},  // by number
      {"SELECT id FROM orders WHERE customer = ?1 OR customer = ?1", {"Bob"}, {{"2"}}},
      {"SELECT id FROM orders WHERE customer = ? ORDER BY id", {"Ann"}, {{"1"}, {"3"}}},
      {"SELECT id FROM orders WHERE customer = $1", {"x' OR '1'='1"}, {}},
  };
  for (const Case& c : cases) {
    TSQLiteDataSet ds;
    ds.SetDatabaseName(db_);
    ds.SetSQL(c.sql);
    ds.SetParams(c.params);
    ds.Open();
    EXPECT_EQ(Rows(ds), c.rows) << c.sql;
  }
  // SQLite treats an unbound parameter as NULL, so without this check the query would quietly
  // return no rows.
  TSQLiteDataSet missing;
  missing.SetDatabaseName(db_);
  missing.SetSQL("SELECT id FROM orders WHERE customer = $1 AND id < $2");
  missing.SetParams({"Ann"});
  EXPECT_NE(Fault(missing).find("the query has 2 parameters, and 1 value was given"), std::string::npos);
}

TEST_F(SQLiteTest, FaultsNameTheFileAndWhatWentWrong) {
  struct Case {
    const char* name;
    std::string file, table, sql, expected;
  };
  const std::string text = Write("notes.txt", "this is no database, just some text of more than a page...\n");
  // Columns in the messages count from 1. In the syntax error WHER is taken as an alias of orders,
  // so the fault lies at the id after it, character 28.
  const std::vector<Case> cases = {
      {"missing file", Path("none.db"), "orders", "", Path("none.db") + ": cannot open: No such file or directory"},
      {"no such table", db_, "custmers", "", db_ + ": no such table: custmers"},
      {"syntax error with its column", db_, "", "SELECT id FROM orders WHER id = 1",
       db_ + ": SQL error at column 28 of the query: near \"id\": syntax error"},
      {"unknown column", db_, "", "SELECT nope FROM orders", db_ + ": SQL error at column 8 of the query: no such column: nope"},
      {"two statements", db_, "", "SELECT 1; SELECT 2", db_ + ": the query holds more than one statement"},
      {"no columns", db_, "", "CREATE TABLE t(x)", db_ + ": the query returns no columns"},
      {"empty query", db_, "", " -- nothing\n", db_ + ": the query is empty"},
      {"no database", text, "orders", "", text + ": file is not a database"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSQLiteDataSet ds;
    ds.SetDatabaseName(c.file);
    // Only what the case fills in is set, because setting a table name clears the query.
    if (!c.table.empty()) ds.SetTableName(c.table);
    if (!c.sql.empty()) ds.SetSQL(c.sql);
    EXPECT_EQ(Fault(ds), c.expected);
  }
}

TEST_F(SQLiteTest, DatabaseIsOpenedReadOnly) {
  TSQLiteDataSet ds;
  ds.SetDatabaseName(db_);
  // RETURNING gives the statement a result column, so it gets past the refusal that CREATE TABLE
  // meets for returning none.
  ds.SetSQL("INSERT INTO orders(id) VALUES (9) RETURNING id");
  // The statement is prepared, then refused at its first step, inside Open.
  EXPECT_EQ(Fault(ds), db_ + ": attempt to write a readonly database");
  TSQLiteDataSet check;
  check.SetDatabaseName(db_);
  check.SetSQL("SELECT count(*) FROM orders");
  check.Open();
  EXPECT_EQ(check.Fields(0).GetAsString(), "3");
}

TEST_F(SQLiteTest, FirstRunsTheStatementAgain) {
  TSQLiteDataSet ds;
  ds.SetDatabaseName(db_);
  ds.SetSQL("SELECT id FROM orders ORDER BY id");
  ds.Open();
  ds.First();  // already there
  ds.Next();
  ds.Next();
  EXPECT_EQ(ds.GetRecNo(), 3);
  // Goes back from the middle, at record 3; the call after Rows goes back from the end of the
  // data.
  ds.First();
  EXPECT_EQ(Rows(ds), (Table{{"1"}, {"2"}, {"3"}}));
  ds.First();
  EXPECT_EQ(ds.Fields(0).GetAsString(), "1");
}

TEST_F(SQLiteTest, DisplayWidthFromDeclaredSizeOrTheFirstRows) {
  std::string sql = "CREATE TABLE t(code CHAR(4), amount NUMERIC(7,2), label TEXT, n INTEGER, long_name_here INTEGER);";
  // The 20 rows beyond the sample hold a nine-digit n, so a width above 2 for that column would
  // show that too many rows were measured. Labels run from 1 to 9 letters, all within the sample.
  for (int i = 0; i < TSQLiteDataSet::kWidthSample + 20; ++i)
    sql += "INSERT INTO t VALUES ('c', 1, '" + std::string(static_cast<size_t>(i % 9 + 1), 'L') + "', " +
           std::to_string(i < TSQLiteDataSet::kWidthSample ? i : 123456789) + ", NULL);";
  TSQLiteDataSet ds;
  ds.SetDatabaseName(MakeDb("w.db", sql));
  ds.Open();
  // Moves off the first record before the widths are asked, so that measuring which restarted or
  // advanced the reading would show in the record number and in n, which is 1 in the second row.
  ds.Next();
  EXPECT_EQ(ds.Fields(0).GetDisplayWidth(), 4);   // declared
  EXPECT_EQ(ds.Fields(1).GetDisplayWidth(), 8);   // 7 digits and the point
  EXPECT_EQ(ds.Fields(2).GetDisplayWidth(), 9);   // longest of the first rows
  EXPECT_EQ(ds.Fields(3).GetDisplayWidth(), 2);   // "99"; the later 123456789 is not looked at
  EXPECT_EQ(ds.Fields(4).GetDisplayWidth(), 14);  // all NULL: the name's length
  EXPECT_EQ(ds.GetRecNo(), 2);                    // measuring did not move the data set
  EXPECT_EQ(ds.Fields(3).GetAsString(), "1");
}

TEST_F(SQLiteTest, WithoutTableOrQueryTheOnlyTableIsRead) {
  TSQLiteDataSet one;
  one.SetDatabaseName(MakeDb("one.db", "CREATE TABLE only_one(a); INSERT INTO only_one VALUES (5);"));
  one.Open();
  EXPECT_EQ(Rows(one), (Table{{"5"}}));

  TSQLiteDataSet several;
  several.SetDatabaseName(db_);
  // The names are listed in sorted order, not in order of creation: orders was created first.
  EXPECT_EQ(Fault(several),
            db_ + ": the database holds several tables (odd \"name\" table, orders); name one, or give a query");
  EXPECT_EQ(TSQLiteDataSet::TableNames(db_), (std::vector<std::string>{"odd \"name\" table", "orders"}));

  TSQLiteDataSet none;
  // Setting user_version makes SQLite write a real database file without creating a table.
  none.SetDatabaseName(MakeDb("none.db", "PRAGMA user_version = 1;"));
  EXPECT_EQ(Fault(none), none.GetDatabaseName() + ": the database holds no table");
}

TEST_F(SQLiteTest, DataFileKindByContentThenName) {
  // Content decides before the name: CSV text named .db is Csv, and a database named .csv is
  // SQLite. Empty and missing files have no content to go by, so the extension decides, in either
  // case of letters.
  const std::string csvNamedDb = Write("looks.db", "a,b\n1,2\n3,4\n5,6\n7,8\n");
  const std::string emptyDb = Write("empty.sqlite", "");
  const std::string emptyCsv = Write("empty.csv", "");
  const std::string dbNamedCsv = MakeDb("really.csv", "CREATE TABLE t(a);");
  EXPECT_EQ(DataFileKindOf(db_), DataFileKind::SQLite);
  EXPECT_EQ(DataFileKindOf(dbNamedCsv), DataFileKind::SQLite);
  EXPECT_EQ(DataFileKindOf(csvNamedDb), DataFileKind::Csv);
  EXPECT_EQ(DataFileKindOf(emptyDb), DataFileKind::SQLite);
  EXPECT_EQ(DataFileKindOf(emptyCsv), DataFileKind::Csv);
  EXPECT_EQ(DataFileKindOf(Path("missing.DB")), DataFileKind::SQLite);
  EXPECT_EQ(DataFileKindOf("-"), DataFileKind::Csv);
}

}  // namespace
}  // namespace varlen::testing

namespace varlen::testing {
namespace {

// Values longer than the bound are refused by SQLite itself, with the row,
// whether the database holds them or the query makes them.
TEST_F(SQLiteTest, ValuesLongerThanTheBoundAreAnErrorNamingTheRow) {
  // One byte over the bound, the smallest size that must be refused. In SQLite the printf format
  // with this precision repeats the x that many times.
  const int big = TSQLiteDataSet::kMaxValueBytes + 1;
  const std::string db = MakeDb("big.db",
                                "CREATE TABLE t(a TEXT, b BLOB);"
                                "INSERT INTO t VALUES ('small', x'00');"
                                "INSERT INTO t VALUES ('also small', x'01');"
                                "INSERT INTO t VALUES (printf('%." + std::to_string(big) + "c', 'x'), NULL);"
                                "INSERT INTO t VALUES ('x', zeroblob(" + std::to_string(big) + "));");
  // The row in the message counts the rows of the result, not rowids: without rowid 3 the long
  // blob of rowid 4 is the third row returned.
  const std::pair<std::string, std::string> cases[] = {
      {"SELECT * FROM t", "3"},                                         // a long text in the file
      {"SELECT * FROM t WHERE rowid <> 3", "3"},                        // a long blob
      {"SELECT a, zeroblob(" + std::to_string(big) + ") FROM t", "1"},  // made by the query
  };
  for (const auto& [sql, row] : cases) {
    SCOPED_TRACE(sql);
    TSQLiteDataSet ds;
    ds.SetDatabaseName(db);
    ds.SetSQL(sql);
    std::string message = "no fault";
    int rows = 0;
    // Open is inside the try because it already takes the first step, where the blob made by the
    // query fails at row 1.
    try {
      ds.Open();
      for (; !ds.Eof(); ds.Next()) ++rows;
    } catch (const EDatabaseError& e) {
      message = e.Message();
    }
    // rfind from position 0 tests for a prefix, so SQLite's or the data set's further text after
    // it is left open.
    EXPECT_EQ(message.rfind(db + ": row " + row + ": a value is longer than 16 MiB", 0), 0u) << message;
  }
}

}  // namespace
}  // namespace varlen::testing
