// Shared fixture of the data tests: a private folder for data, template and
// output files, SQLite databases made from SQL text, and the headless
// dialogs recording every message.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../engine/EngineFixture.h"
#include "varlen/data/DataSet.h"
#include "varlen/platform/MessageDialog.h"

namespace varlen::testing {

// The engine tests' private folder and recorded dialogs, with databases.
class DataTest : public EngineTest {
 protected:
  // A database file made by running Sql.
  std::string MakeDb(const std::string& name, const std::string& sql) const {
    const std::string p = Path(name);
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
    return p;
  }

  // Every record from the current one to the end, each as its field values.
  static std::vector<std::vector<std::string>> Rows(TDataSet& ds) {
    std::vector<std::vector<std::string>> rows;
    for (; !ds.Eof(); ds.Next()) {
      std::vector<std::string> row;
      for (int i = 0; i < ds.GetFieldCount(); ++i) row.push_back(ds.Fields(i).GetAsString());
      rows.push_back(row);
    }
    return rows;
  }

  static std::vector<std::string> Names(TDataSet& ds) {
    std::vector<std::string> names;
    for (int i = 0; i < ds.GetFieldCount(); ++i) names.push_back(ds.Fields(i).GetFieldName());
    return names;
  }

};

}  // namespace varlen::testing
