// varlen new: the report expert's format file for columns of a data set.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "Options.h"
#include "Verb.h"
#include "varlen/data/CsvDataSet.h"
#include "varlen/data/DataFiles.h"
#include "varlen/data/SQLiteDataSet.h"
#include "varlen/design/CodeTemplate.h"
#include "varlen/design/ReportExpert.h"
#include "varlen/platform/Exception.h"

namespace varlen::cli {
namespace {

namespace fs = std::filesystem;

// Writes an HTML report template over chosen columns of an SQLite or CSV data set and prints the
// shell command that runs it. NewReport checks the options, opens the data, lets the report expert
// build the template text and writes it, with a form unit beside it on request. It then compares
// column names with the template's field names to decide whether the printed command must rename
// columns. Option errors are thrown before the template is written, and standard output carries
// only the command.
struct NewOptions {
  // An empty string stands for an option that was not given; an empty unit, for example, means
  // that no form unit is written.
  std::string data, table, query, delimiter, fields, title = "My Report", format = "REPORT", out, unit;
  bool noPageNumber = false, noDate = false, landscape = false, force = false;
};

// Quotes a value as one word for a POSIX shell. Words made of plain characters stay readable;
// anything else, the empty string included, goes into single quotes. A single quote cannot be
// escaped inside those, so it closes them, adds an escaped quote and reopens: it's becomes
// 'it'\''s'.
std::string ShellWord(const std::string& s) {
  if (!s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::string("/._-+=:,").find(c) != std::string::npos;
      }))
    return s;
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Makes a quoted SQL identifier by doubling the quotes inside it: a"b becomes "a""b".
std::string SqlName(const std::string& s) {
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// A CSV header cell as the reader takes it back.
std::string CsvCell(const std::string& s, char delimiter) {
  // The test for emptiness comes first because front and back need at least one character. Blanks
  // at either end call for quotes as well, so that they remain part of the name.
  const bool plain = !s.empty() && s.find_first_of(std::string("\"\r\n") + delimiter) == std::string::npos &&
                     s.front() != ' ' && s.back() != ' ';
  if (plain) return s;
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Splits at commas, trims blanks and drops empty entries, so "a, ,b," gives "a" and "b". A column
// whose name contains a comma cannot be given this way.
std::vector<std::string> SplitFields(const std::string& list) {
  std::vector<std::string> out;
  size_t at = 0;
  // With a trailing comma, at equals the size once; substr then returns an empty string, and the
  // next step ends the loop.
  while (at <= list.size()) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(at, end - at);
    name.erase(0, name.find_first_not_of(' '));
    // For an entry of blanks only, the line above has already emptied it; npos + 1 wraps to 0
    // here, so the erase is still valid.
    name.erase(name.find_last_not_of(' ') + 1);
    if (!name.empty()) out.push_back(name);
    at = end + 1;
  }
  return out;
}

std::string Upper(std::string s) {
  // toupper is undefined for negative values other than EOF, hence the cast for bytes above 127.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The order matters: whatever can be judged from the options alone is checked before the data set
// is opened, and the template text is complete before the file is touched.
int NewReport(const NewOptions& o) {
  if (!IsHtmlFileName(o.out)) throw CLI::ValidationError("--out", "the report is HTML: name a .htm or .html file");
  if (auto why = CheckFormatName(o.format); !why.empty()) throw CLI::ValidationError("--format", why);
  const std::vector<std::string> names = SplitFields(o.fields);
  if (names.empty()) throw CLI::ValidationError("--fields", "name at least one column");
  if (names.size() > static_cast<size_t>(kMaxExpertColumns))
    throw CLI::ValidationError("--fields", std::to_string(names.size()) + " columns: a report line holds " +
                                               std::to_string(kMaxExpertColumns) + " fields at most");
  const std::string out = AbsolutePath(o.out);
  if (fs::exists(out) && !o.force)
    throw Exception(o.out + " exists; --force replaces it (the old file is kept as " + o.out + ".bak)");

  const std::string file = AbsolutePath(o.data);
  std::unique_ptr<TDataSet> data;
  // Only an SQLite database is treated apart; data of any other kind is read as CSV.
  const bool sqlite = DataFileKindOf(file) == DataFileKind::SQLite;
  std::string table = o.table;
  char delimiter = ',';
  if (sqlite) {
    if (!o.delimiter.empty())
      throw CLI::ValidationError("--delimiter", "only for CSV data; " + o.data + " is an SQLite database");
    if (table.empty() && o.query.empty()) {
      // As varlen run does: the database's only table.
      const std::vector<std::string> tables = TSQLiteDataSet::TableNames(file);
      if (tables.size() != 1) {
        std::string list;
        for (const auto& t : tables) list += (list.empty() ? "" : ", ") + t;
        throw CLI::ValidationError("--table", o.data + " holds " +
                                                  (tables.empty() ? std::string("no table") : "the tables " + list) +
                                                  ": name one with --table, or give --query");
      }
      // Only the local copy is filled. The renaming query below needs the table's name, while the
      // plain command tests o.table and so leaves --table out.
      table = tables.front();
    }
    auto db = std::make_unique<TSQLiteDataSet>(nullptr);
    db->SetDatabaseName(file);
    if (!table.empty()) db->SetTableName(table);
    else db->SetSQL(o.query);
    data = std::move(db);
  } else {
    if (!o.table.empty() || !o.query.empty())
      throw CLI::ValidationError(o.table.empty() ? "--query" : "--table",
                                 "only for an SQLite database; " + o.data + " is read as CSV");
    auto csv = std::make_unique<TCsvDataSet>(nullptr);
    csv->SetFileName(file);
    if (!o.delimiter.empty()) delimiter = DelimiterOption("--delimiter", o.delimiter);
    csv->SetDelimiter(delimiter);
    data = std::move(csv);
  }
  data->SetName("DataSet1");
  data->Open();
  TExpertReport r;
  r.FormatName = o.format;
  r.Title = o.title;
  r.PageNo = !o.noPageNumber;
  r.DateTime = !o.noDate;
  r.Columns = ExpertColumnsOf(*data, names);
  const std::string text = ExpertFormatText(r);
  WriteFileWithBackup(out, text);

  std::vector<std::string> columns;
  for (const auto& c : r.Columns) columns.push_back(c.Column);
  // Entry i of columns and of fields belongs to the same report column; the handlers and both ways
  // of renaming rely on this pairing.
  const std::vector<std::string> fields = ReportFieldNames(columns);
  // Depends on the number of columns alone. The first page gets three lines more, so a size of 40
  // would go with 43, and the unit and the printed command must use the same pair.
  const int pg = ExpertPageSize(static_cast<int>(columns.size()));
  if (!o.unit.empty()) {
    TUnitOutline outline;
    outline.DataSet = "DataSet1";
    outline.DataSetClass = sqlite ? "TSQLiteDataSet" : "TCsvDataSet";
    std::vector<std::pair<std::string, std::string>> pairs;
    for (size_t i = 0; i < columns.size(); ++i) pairs.emplace_back(columns[i], fields[i]);
    outline.Handlers = DataSetHandlers(outline.Component, outline.DataSet, pairs);
    // These strings become C++ statements in the generated unit, which is where the orientation is
    // kept, since the template has no place for it.
    outline.Setup = {"  " + outline.Component + "->SetOrientation(" +
                      std::string(o.landscape ? "varlen::orLandscape" : "varlen::orPortrait") + ");",
                  "  " + outline.Component + "->SetPgSize(" + std::to_string(pg) + ");",
                  "  " + outline.Component + "->SetFirstPgSize(" + std::to_string(pg + 3) + ");"};
    const std::string dir = AbsolutePath(o.unit);
    fs::create_directories(dir);
    const TUnitFiles unit = WriteUnit(outline, {});
    WriteFileWithBackup(dir + "/" + outline.BaseName + ".h", unit.Header);
    WriteFileWithBackup(dir + "/" + outline.BaseName + ".cpp", unit.Source);
  }

  // The run fills fields by column name (any case): columns whose field
  // name differs otherwise are renamed by the query.
  bool renamed = false;
  // Compared in upper case because the run ignores case: a column "Name" with the field NAME needs
  // no renaming. A single column that differs is enough to rename through the query or the header.
  for (size_t i = 0; i < columns.size(); ++i) renamed |= Upper(columns[i]) != fields[i];
  std::string cmd = "varlen run " + ShellWord(o.out) + " --data " + ShellWord(o.data);
  if (renamed && sqlite) {
    // Every name quoted: columns and fields may be SQL keywords (ORDER, GROUP).
    std::string select = "SELECT ";
    for (size_t i = 0; i < columns.size(); ++i)
      select += (i ? ", " : "") + SqlName(columns[i]) + " AS " + SqlName(fields[i]);
    // A query of the user's becomes a subquery in parentheses, so its result columns can be
    // renamed without changing its text.
    select += " FROM " + (table.empty() ? "(" + o.query + ")" : SqlName(table));
    cmd += " --query " + ShellWord(select);
  } else if (renamed) {
    // varlen run fills CSV fields by the header's names: the header goes in
    // renamed, ahead of the file's records, on standard input.
    std::string header;
    // Goes through all columns of the file, not just the chosen ones, because the records that
    // follow still hold every cell and are matched to the header by position. Columns outside the
    // report keep their names.
    for (int c = 0; c < data->GetFieldCount(); ++c) {
      const std::string column = data->Fields(c).GetFieldName();
      // The command drops the old header with tail -n +2, which skips exactly one physical line; a
      // header cell with a line break would leave part of itself among the records.
      if (column.find_first_of("\r\n") != std::string::npos)
        throw Exception("the column \"" + column + "\" holds a line break; rename the columns in the CSV header");
      std::string name = column;
      for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == column) name = fields[i];
      header += (c ? std::string(1, delimiter) : std::string()) + CsvCell(name, delimiter);
    }
    // The header is quoted twice, by CsvCell for the CSV reader and by ShellWord for the shell. It
    // is passed to printf as an argument and not as the format, so percent signs and backslashes
    // in it stay as they are.
    cmd = "{ printf '%s\\n' " + ShellWord(header) + "; tail -n +2 " + ShellWord(o.data) + "; } | varlen run " +
          ShellWord(o.out) + " --data -";
  } else {
    if (!o.table.empty()) cmd += " --table " + ShellWord(o.table);
    if (!o.query.empty()) cmd += " --query " + ShellWord(o.query);
  }
  // Can only be set for CSV data here, since the option was refused above for a database; it is
  // needed with the renamed header too, which is joined with the same delimiter.
  if (!o.delimiter.empty()) cmd += " --delimiter " + ShellWord(o.delimiter);
  cmd += " --page-size " + std::to_string(pg) + " --first-page-size " + std::to_string(pg + 3);
  std::printf("%s\n", cmd.c_str());
  // With --unit the orientation has gone into the unit's setup lines, so the warning is only for a
  // call where it would have no effect. It goes to standard error and leaves the printed command
  // usable.
  if (o.landscape && o.unit.empty())
    Warn("the orientation is the report's, not the template's: --landscape goes into the unit (--unit DIR)");
  return kExitOk;
}

RegisterVerb newVerb(65, [](CLI::App& app, int* exitCode) {
  auto* cmd = app.add_subcommand("new", "Write a simple report over columns of a data set (title, date and page "
                                        "line, column headings, a table row per record) and print the run command");
  auto o = std::make_shared<NewOptions>();
  cmd->add_option("--data", o->data, "SQLite database or CSV file")->required();
  auto* table = cmd->add_option("--table", o->table,
                                "Table or view of the database; without --table and --query its only table");
  auto* query = cmd->add_option("--query", o->query, "SQL statement of the database");
  // A table and a query together are refused at parsing, so NewReport can let a non-empty table
  // decide which of the two the data set gets.
  table->excludes(query);
  cmd->add_option("--delimiter", o->delimiter, "Field separator of CSV data: one character, \\t for a tab (default \",\")")
      ->type_name("CHAR");
  cmd->add_option("--fields", o->fields, "Columns of the report, comma-separated, in their order")->required();
  cmd->add_option("--title", o->title, "Title of the report")->capture_default_str();
  cmd->add_flag("--no-page-number", o->noPageNumber, "No page number");
  cmd->add_flag("--no-date", o->noDate, "No date and time");
  cmd->add_flag("--landscape", o->landscape, "Landscape pages (in the unit of --unit)");
  cmd->add_option("--format", o->format, "Name of the format in the file")->capture_default_str();
  cmd->add_option("--out", o->out, "The report's template (.htm or .html)")->required();
  cmd->add_flag("--force", o->force, "Replace an existing template (kept as OUT.bak)");
  cmd->add_option("--unit", o->unit, "Also write a form unit (Form1.h, Form1.cpp) whose handlers feed the report "
                                     "from the data set, into this folder");
  cmd->callback([=] { *exitCode = NewReport(*o); });
});

}  // namespace
}  // namespace varlen::cli
