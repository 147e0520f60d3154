// The sources' published properties survive streaming; defaults are not
// written.
#include <gtest/gtest.h>

#include "varlen/data/CsvDataSet.h"
#include "varlen/data/SQLiteDataSet.h"
#include "varlen/platform/Streaming.h"

namespace varlen {
namespace {

// Each source is written once untouched and once with two properties set. The result is read into
// a fresh object, so a value found there can only have come through the JSON.
TEST(DataSetProperties, RoundTripAndDefaults) {
  TSQLiteDataSet db;
  EXPECT_EQ(WriteProperties(db), nlohmann::json::object());
  db.SetDatabaseName("shop.db");
  db.SetSQL("SELECT 1");
  TSQLiteDataSet copy;
  ReadProperties(copy, WriteProperties(db));
  // The table name was not set on db, so it must still be empty in copy.
  EXPECT_EQ(copy.GetDatabaseName(), "shop.db");
  EXPECT_EQ(copy.GetSQL(), "SELECT 1");
  EXPECT_EQ(copy.GetTableName(), "");

  TCsvDataSet csv;
  EXPECT_EQ(WriteProperties(csv), nlohmann::json::object());
  csv.SetFileName("orders.csv");
  csv.SetDelimiter(';');
  TCsvDataSet csvCopy;
  ReadProperties(csvCopy, WriteProperties(csv));
  EXPECT_EQ(csvCopy.GetFileName(), "orders.csv");
  EXPECT_EQ(csvCopy.GetDelimiter(), ';');
}

}  // namespace
}  // namespace varlen
