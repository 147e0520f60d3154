// TPgDataSet: a read-only, repeatable-read transaction with one cursor over
// the query, fetched kFetchRows at a time; First declares it anew (the same
// snapshot, so the same rows). The next batch is asked for as soon as one
// arrives, so that the server makes it while the report works through this
// one. Values are the server's text output, with
// booleans and floating-point numbers written as SQLite writes them, so a
// template reads the same rows from either source alike.
#include "varlen/data/PgDataSet.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#if VARLEN_HAVE_LIBPQ
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <libpq-fe.h>
#include <sqlite3.h>

#include "varlen/platform/SharedLibrary.h"
#endif

namespace varlen {

TPgDataSet::TPgDataSet(TComponent* AOwner) : TDataSet(AOwner) {}

TPgDataSet::~TPgDataSet() { Close(); }

void TPgDataSet::SetTableName(std::string Value) {
  tableName_ = std::move(Value);
  if (!tableName_.empty()) sql_.clear();
}

void TPgDataSet::SetSQL(std::string Value) {
  sql_ = std::move(Value);
  if (!sql_.empty()) tableName_.clear();
}

bool TPgDataSet::IsConnectionUri(const std::string& Text) {
  return Text.rfind("postgresql://", 0) == 0 || Text.rfind("postgres://", 0) == 0;
}

const PropertyTable& TPgDataSet::Properties() const {
  using nlohmann::json;
  static const PropertyTable table = [] {
    PropertyTable t;
    auto text = [&t](std::string name, const std::string& (TPgDataSet::*get)() const,
                     void (TPgDataSet::*set)(std::string)) {
      t.push_back(props::Make<TPgDataSet>(
          std::move(name), PropKind::String, [get](const TPgDataSet& c) { return (c.*get)(); },
          [set](TPgDataSet& c, const json& v) { (c.*set)(v.get<std::string>()); }, json("")));
    };
    text("ConnectionString", &TPgDataSet::GetConnectionString, &TPgDataSet::SetConnectionString);
    text("TableName", &TPgDataSet::GetTableName, &TPgDataSet::SetTableName);
    text("SQL", &TPgDataSet::GetSQL, &TPgDataSet::SetSQL);
    t.push_back(props::Make<TPgDataSet>(
        "Params", PropKind::StringList, [](const TPgDataSet& c) { return c.GetParams(); },
        [](TPgDataSet& c, const json& v) { c.SetParams(v.get<std::vector<std::string>>()); }, json::array()));
    return t;
  }();
  return table;
}

#if VARLEN_HAVE_LIBPQ

// libpq is opened when a PostgreSQL data set is first described or opened.
#define VARLEN_PQ_FUNCTIONS(X)                                                                             \
  X(PQclear) X(PQconnectdbParams) X(PQconninfoFree) X(PQconninfoParse) X(PQconsumeInput) X(PQerrorMessage) \
  X(PQexec) X(PQexecParams) X(PQfinish) X(PQfmod) X(PQfname) X(PQfreemem) X(PQftype) X(PQgetResult)        \
  X(PQgetisnull) X(PQgetlength) X(PQgetvalue) X(PQnfields) X(PQntuples) X(PQresultErrorField)              \
  X(PQresultStatus) X(PQsendQuery) X(PQsendQueryParams) X(PQsetNoticeReceiver) X(PQstatus) X(PQisBusy) \
  X(PQsocket)

namespace {

struct PqFunctions {
  VARLEN_PQ_FUNCTIONS(VARLEN_LIBRARY_POINTER)
};

const LoadedLibrary<PqFunctions>& PqLibrary() {
  static const LoadedLibrary<PqFunctions> lib(VARLEN_PQ_SONAME, [](void* h, PqFunctions& f) {
    return VARLEN_PQ_FUNCTIONS(VARLEN_LIBRARY_BIND) true;
  });
  return lib;
}

// Past the checks in Available, Describe and DoOpen: loaded.
const PqFunctions& Pq() { return *PqLibrary().Get(); }

std::string QuoteIdentifier(std::string_view name) {
  std::string q = "\"";
  for (char c : name) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

// "schema.table" as two identifiers, each quoted; a name without a dot as one.
std::string QuoteTableName(const std::string& name) {
  const size_t dot = name.find('.');
  if (dot == std::string::npos) return QuoteIdentifier(name);
  return QuoteIdentifier(std::string_view(name).substr(0, dot)) + "." +
         QuoteIdentifier(std::string_view(name).substr(dot + 1));
}

constexpr const char kCursor[] = "DECLARE varlen_rows NO SCROLL CURSOR FOR ";
constexpr const char kSampleCursor[] = "DECLARE varlen_size NO SCROLL CURSOR FOR ";
static_assert(sizeof kCursor == sizeof kSampleCursor, "an error's position is counted from the same prefix");

const char kPasswordAdvice[] =
    "the connection string holds a password; give it in PGPASSWORD or in the password file "
    "(~/.pgpass, or the file PGPASSFILE names) instead";

struct OptionsFree {
  void operator()(PQconninfoOption* o) const { Pq().PQconninfoFree(o); }
};
using OptionsPtr = std::unique_ptr<PQconninfoOption, OptionsFree>;

OptionsPtr ParseConnectionString(const std::string& text) {
  char* error = nullptr;
  OptionsPtr options(Pq().PQconninfoParse(text.c_str(), &error));
  Pq().PQfreemem(error);
  return options;
}

// The password, and that of the client's key.
bool IsSecret(std::string_view keyword) { return keyword == "password" || keyword == "sslpassword"; }

bool HoldsPassword(const PQconninfoOption* options) {
  for (const PQconninfoOption* o = options; o && o->keyword; ++o)
    if (IsSecret(o->keyword) && o->val && *o->val) return true;
  return false;
}

// libpq's messages run over several lines ("FATAL:  ...", hints and
// sentences going on indented by a tab); ours are one.
std::string OneLine(std::string_view text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    const bool continued = !line.empty() && (line[0] == '\t' || line[0] == ' ');
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
    for (std::string_view severity : {"FATAL:  ", "ERROR:  "})
      if (line.substr(0, severity.size()) == severity) line.remove_prefix(severity.size());
    if (line.empty()) continue;
    // An indented line that goes on in lower case goes on the sentence.
    const bool sentence = continued && line[0] >= 'a' && line[0] <= 'z';
    if (!out.empty()) out += sentence ? " " : "; ";
    out += line;
  }
  return out;
}

// Type oids of the types whose text is rewritten, and of those with a size.
constexpr Oid kBoolOid = 16, kFloat4Oid = 700, kFloat8Oid = 701, kBpcharOid = 1042, kVarcharOid = 1043,
              kNumericOid = 1700;

// varchar(n) and char(n): n; numeric(p,s): p digits and the decimal point.
int DeclaredWidth(Oid type, int typmod) {
  if (typmod < 4) return 0;
  if (type == kBpcharOid || type == kVarcharOid) return typmod - 4;
  if (type != kNumericOid) return 0;
  const int precision = ((typmod - 4) >> 16) & 0xffff, scale = (typmod - 4) & 0xffff;
  return precision + (scale > 0 ? 1 : 0);
}

}  // namespace

bool TPgDataSet::Available() { return PqLibrary().Get() != nullptr; }

std::string TPgDataSet::Describe() const {
  if (!Available()) return "PostgreSQL";  // a password cannot be looked for
  const OptionsPtr options = ParseConnectionString(connectionString_);
  // What cannot be read might hold a password where it is not looked for.
  if (!options) return "the PostgreSQL connection string";
  if (!HoldsPassword(options.get())) return connectionString_;
  std::string shown;
  for (const PQconninfoOption* o = options.get(); o->keyword; ++o)
    if (o->val && *o->val && !IsSecret(o->keyword))
      shown += (shown.empty() ? "" : " ") + std::string(o->keyword) + "=" + o->val;
  return shown.empty() ? "PostgreSQL" : shown;
}

std::vector<std::string> TPgDataSet::DoOpen() {
  if (connectionString_.empty()) Fail("no connection string");
  if (!Available()) Fail("cannot load libpq, which PostgreSQL data sets need: " + PqLibrary().Error());
  {
    char* error = nullptr;
    const OptionsPtr options(Pq().PQconninfoParse(connectionString_.c_str(), &error));
    if (!options) {
      std::string why = error ? OneLine(error) : "out of memory";
      Pq().PQfreemem(error);
      // libpq quotes the whole URI, password and all, after the reason.
      if (const size_t at = why.find(": \"" + connectionString_ + "\""); at != std::string::npos)
        why.erase(at, connectionString_.size() + 4);
      Fail("bad connection string: " + why);
    }
    if (HoldsPassword(options.get())) Fail(kPasswordAdvice);
  }
  if (tableName_.empty() && sql_.empty()) Fail("no table named and no query given");
  if (!tableName_.empty() && !params_.empty()) Fail("parameters belong to a query; a table takes none");
  query_ = sql_.empty() ? "SELECT * FROM " + QuoteTableName(tableName_) : sql_;

  // The dbname entry is expanded into the whole connection string; the
  // entries after it override what it says.
  // The connect timeout goes before it: the string's own wins.
  const std::string connectTimeout = std::to_string(timeout_);
  const char* const keywords[] = {"connect_timeout", "dbname", "client_encoding", "fallback_application_name",
                                  nullptr};
  const char* const values[] = {connectTimeout.c_str(), connectionString_.c_str(), "UTF8", "varlen", nullptr};
  conn_ = Pq().PQconnectdbParams(keywords + (timeout_ > 0 ? 0 : 1), values + (timeout_ > 0 ? 0 : 1), 1);
  try {
    if (Pq().PQstatus(conn_) != CONNECTION_OK) {
      const std::string why = OneLine(Pq().PQerrorMessage(conn_));
      if (timeout_ > 0 && why.find("timeout expired") != std::string::npos) FailTimeout();
      Fail("cannot connect: " + why);
    }
    // Nothing on standard error; a session ended while idle says why only
    // here (its FATAL message comes as a notice).
    serverFatal_.clear();
    Pq().PQsetNoticeReceiver(
        conn_,
        [](void* self, const PGresult* notice) {
          const char* severity = Pq().PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
          const char* primary = Pq().PQresultErrorField(notice, PG_DIAG_MESSAGE_PRIMARY);
          if (severity && primary && std::string_view(severity) == "FATAL")
            static_cast<TPgDataSet*>(self)->serverFatal_ = primary;
        },
        this);
    Pq().PQclear(Exec("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY; SET LOCAL DateStyle TO ISO"));
    DeclareCursor();
    Fetch();
    const int columns = Pq().PQnfields(batch_);
    if (columns == 0) Fail("the query returns no columns");
    std::vector<std::string> names;
    kinds_.assign(static_cast<size_t>(columns), Kind::Text);
    declaredWidths_.assign(static_cast<size_t>(columns), 0);
    for (int i = 0; i < columns; ++i) {
      names.emplace_back(Pq().PQfname(batch_, i));
      const Oid type = Pq().PQftype(batch_, i);
      auto& kind = kinds_[static_cast<size_t>(i)];
      if (type == kBoolOid) kind = Kind::Bool;
      if (type == kFloat4Oid || type == kFloat8Oid) kind = Kind::Float;
      declaredWidths_[static_cast<size_t>(i)] = DeclaredWidth(type, Pq().PQfmod(batch_, i));
    }
    buffers_.assign(static_cast<size_t>(columns), std::string());
    sampleWidths_.assign(static_cast<size_t>(columns), -1);
    return names;
  } catch (...) {
    DoClose();
    throw;
  }
}

void TPgDataSet::DoClose() {
  if (conn_) {  // only once connected is libpq loaded
    Pq().PQclear(batch_);
    Pq().PQclear(next_);
    // Ending the session ends its transaction and cursors.
    Pq().PQfinish(conn_);
  }
  batch_ = next_ = nullptr;
  conn_ = nullptr;
  pending_ = false;
  rows_ = row_ = 0;
  kinds_.clear();
  declaredWidths_.clear();
  buffers_.clear();
  sampleWidths_.clear();
}

PGresult* TPgDataSet::Exec(const std::string& Command, bool WithParams) {
  Settle();
  int sent;
  if (WithParams) {
    std::vector<const char*> values;
    for (const auto& p : params_) values.push_back(p.c_str());
    sent = Pq().PQsendQueryParams(conn_, Command.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                             nullptr, 0);
  } else {
    sent = Pq().PQsendQuery(conn_, Command.c_str());
  }
  if (!sent) FailOn(nullptr, WithParams);
  // The result of the last statement, unless one before it failed.
  PGresult* result = nullptr;
  for (;;) {
    AwaitResult();
    PGresult* next = Pq().PQgetResult(conn_);
    if (!next) break;
    const ExecStatusType status = Pq().PQresultStatus(result);
    if (result && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      Pq().PQclear(next);
      continue;
    }
    Pq().PQclear(result);
    result = next;
  }
  const ExecStatusType status = Pq().PQresultStatus(result);
  if (!result || (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)) FailOn(result, WithParams);
  return result;
}

void TPgDataSet::AwaitResult() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeout_);
  for (;;) {
    // A failure of the connection shows in the result taken next.
    if (!Pq().PQconsumeInput(conn_) || !Pq().PQisBusy(conn_)) return;
    int wait = -1;
    if (timeout_ > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) FailTimeout();
      wait = static_cast<int>(std::min<long long>(left, 60000));
    }
    pollfd socket{Pq().PQsocket(conn_), POLLIN, 0};
    if (::poll(&socket, 1, wait) < 0 && errno != EINTR) return;
  }
}

void TPgDataSet::FailTimeout() {
  std::string message = "no answer from the server within " + std::to_string(timeout_) + " s";
  if (conn_ && Pq().PQstatus(conn_) == CONNECTION_OK && GetRecNo() > 0)
    message += " after record " + std::to_string(GetRecNo());
  Fail(message + " (is it stopped or overloaded? a longer wait: the data set's Timeout, varlen run --pg-timeout)");
}

void TPgDataSet::FailOn(PGresult* Result, bool WithParams) {
  std::string message;
  if (Pq().PQstatus(conn_) == CONNECTION_BAD) {
    message = "the connection to the server was lost";
    if (GetRecNo() > 0) message += " after record " + std::to_string(GetRecNo());
    const char* primary = Pq().PQresultErrorField(Result, PG_DIAG_MESSAGE_PRIMARY);
    message += ": " + (!serverFatal_.empty() ? serverFatal_ : primary ? primary : OneLine(Pq().PQerrorMessage(conn_)));
  } else if (const char* primary = Pq().PQresultErrorField(Result, PG_DIAG_MESSAGE_PRIMARY)) {
    message = primary;
    const char* position = Pq().PQresultErrorField(Result, PG_DIAG_STATEMENT_POSITION);
    const long column = position ? std::atol(position) - static_cast<long>(sizeof kCursor - 1) : 0;
    if (WithParams && !sql_.empty() && column > 0)
      message = "SQL error at column " + std::to_string(column) + " of the query: " + message;
    else if (WithParams && !sql_.empty())
      message = "SQL error: " + message;
  } else {
    message = OneLine(Pq().PQerrorMessage(conn_));
  }
  Pq().PQclear(Result);
  Fail(message);
}

void TPgDataSet::DeclareCursor() {
  Pq().PQclear(Exec(kCursor + query_, true));
  batchNo_ = 0;
  exhausted_ = false;
}

void TPgDataSet::SendFetch() {
  static const std::string command = "FETCH FORWARD " + std::to_string(kFetchRows) + " FROM varlen_rows";
  if (!Pq().PQsendQuery(conn_, command.c_str())) FailOn(nullptr, false);
  pending_ = true;
}

void TPgDataSet::Settle() {
  if (!pending_) return;
  pending_ = false;
  AwaitResult();
  PGresult* result = Pq().PQgetResult(conn_);
  for (;;) {
    AwaitResult();
    PGresult* more = Pq().PQgetResult(conn_);
    if (!more) break;
    Pq().PQclear(more);
  }
  if (Pq().PQresultStatus(result) != PGRES_TUPLES_OK) FailOn(result, false);
  next_ = result;
}

bool TPgDataSet::Fetch() {
  Pq().PQclear(batch_);
  batch_ = nullptr;
  if (!next_) {
    if (!pending_) SendFetch();
    Settle();
  }
  std::swap(batch_, next_);
  rows_ = Pq().PQntuples(batch_);
  row_ = 0;
  exhausted_ = rows_ < kFetchRows;
  if (!exhausted_) SendFetch();
  return rows_ > 0;
}

bool TPgDataSet::DoFirst() {
  if (batchNo_ > 0) {
    Settle();
    Pq().PQclear(next_);
    next_ = nullptr;
    Pq().PQclear(Exec("CLOSE varlen_rows"));
    DeclareCursor();
    return Fetch();
  }
  row_ = 0;
  return rows_ > 0;
}

bool TPgDataSet::DoNext() {
  if (++row_ < rows_) {
    // Takes in what has come of the next batch, so the server need not
    // wait for room in the socket.
    if (pending_ && (row_ & 255) == 0) Pq().PQconsumeInput(conn_);
    return true;
  }
  if (exhausted_) return false;
  ++batchNo_;
  return Fetch();
}

std::string_view TPgDataSet::Mapped(PGresult* Result, int Row, int Index, std::string& Buffer) const {
  if (Pq().PQgetisnull(Result, Row, Index)) return {};
  const char* v = Pq().PQgetvalue(Result, Row, Index);
  const size_t n = static_cast<size_t>(Pq().PQgetlength(Result, Row, Index));
  switch (kinds_[static_cast<size_t>(Index)]) {
    case Kind::Text:
      break;
    case Kind::Bool:
      return *v == 't' ? "1" : "0";
    case Kind::Float: {
      double d = 0;
      const auto [end, ec] = std::from_chars(v, v + n, d);
      if (ec != std::errc() || end != v + n || !std::isfinite(d)) break;  // NaN, Infinity
      char text[40];
      sqlite3_snprintf(sizeof text, text, "%!.15g", d);
      Buffer = text;
      return Buffer;
    }
  }
  return {v, n};
}

std::string_view TPgDataSet::DoValue(int Index) const {
  return Mapped(batch_, row_, Index, buffers_[static_cast<size_t>(Index)]);
}

int TPgDataSet::DoDisplayWidth(int Index) {
  if (const int declared = declaredWidths_[static_cast<size_t>(Index)]; declared > 0) return declared;
  if (sampleWidths_[static_cast<size_t>(Index)] < 0) {
    // A second cursor over the first rows, so the open one keeps its place.
    std::fill(sampleWidths_.begin(), sampleWidths_.end(), 0);
    Pq().PQclear(Exec(kSampleCursor + query_, true));
    PGresult* sample = Exec("FETCH FORWARD " + std::to_string(kWidthSample) + " FROM varlen_size");
    std::string buffer;
    for (int row = 0; row < Pq().PQntuples(sample); ++row)
      for (int i = 0; i < static_cast<int>(sampleWidths_.size()); ++i) {
        auto& w = sampleWidths_[static_cast<size_t>(i)];
        w = std::max(w, static_cast<int>(Mapped(sample, row, i, buffer).size()));
      }
    Pq().PQclear(sample);
    Pq().PQclear(Exec("CLOSE varlen_size"));
  }
  return sampleWidths_[static_cast<size_t>(Index)];
}

#else  // no libpq in this build

bool TPgDataSet::Available() { return false; }

std::string TPgDataSet::Describe() const { return "PostgreSQL"; }

std::vector<std::string> TPgDataSet::DoOpen() {
  Fail("not in this build of Varlen, which was built without libpq");
}
void TPgDataSet::DoClose() {}
bool TPgDataSet::DoFirst() { return false; }
bool TPgDataSet::DoNext() { return false; }
std::string_view TPgDataSet::DoValue(int) const { return {}; }
int TPgDataSet::DoDisplayWidth(int) { return 0; }

#endif

}  // namespace varlen
