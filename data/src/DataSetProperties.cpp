// The published properties of the data sources, as streaming and the
// designer read them.
#include "varlen/data/CsvDataSet.h"
#include "varlen/data/SQLiteDataSet.h"

namespace varlen {
namespace {

using nlohmann::json;

// Describes the settings of the sources as tables of named getters and setters that exchange JSON
// values. Each table is built on the first call and then shared by all instances of its class,
// which works because the accessors take the object as an argument and capture none. StringProp
// wraps a pair of string member functions in that form; a JSON value that is not a string makes
// its setter throw.
template <class C>
PropInfo StringProp(std::string name, const std::string& (C::*get)() const, void (C::*set)(std::string)) {
  return props::Make<C>(
      std::move(name), PropKind::String, [get](const C& c) { return (c.*get)(); },
      [set](C& c, const json& v) { (c.*set)(v.get<std::string>()); }, json(""));
}

}  // namespace

const PropertyTable& TCsvDataSet::Properties() const {
  static const PropertyTable table = [] {
    PropertyTable t;
    t.push_back(StringProp<TCsvDataSet>("FileName", &TCsvDataSet::GetFileName, &TCsvDataSet::SetFileName));
    t.push_back(props::Make<TCsvDataSet>(
        "Delimiter", PropKind::String, [](const TCsvDataSet& c) { return std::string(1, c.GetDelimiter()); },
        [](TCsvDataSet& c, const json& v) {
          const std::string s = v.get<std::string>();
          // Anything but exactly one byte, such as an empty string or a two-byte UTF-8 character,
          // is ignored and the delimiter stays as it was.
          if (s.size() == 1) c.SetDelimiter(s[0]);
        },
        json(",")));
    return t;
  }();
  return table;
}

const PropertyTable& TSQLiteDataSet::Properties() const {
  static const PropertyTable table = [] {
    PropertyTable t;
    t.push_back(StringProp<TSQLiteDataSet>("DatabaseName", &TSQLiteDataSet::GetDatabaseName,
                                           &TSQLiteDataSet::SetDatabaseName));
    t.push_back(StringProp<TSQLiteDataSet>("TableName", &TSQLiteDataSet::GetTableName, &TSQLiteDataSet::SetTableName));
    t.push_back(StringProp<TSQLiteDataSet>("SQL", &TSQLiteDataSet::GetSQL, &TSQLiteDataSet::SetSQL));
    return t;
  }();
  return table;
}

}  // namespace varlen
