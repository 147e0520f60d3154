/*
 * Reads an INI file into a ServeConfig: each section becomes one ReportSpec with its templates,
 * data source, query parameters and the arguments for a run. Load goes through a section's keys
 * one by one, then checks what can only be judged once the section is complete. It throws at the
 * first fault, so a caller gets a whole configuration or none. CheckParam judges a value by its
 * parameter's spec, and Load applies it to non-empty defaults. Find looks a loaded report up by
 * its section name.
 */
#include "varlen/server/ServeConfig.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "varlen/platform/Exception.h"
#include "varlen/platform/IniFile.h"

namespace varlen::server {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::vector<std::string> SplitComma(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, ',')) parts.push_back(part);
  // getline yields nothing after a final comma, so the last empty part is added by hand: "A,B,"
  // gives A, B and an empty one, which lets a values= list admit an empty value.
  if (!text.empty() && text.back() == ',') parts.emplace_back();
  return parts;
}

bool IsUri(const std::string& s) { return s.rfind("postgresql://", 0) == 0 || s.rfind("postgres://", 0) == 0; }

// An extension other than .rtf or .txt, or none at all, counts as html. Load asks this only for
// the plain "template" key.
std::string KindOfTemplate(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".rtf") return "rtf";
  if (ext == ".txt") return "txt";
  return "html";
}

// Holds for report names and parameter names alike. ViewerPage puts a report's name into its
// script unescaped, so quotes and backslashes must stay out of this set.
bool ValidName(const std::string& name) {
  return !name.empty() && name.size() <= 64 &&
         std::all_of(name.begin(), name.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-' || c == '.'; });
}

}  // namespace

const char* TypeName(ParamSpec::Type Type) {
  switch (Type) {
    case ParamSpec::Integer: return "integer";
    case ParamSpec::Number: return "number";
    case ParamSpec::Date: return "date";
    case ParamSpec::Text: return "text";
  }
  return "text";
}

// Returns an empty string for a value that passes, else a phrase to complete a message such as
// Load's "the default is ...". The first check that fails gives the answer.
std::string CheckParam(const ParamSpec& Spec, const std::string& Value) {
  if (Value.size() > Spec.maxLength)
    return "longer than " + std::to_string(Spec.maxLength) + " characters";
  // The explicit length 3 is needed: without it the string would end at its leading NUL and
  // nothing would be searched for.
  if (Value.find_first_of(std::string("\0\r\n", 3)) != std::string::npos) return "holds a control character";
  // A list of allowed values decides alone and the type is not consulted. The comparison is by
  // text, so with values=1,2 the value "01" is refused.
  if (!Spec.allowed.empty()) {
    if (std::find(Spec.allowed.begin(), Spec.allowed.end(), Value) == Spec.allowed.end()) {
      std::string list;
      for (const auto& a : Spec.allowed) list += (list.empty() ? "" : ", ") + (a.empty() ? "(empty)" : a);
      return "not one of " + list;
    }
    return {};
  }
  // A spec with an empty default accepts an empty value whatever its type; the integer, number and
  // date cases below would refuse it.
  if (Value.empty() && Spec.hasDefault && Spec.defaultValue.empty()) return {};
  const char* b = Value.data();
  const char* e = b + Value.size();
  switch (Spec.type) {
    case ParamSpec::Integer: {
      long long v = 0;
      auto r = std::from_chars(b, e, v);
      // from_chars stops at the first character it cannot use, so r.ptr must have reached the end:
      // "12x" stops at the x. A number too big for long long sets r.ec.
      if (Value.empty() || r.ec != std::errc() || r.ptr != e) return "not an integer";
      return {};
    }
    case ParamSpec::Number: {
      double v = 0;
      auto r = std::from_chars(b, e, v);
      // from_chars also reads exponents, infinities and NaN. The search for their letters turns
      // away "1e5", "inf" and "nan".
      if (Value.empty() || r.ec != std::errc() || r.ptr != e || Value.find_first_of("eEiInN") != std::string::npos)
        return "not a number (digits with an optional sign and \".\")";
      return {};
    }
    case ParamSpec::Date: {
      std::tm tm{};
      const char* end = strptime(Value.c_str(), "%Y-%m-%d", &tm);
      // strptime takes months and days of one digit too; the length of 10 insists on the zeros, so
      // "2024-1-5" with its 8 characters fails.
      if (Value.size() != 10 || !end || *end) return "not a date YYYY-MM-DD";
      std::tm check = tm;
      check.tm_isdst = -1;
      const int day = tm.tm_mday, month = tm.tm_mon;
      // timegm carries days a month does not have into the next one: 2023-02-30 becomes 2 March,
      // and day 2 no longer matches the 30 that was read.
      timegm(&check);
      if (check.tm_mday != day || check.tm_mon != month) return "not a date of the calendar";
      return {};
    }
    case ParamSpec::Text: return {};
  }
  return {};
}

ServeConfig ServeConfig::Load(const std::string& File) {
  ServeConfig config;
  config.file = fs::absolute(File).lexically_normal().string();
  if (!fs::is_regular_file(config.file)) throw Exception(File + ": no such configuration file");
  const TIniFile ini(config.file);
  const fs::path folder = fs::path(config.file).parent_path();
  // Relative names count from the configuration file's folder, not from the working directory. An
  // absolute name replaces the folder when joined; empty names and database URIs pass unchanged.
  auto resolve = [&](const std::string& name) {
    if (name.empty() || IsUri(name)) return name;
    return (folder / name).lexically_normal().string();
  };
  for (const std::string& section : ini.ReadSections()) {
    ReportSpec r;
    r.name = section;
    auto fail = [&](const std::string& what) -> Exception {
      return Exception(config.file + ": [" + section + "] " + what);
    };
    if (!ValidName(section)) throw fail("a report's name is letters, digits, '_', '-' and '.' (at most 64)");
    const TStringList keys = ini.ReadSection(section);
    for (const std::string& key : keys) {
      std::string k = key;
      std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return std::tolower(c); });
      // The value is read by the key as spelt in the file; k, in lower case, serves for comparing.
      const std::string value = ini.ReadString(section, key, "");
      if (k == "title") {
        r.title = value;
      } else if (k == "template" || k == "template.html" || k == "template.rtf" || k == "template.txt") {
        const std::string path = resolve(value);
        if (!fs::is_regular_file(path)) throw fail(key + ": no such template " + path);
        // "template." has nine characters, so "template.rtf" leaves "rtf". A later key of the same
        // kind replaces the path stored before.
        const std::string kind = k == "template" ? KindOfTemplate(path) : k.substr(9);
        if (k == "template") r.defaultFormat = kind;
        r.templates[kind] = path;
      } else if (k == "data") {
        r.data = resolve(value);
        if (!IsUri(r.data) && (!fs::exists(r.data) || fs::is_directory(r.data))) throw fail("data: no such file " + r.data);
        if (IsUri(r.data) && r.data.find('@') != std::string::npos &&
            r.data.substr(0, r.data.find('@')).find(':', 13) != std::string::npos)
          throw fail("data: the URI holds a password; give it in PGPASSWORD or ~/.pgpass");
      } else if (k == "table") {
        r.table = value;
      } else if (k == "query") {
        r.query = value;
      } else if (k.rfind("param.", 0) == 0) {
        ParamSpec p;
        const std::string number = k.substr(6);
        auto res = std::from_chars(number.data(), number.data() + number.size(), p.position);
        if (res.ec != std::errc() || res.ptr != number.data() + number.size() || p.position < 1 || p.position > 99)
          throw fail(key + ": the parameter's number (param.N, $N of the query) is 1 to 99");
        const std::vector<std::string> w = Words(value);
        if (w.size() < 2) throw fail(key + ": give NAME TYPE [max=N] [values=A,B] [default=V]");
        p.name = w[0];
        if (!ValidName(p.name)) throw fail(key + ": a parameter's name is letters, digits, '_', '-' and '.'");
        const std::string& type = w[1];
        if (type == "integer") p.type = ParamSpec::Integer;
        else if (type == "number") p.type = ParamSpec::Number;
        else if (type == "date") p.type = ParamSpec::Date;
        else if (type == "text") p.type = ParamSpec::Text;
        else throw fail(key + ": unknown type " + type + " (integer, number, date, text)");
        for (size_t i = 2; i < w.size(); ++i) {
          const std::string& a = w[i];
          // The floor of 1 is applied before the cast, as a negative number would turn into a huge
          // size_t.
          if (a.rfind("max=", 0) == 0) p.maxLength = static_cast<size_t>(std::max(1, std::atoi(a.c_str() + 4)));
          else if (a.rfind("values=", 0) == 0) p.allowed = SplitComma(a.substr(7));
          else if (a.rfind("default=", 0) == 0) p.hasDefault = true, p.defaultValue = a.substr(8);
          else throw fail(key + ": unknown attribute " + a + " (max=, values=, default=)");
        }
        // Checked after the loop, so that max= and values= count even when they stand behind
        // default=.
        if (p.hasDefault && !p.defaultValue.empty())
          if (std::string bad = CheckParam(p, p.defaultValue); !bad.empty())
            throw fail(key + ": the default is " + bad);
        r.params.push_back(std::move(p));
      } else if (k.rfind("group.", 0) == 0) {
        r.runArgs.insert(r.runArgs.end(), {"--group", k.substr(6) + "=" + value});
      } else if (k.rfind("set.", 0) == 0) {
        // The name is cut from key, not k, so its case survives; a group's name above goes on in
        // lower case.
        r.runArgs.insert(r.runArgs.end(), {"--set", key.substr(4) + "=" + value});
      } else if (k == "options") {
        for (const std::string& o : Words(value)) r.runArgs.insert(r.runArgs.end(), {"--option", o});
      } else if (k == "page-size" || k == "first-page-size" || k == "page-height" || k == "delimiter" ||
                 k == "language" || k == "date-format") {
        r.runArgs.insert(r.runArgs.end(), {"--" + k, value});
      } else if (k == "trim-lines" || k == "no-page-breaks" || k == "raw-values" || k == "sort") {
        // Another value, such as "no" or "Yes", leaves the switch out without an error.
        if (value == "yes" || value == "true" || value == "1") r.runArgs.push_back("--" + k);
      } else {
        throw fail("unknown key " + key);
      }
    }
    if (r.templates.empty()) throw fail("no template");
    if (r.defaultFormat.empty()) r.defaultFormat = r.templates.begin()->first;
    std::sort(r.params.begin(), r.params.end(), [](auto& a, auto& b) { return a.position < b.position; });
    // After the sort, position and index must run together, which catches gaps and duplicates
    // alike: 1, 3 fails at index 1, and 1, 2, 2 at index 2.
    for (size_t i = 0; i < r.params.size(); ++i)
      if (r.params[i].position != static_cast<int>(i + 1))
        throw fail("parameters are numbered 1, 2, ... without gaps ($1, $2 ... of the query)");
    if (!r.params.empty() && r.query.empty()) throw fail("parameters need a query that uses them as $1, $2 ...");
    config.reports.push_back(std::move(r));
  }
  if (config.reports.empty()) throw Exception(config.file + ": no report configured ([NAME] sections)");
  return config;
}

// The pointer leads into reports, so it is good only while this object lives and that vector is
// unchanged. Null means no report has exactly this name.
const ReportSpec* ServeConfig::Find(const std::string& Name) const {
  for (const auto& r : reports)
    if (r.name == Name) return &r;
  return nullptr;
}

}  // namespace varlen::server
