// The reports a server offers, read from its configuration file, and the
// checks of the parameters a request gives them.
//
//   [orders]
//   title = Orders by region
//   template = ../templates/orders.htm      ; html; also template.txt, template.rtf
//   data = ../../out/sample.db              ; SQLite, CSV, or a postgresql:// URI
//   query = SELECT * FROM orders_by_region WHERE $1 = '' OR region = $1
//   param.1 = region text max=20 values=East,West,North,South default=
//   group.1 = customer
//   options = prAutoSum prDoubleParse
//   page-size = 50
//
// Relative names are taken from the configuration file's folder.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace varlen::server {

struct ParamSpec {
  enum Type { Integer, Number, Date, Text };
  int position = 0;  // $N of the query
  std::string name;
  Type type = Text;
  size_t maxLength = 100;
  std::vector<std::string> allowed;  // empty: any value of the type
  bool hasDefault = false;
  std::string defaultValue;
};

struct ReportSpec {
  std::string name, title;
  std::map<std::string, std::string> templates;  // "html", "rtf", "txt" -> absolute path
  std::string defaultFormat;                     // the kind of "template"
  std::string data, table, query;
  std::vector<ParamSpec> params;  // by position
  std::vector<std::string> runArgs;  // groups, options and page sizes as `varlen run` takes them
};

struct ServeConfig {
  std::string file;
  std::vector<ReportSpec> reports;

  // Throws varlen::Exception naming the file, the report and the key at fault.
  static ServeConfig Load(const std::string& File);
  const ReportSpec* Find(const std::string& Name) const;
};

// Empty when Value is a valid value of the parameter, else what is wrong.
std::string CheckParam(const ParamSpec& Spec, const std::string& Value);
const char* TypeName(ParamSpec::Type Type);

}  // namespace varlen::server
