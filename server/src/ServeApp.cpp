/*
 * Answers HTTP requests for configured reports, each fresh one produced by a child process. A
 * report request is checked first, then answered from the client's own copy (304), the cache, the
 * result of an identical request in progress, or a new run, in that order. Short output is sent
 * whole with a status that reflects the run's exit; longer output is streamed while the process
 * writes. The gate, the cache and the table of running requests are shared by the request threads,
 * each under its own mutex. Construction validates and registers the routes; Bind has to precede
 * Listen, which blocks until Stop.
 */
#include "varlen/server/ServeApp.h"

#include <httplib.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "varlen/platform/Exception.h"
#include "varlen/platform/HtmlEntities.h"
#include "varlen/server/ReportRun.h"
#include "varlen/viewerpar/LanguageTables.h"

namespace varlen::server {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Runs at once and requests waiting for one: beyond both, 503.
class Gate {
 public:
  Gate(int workers, int queue) : workers_(workers), queue_(queue) {}
  // Blocks while all workers are taken and returns false only when the queue is full too. With 2
  // workers and a queue of 8, the eleventh request at once is refused. Each true has to be matched
  // by one Leave.
  bool Enter() {
    std::unique_lock lock(mutex_);
    if (running_ >= workers_) {
      if (waiting_ >= queue_) return false;
      ++waiting_;
      // The predicate is tested again after waking, because a newcomer may have taken the free
      // place between Leave and this thread getting the lock.
      free_.wait(lock, [&] { return running_ < workers_; });
      --waiting_;
    }
    ++running_;
    return true;
  }
  void Leave() {
    std::lock_guard lock(mutex_);
    --running_;
    // One slot became free and all waiters wait for the same condition, so waking one is enough.
    free_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  int running_ = 0, waiting_ = 0;
  const int workers_, queue_;
};

// Finished reports by ETag, least recently used out first, bounded in bytes.
class Cache {
 public:
  explicit Cache(size_t limit) : limit_(limit) {}
  bool Get(const std::string& key, std::string& body) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    // splice moves the node to the front without copying it, and the iterators in index_ stay
    // valid.
    order_.splice(order_.begin(), order_, it->second);
    // Copied under the lock, since another thread's Put may evict the entry right afterwards.
    body = it->second->second;
    return true;
  }
  void Put(const std::string& key, const std::string& body) {
    // With the default of 64 MiB, a report above 16 MiB is not kept.
    if (body.size() > limit_ / 4) return;  // one report never fills the cache
    std::lock_guard lock(mutex_);
    // A key stands for the content it was derived from, so an entry already there is left as it
    // is. Adding it twice would leave a list node that index_ no longer points to.
    if (index_.count(key)) return;
    order_.emplace_front(key, body);
    index_[key] = order_.begin();
    size_ += body.size();
    // Only body bytes count towards the limit. The index entry goes before the node, because its
    // key is read from that node.
    while (size_ > limit_ && !order_.empty()) {
      size_ -= order_.back().second.size();
      index_.erase(order_.back().first);
      order_.pop_back();
    }
  }

 private:
  std::mutex mutex_;
  std::list<std::pair<std::string, std::string>> order_;
  std::unordered_map<std::string, decltype(order_)::iterator> index_;
  size_t size_ = 0;
  const size_t limit_;
};

struct Format {
  const char* name;
  const char* contentType;
  const char* extension;
};
constexpr Format kFormats[] = {{"html", "text/html", "htm"},
                               {"txt", "text/plain", "txt"},
                               {"rtf", "application/rtf", "rtf"},
                               {"pdf", "application/pdf", "pdf"}};
// The result points into the constant table, so it stays valid and nobody frees it; null means an
// unknown name.
const Format* FormatByName(const std::string& name) {
  for (const Format& f : kFormats)
    if (name == f.name) return &f;
  return nullptr;
}

// FNV-1a over the bytes of s, continuing from h so that calls can be chained. The closing 0xff
// step marks the end of the string: "ab" then "c" takes other steps than "a" then "bc".
uint64_t Fnv(uint64_t h, const std::string& s) {
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
  return (h ^ 0xff) * 1099511628211ULL;
}

// A file's identity: a change of its bytes shows in one of these.
bool Identity(const std::string& path, std::string& out) {
  struct stat st {};
  // On failure out is left untouched, which lets a caller recognise it by an empty string.
  if (stat(path.c_str(), &st) != 0) return false;
  // Device and inode show a file replaced by a rename; the change time shows a rewrite after which
  // the modification time was put back.
  out += path + '\n' + std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) + ':' +
         std::to_string(st.st_size) + ':' + std::to_string(st.st_mtim.tv_sec) + '.' +
         std::to_string(st.st_mtim.tv_nsec) + ':' + std::to_string(st.st_ctim.tv_sec) + '.' +
         std::to_string(st.st_ctim.tv_nsec) + '\n';
  return true;
}

bool IsLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

// Constant time, so that the token cannot be guessed byte by byte.
bool SameToken(const std::string& a, const std::string& b) {
  // Unequal lengths already set diff, but the loop still walks all of a. The modulo keeps the
  // index inside a shorter b, and an empty b reads its terminator at index 0, then fails in the
  // return.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i % (b.empty() ? 1 : b.size())]);
  return diff == 0 && !b.empty();
}

// Each request's start and bytes, for its access log line.
thread_local Clock::time_point tRequestStart;
// -1 means that nothing was streamed, and the log line then takes the body's size. Being per
// thread, both values rely on a request being routed, sent and logged on the same thread.
thread_local long long tBytesSent = -1;

// The position is cast to TRepLanguage and also indexes the tables below, so the order has to
// follow that enumeration.
constexpr std::string_view kLanguages[] = {"en", "de", "it", "fr", "es", "ru", "lt"};
const TLangTable kDownload{{"Download", "Herunterladen", "Scarica", "Télécharger", "Descargar", "Скачать",
                            "Atsisiųsti"}};
const TLangTable kOf{{"of", "von", "di", "de", "de", "из", "iš"}};

// A lang parameter wins over the header, and an unknown one gives English without looking at the
// header. In the header the order decides and weights are not read: "de;q=0.5, fr" gives German.
TRepLanguage LanguageOf(const httplib::Request& req) {
  std::string wanted = req.get_param_value("lang");
  if (wanted.empty()) {
    // The first language of Accept-Language that the viewer speaks.
    std::string accept = req.get_header_value("Accept-Language");
    for (size_t i = 0; i < accept.size();) {
      size_t end = accept.find(',', i);
      if (end == std::string::npos) end = accept.size();
      std::string tag = accept.substr(i, end - i);
      // For a tag of blanks alone find_first_not_of gives npos, which substr would answer with an
      // exception; 0 is used instead.
      tag = tag.substr(tag.find_first_not_of(' ') == std::string::npos ? 0 : tag.find_first_not_of(' '));
      // Cuts the region and any weight off: "de-AT;q=0.8" becomes "de".
      tag = tag.substr(0, 2);
      for (size_t l = 0; l < std::size(kLanguages); ++l)
        if (tag == kLanguages[l]) return static_cast<TRepLanguage>(l);
      i = end + 1;
    }
    return laEnglish;
  }
  for (size_t l = 0; l < std::size(kLanguages); ++l)
    if (wanted == kLanguages[l]) return static_cast<TRepLanguage>(l);
  return laEnglish;
}

std::string Plain(std::string_view menu) {  // "&Find..." -> "Find"
  std::string s;
  for (char c : menu)
    if (c != '&') s += c;
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

}  // namespace

struct ServeApp::Impl {
  ServeConfig config;
  ServeOptions options;
  std::string token, host, command;
  int port = 0;
  std::unique_ptr<httplib::Server> server;
  int listenFd = -1;
  Gate gate;
  Cache cache;
  // Starts the identity of every report, so it is part of every ETag. The constructor fills it
  // once, from the command and then the configuration file.
  std::string commandIdentity;
  bool pdf = false;  // the command prints PDF (it has the viewers)

  // gate and cache read the member options, as the argument o has been moved from by then. This
  // depends on options being declared before them.
  Impl(ServeConfig c, ServeOptions o)
      : config(std::move(c)), options(std::move(o)), gate(options.Workers(), options.Queue()),
        cache(static_cast<size_t>(options.cacheBytes)) {}

  // extra is merged only when it is an object; the default is a JSON null and adds nothing.
  static void Error(httplib::Response& res, int status, const std::string& message, const json& extra = {}) {
    json body = {{"error", message}, {"status", status}};
    if (extra.is_object()) body.update(extra);
    res.status = status;
    res.set_content(body.dump() + "\n", "application/json");
  }

  // An empty token admits everyone; the constructor accepts that only for a host that IsLoopback
  // takes. The URL parameter is looked at only when the header does not begin with "Bearer ".
  bool Authorised(const httplib::Request& req) const {
    if (token.empty()) return true;
    std::string given = req.get_header_value("Authorization");
    if (given.rfind("Bearer ", 0) == 0) given.erase(0, 7);
    else given = req.get_param_value("access_token");
    return SameToken(given, token);
  }

  // The request's parameters checked against the report's; empty on success,
  // else the 400 already set.
  bool Parameters(const ReportSpec& r, const httplib::Request& req, httplib::Response& res,
                  std::vector<std::string>& values, std::string& canonical) {
    // Names the server itself reads; they pass as known here but are not handed to the run.
    static const std::set<std::string> ours{"format", "download", "access_token", "lang"};
    for (const auto& [key, value] : req.params) {
      // A repeated parameter is refused, since which of its values counts would otherwise depend
      // on the lookup.
      if (req.params.count(key) > 1) {
        Error(res, 400, "parameter " + key + " is given more than once", {{"parameter", key}});
        return false;
      }
      const bool known = ours.count(key) ||
                         std::any_of(r.params.begin(), r.params.end(), [&](auto& p) { return p.name == key; });
      if (!known) {
        Error(res, 400, "unknown parameter " + key + " of report " + r.name, {{"parameter", key}});
        return false;
      }
    }
    // Goes by the report's order, not the request's: values then line up with the query's $N, and
    // the same parameters in another order give the same canonical text and so the same ETag.
    for (const ParamSpec& p : r.params) {
      std::string value;
      // A parameter that is present but empty counts as given, so its default is not used.
      if (req.has_param(p.name.c_str())) value = req.get_param_value(p.name.c_str());
      else if (p.hasDefault) value = p.defaultValue;
      else {
        Error(res, 400, "parameter " + p.name + " is missing (" + TypeName(p.type) + ")", {{"parameter", p.name}});
        return false;
      }
      // Defaults pass through the same check as values from the request.
      if (std::string bad = CheckParam(p, value); !bad.empty()) {
        Error(res, 400, "parameter " + p.name + " is " + bad, {{"parameter", p.name}});
        return false;
      }
      values.push_back(value);
      canonical += p.name + '=' + value + '\n';
    }
    return true;
  }

  // Gives clients what they need to build a request; template paths, data source and query are
  // left out.
  json Listing() const {
    json list = json::array();
    for (const ReportSpec& r : config.reports) {
      json formats = json::array();
      for (const auto& [kind, path] : r.templates) formats.push_back(kind);
      // PDF is printed from the default template, so it is offered for each report once the
      // command can print it.
      if (pdf) formats.push_back("pdf");
      json params = json::array();
      for (const ParamSpec& p : r.params) {
        json j = {{"name", p.name}, {"type", TypeName(p.type)}, {"max_length", p.maxLength}};
        if (!p.allowed.empty()) j["values"] = p.allowed;
        if (p.hasDefault) j["default"] = p.defaultValue;
        params.push_back(j);
      }
      list.push_back({{"name", r.name},
                      {"title", r.title.empty() ? r.name : r.title},
                      {"formats", formats},
                      {"default_format", r.defaultFormat},
                      {"parameters", params},
                      {"url", "/reports/" + r.name},
                      {"view", "/view/" + r.name}});
    }
    return {{"reports", list}};
  }

  void Index(const httplib::Request& req, httplib::Response& res) {
    const std::string accept = req.get_header_value("Accept");
    if (req.get_param_value("format") == "html" ||
        (req.get_param_value("format").empty() && accept.find("text/html") != std::string::npos)) {
      std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Reports</title></head><body>\n"
                         "<h1>Reports</h1>\n<ul>\n";
      for (const ReportSpec& r : config.reports)
        page += "<li><a href=\"/view/" + EscapeHtml(r.name) + "\">" + EscapeHtml(r.title.empty() ? r.name : r.title) +
                "</a> (<a href=\"/reports/" + EscapeHtml(r.name) + "\">" + EscapeHtml(r.name) + "</a>)</li>\n";
      page += "</ul>\n</body></html>\n";
      res.set_content(page, "text/html; charset=utf-8");
      return;
    }
    res.set_content(Listing().dump(1) + "\n", "application/json");
  }

  // Runs no report and checks no report parameters; it only builds the page from the configuration
  // and the language's texts.
  void View(const httplib::Request& req, httplib::Response& res) {
    const ReportSpec* r = config.Find(req.matches[1]);
    if (!r) return Error(res, 404, "no report named " + std::string(req.matches[1]));
    const TRepLanguage lang = LanguageOf(req);
    json texts = {{"first", ViewerBtnHint(lang, vbFirst)},  {"prior", ViewerBtnHint(lang, vbPrior)},
                  {"next", ViewerBtnHint(lang, vbNext)},    {"last", ViewerBtnHint(lang, vbLast)},
                  {"print", MainMenuPrint[lang]},           {"find", Plain(MainMenuFindText[lang])},
                  {"findNext", MainMenuFindNext[lang]},     {"page", MainMenuPageNumber[lang]},
                  {"textToFind", MainMenuTextToFind[lang]}, {"notFound", MainMenuTextNotFound[lang]},
                  {"download", kDownload[lang]},            {"of", kOf[lang]}};
    // Downloads of the formats the report has a template for; PDF prints the first.
    std::vector<std::string> formats;
    // The fixed list sets the order in which the formats are offered. Wrapping in std::string
    // makes the comparison one of text, not of pointers.
    for (const char* f : {"html", "pdf", "txt", "rtf"})
      if (f == std::string("pdf") ? pdf : r->templates.count(f) != 0) formats.emplace_back(f);
    res.set_content(ViewerPage(r->name, r->title.empty() ? r->name : r->title, texts.dump(),
                               std::string(kLanguages[lang]), formats),
                    "text/html; charset=utf-8");
  }

  // The checks come before anything costly: no worker, folder or process is taken until name,
  // format and parameters are accepted and neither the client's copy nor the cache has answered.
  void Report(const httplib::Request& req, httplib::Response& res) {
    const ReportSpec* r = config.Find(req.matches[1]);
    if (!r) return Error(res, 404, "no report named " + std::string(req.matches[1]));
    std::string formatName = req.has_param("format") ? req.get_param_value("format") : r->defaultFormat;
    const Format* format = FormatByName(formatName);
    if (!format) return Error(res, 400, "unknown format " + formatName + " (html, pdf, txt, rtf)", {{"parameter", "format"}});
    if (format->name == std::string("pdf") && !pdf)
      return Error(res, 400, "this server's varlen is built without the viewers and prints no PDF", {{"parameter", "format"}});
    // A PDF request needs no template of its own kind; it is printed from the report's default
    // one.
    const std::string kind = format->name == std::string("pdf") ? r->defaultFormat : format->name;
    auto tpl = r->templates.find(kind);
    if (tpl == r->templates.end())
      return Error(res, 400, "report " + r->name + " has no " + formatName + " template", {{"parameter", "format"}});
    std::vector<std::string> values;
    std::string canonical;
    if (!Parameters(*r, req, res, values, canonical)) return;

    // The ETag: what the bytes depend on. PostgreSQL data has no file to
    // identify it: such reports are neither cached nor tagged.
    std::string identity = commandIdentity + r->name + '\n' + formatName + '\n' + canonical;
    // Both calls also append to identity, so they have to come before the hash is taken. For a
    // report without data the template alone decides.
    bool cacheable = Identity(tpl->second, identity);
    if (!r->data.empty()) cacheable = cacheable && Identity(r->data, identity);
    // The quotes belong to the tag, which lets it be compared directly with If-None-Match. Sixteen
    // hex digits and the terminator fill the 17 characters of the buffer.
    const std::string etag = cacheable ? "\"vl-" + [&] {
      char hex[17];
      std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(Fnv(14695981039346656037ULL, identity)));
      return std::string(hex);
    }() + "\"" : "";
    const bool download = req.get_param_value("download") == "1";
    const std::string disposition = std::string(download ? "attachment" : "inline") + "; filename=\"" + r->name + "." +
                                    format->extension + "\"";
    // no-cache lets a client keep the answer but makes it ask again with the ETag; without a tag
    // there is nothing to ask with, hence no-store. The disposition is no part of the tag, so one
    // cached body serves both inline and download requests.
    auto headers = [&](httplib::Response& out) {
      out.set_header("Content-Disposition", disposition);
      if (!etag.empty()) {
        out.set_header("ETag", etag);
        out.set_header("Cache-Control", "no-cache");
      } else {
        out.set_header("Cache-Control", "no-store");
      }
    };
    if (!etag.empty()) {
      const std::string match = req.get_header_value("If-None-Match");
      // A match needs neither a worker nor the cached body, so it is answered even after the
      // report was evicted.
      if (match == etag || match == "*") {
        res.status = 304;
        headers(res);
        return;
      }
      std::string body;
      if (cache.Get(etag, body)) {
        headers(res);
        res.set_content(body, format->contentType);
        return;
      }
    }
    // Identical requests while one runs wait for its answer instead of
    // filling the workers and the queue (many clients meeting an empty
    // cache); when it is not cached after all, each runs its own.
    std::shared_ptr<Lead> lead;
    // Lookup and registration happen under one lock, so of several identical requests only one
    // becomes the leader. lead is declared outside this block because its destructor takes
    // flightsMutex_, which has to be free again by then.
    if (!etag.empty()) {
      std::unique_lock lock(flightsMutex_);
      auto it = flights_.find(etag);
      if (it != flights_.end()) {
        // The own shared_ptr keeps the flight alive after the leader has removed it from the map.
        const std::shared_ptr<Flight> flight = it->second;
        // Waiting releases the mutex. The 5 seconds beyond the time limit let the leader's run
        // reach its own limit first.
        flight->done.wait_for(lock, std::chrono::duration<double>(options.timeLimit + 5), [&] { return flight->over; });
        // Released before the cache lookup and a possible run of its own, so that requests for
        // other reports are not held up.
        lock.unlock();
        std::string body;
        if (cache.Get(etag, body)) {
          headers(res);
          res.set_content(body, format->contentType);
          return;
        }
      } else {
        auto flight = std::make_shared<Flight>();
        flights_[etag] = flight;
        lead = std::make_shared<Lead>(*this, etag, flight);
      }
    }

    // Returning here also destroys lead, which wakes the requests waiting for this one.
    if (!gate.Enter()) {
      res.set_header("Retry-After", "1");
      return Error(res, 503, "every worker is busy and the queue is full; try again");
    }
    // Gives the worker back on every way out. It is made only after Enter succeeded and is shared,
    // so that a streamed answer can hold the worker after Report has returned.
    struct Slot {
      explicit Slot(Gate& gate) : g(gate) {}
      ~Slot() { g.Leave(); }
      Gate& g;
    };
    auto slot = std::make_shared<Slot>(gate);

    // A folder of the run's own: the run writes nothing anywhere else.
    std::error_code ec;
    // The process number separates several servers on one machine, the counter separates the runs
    // of this one.
    const fs::path work = fs::temp_directory_path(ec) / ("varlen-serve-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(runs_.fetch_add(1)));
    fs::create_directory(work, ec);
    if (ec) return Error(res, 500, "cannot make a folder for the run: " + ec.message());
    struct Folder {
      explicit Folder(fs::path path) : p(std::move(path)) {}
      ~Folder() {
        std::error_code e;
        // The error code variant is used because a destructor must not throw; a folder that cannot
        // be removed is left behind.
        fs::remove_all(p, e);
      }
      fs::path p;
    };
    auto folder = std::make_shared<Folder>(work);

    // The arguments reach the command as an array without a shell, so parameter values need no
    // quoting.
    std::vector<std::string> args{"run", tpl->second, "--quiet"};
    if (!r->data.empty()) args.insert(args.end(), {"--data", r->data});
    if (!r->table.empty()) args.insert(args.end(), {"--table", r->table});
    if (!r->query.empty()) args.insert(args.end(), {"--query", r->query});
    // The values carry no names, so their order alone ties them to $1, $2 and so on.
    for (const std::string& v : values) args.insert(args.end(), {"--param", v});
    args.insert(args.end(), r->runArgs.begin(), r->runArgs.end());
    // Hides the member of the same name: here it means that this request wants PDF, which goes to
    // a file instead of standard output.
    const bool pdf = format->name == std::string("pdf");
    const std::string pdfFile = (work / "report.pdf").string();
    if (pdf) args.insert(args.end(), {"--out", pdfFile});
    else args.push_back("--stdout");

    // Declared after slot and folder, so on a plain return the process is reaped first, then its
    // folder is removed, and only then the worker is given back.
    std::shared_ptr<ReportRun> run;
    try {
      run = std::make_shared<ReportRun>(command, args, work.string(), options.timeLimit, options.maxOutput);
    } catch (const Exception& e) {
      return Error(res, 500, e.Message());
    }
    // Output is gathered before any header goes out, so a run failing this early still gets a
    // proper error status. The loop stops at 64 KiB or more; as one read adds up to 64 KiB, first
    // may reach just under 128 KiB.
    std::string first;
    ReportRun::State state = ReportRun::Data;
    while (state == ReportRun::Data && first.size() < 64 * 1024) state = run->Read(first);
    // Read has already stopped the process for both limits; only the answer is left to give.
    if (state == ReportRun::TimedOut)
      return Error(res, 504, "the report ran longer than " + std::to_string(options.timeLimit) + " s and was stopped");
    if (state == ReportRun::TooLarge)
      return Error(res, 500, "the report grew past " + std::to_string(options.maxOutput) + " bytes and was stopped");
    if (state == ReportRun::End) {
      std::string messages;
      // Output that ended is not yet a success: with a non-zero exit status, what was read is
      // dropped and the messages are sent instead.
      const int status = run->Finish(messages);
      if (status != 0) return Error(res, 500, messages.empty() ? "the report failed" : messages);
      if (pdf) {
        std::ifstream in(pdfFile, std::ios::binary);
        first.assign(std::istreambuf_iterator<char>(in), {});
        if (first.empty()) return Error(res, 500, "the report's PDF was not written");
      }
      // Stored before lead is destroyed on return, so that the waiting requests find it when they
      // wake.
      if (!etag.empty()) cache.Put(etag, first);
      headers(res);
      res.set_content(first, format->contentType);
      return;
    }
    // A large report streams as it is written; a client that goes away stops
    // its run. A run that fails now can only end the transfer unfinished.
    headers(res);
    const std::string key = etag;
    auto sent = std::make_shared<std::string>(std::move(first));
    // The provider runs after Report has returned, so the lambda shares ownership of all that the
    // transfer needs: the process, its folder, the worker's slot and the lead that identical
    // requests wait for.
    res.set_chunked_content_provider(
        format->contentType,
        [this, run, sent, key, slot, folder, lead](size_t, httplib::DataSink& sink) {
          if (!sent->empty()) {
            if (!sink.write(sent->data(), sent->size())) return false;
            // Assigned, not added, because the counter still stands at -1; the chunks below add to
            // it.
            tBytesSent = static_cast<long long>(sent->size());
          }
          std::string kept = key.empty() ? std::string() : *sent;
          sent->clear();
          for (;;) {
            std::string chunk;
            const ReportRun::State s = run->Read(chunk);
            if (s == ReportRun::End) break;
            // A limit was reached. The 200 is already out, so returning false breaks the transfer
            // off without its closing chunk, which tells the client that it is incomplete.
            if (s != ReportRun::Data) return false;
            if (!sink.write(chunk.data(), chunk.size())) {
              run->Stop();
              return false;
            }
            tBytesSent += static_cast<long long>(chunk.size());
            if (!key.empty() && static_cast<long long>(kept.size() + chunk.size()) <= options.cacheBytes / 4) kept += chunk;
            else kept.clear();
          }
          std::string messages;
          if (run->Finish(messages) != 0) {
            // The client can no longer be given the message, so it goes to the server's log.
            std::fprintf(stderr, "varlen serve: a report failed while it was sent: %s\n", messages.c_str());
            return false;
          }
          if (!key.empty() && !kept.empty()) cache.Put(key, kept);
          // Writes the closing chunk that marks the body as complete, hence only after the exit
          // status was found to be 0.
          sink.done();
          return true;
        });
  }

  std::atomic<unsigned long long> runs_{0};

  // The run of one ETag that identical requests wait for: over when its
  // request (or its streaming) ends, by when the report is in the cache.
  struct Flight {
    // Read and written under flightsMutex_. Waiters test it as well as the signal, which covers
    // spurious wake-ups.
    bool over = false;
    std::condition_variable done;
  };
  struct Lead {
    Lead(Impl& impl, std::string tag, std::shared_ptr<Flight> f)
        : s(impl), etag(std::move(tag)), flight(std::move(f)) {}
    // Runs on each way a leading request can end, errors included, so that waiters are not left
    // until their timeout.
    ~Lead() {
      std::lock_guard lock(s.flightsMutex_);
      auto it = s.flights_.find(etag);
      // The pointer is compared so that only the own flight is removed, not one registered later
      // under the same tag.
      if (it != s.flights_.end() && it->second == flight) s.flights_.erase(it);
      flight->over = true;
      flight->done.notify_all();
    }
    Impl& s;
    const std::string etag;
    const std::shared_ptr<Flight> flight;
  };
  // Guards flights_ and the over flag of each flight in it.
  std::mutex flightsMutex_;
  std::map<std::string, std::shared_ptr<Flight>> flights_;
};

// Throws before anything listens. The handlers keep a reference to the Impl, which stays at its
// place on the heap for as long as this object lives.
ServeApp::ServeApp(ServeConfig Config, ServeOptions Options)
    : impl_(std::make_unique<Impl>(std::move(Config), std::move(Options))) {
  Impl& s = *impl_;
  const std::string& listen = s.options.listen;
  // The last colon separates the port, so "[::1]:8080" gives the host "[::1]", whose brackets are
  // taken off below, and the port 8080.
  const size_t colon = listen.rfind(':');
  if (colon == std::string::npos) throw Exception("--listen: give HOST:PORT, not " + listen);
  s.host = listen.substr(0, colon);
  if (s.host.size() > 2 && s.host.front() == '[' && s.host.back() == ']') s.host = s.host.substr(1, s.host.size() - 2);
  try {
    s.port = std::stoi(listen.substr(colon + 1));
  } catch (...) {
    // Text that is no number, or one too large for an int, ends in the same message as a port out
    // of range.
    s.port = -1;
  }
  if (s.port < 0 || s.port > 65535) throw Exception("--listen: the port is 0 to 65535, not " + listen.substr(colon + 1));
  if (!s.options.tokenFile.empty()) {
    std::ifstream in(s.options.tokenFile);
    // Only the first line counts; a carriage return or blanks at its end are removed before the
    // length is checked.
    std::getline(in, s.token);
    while (!s.token.empty() && (s.token.back() == '\r' || s.token.back() == ' ')) s.token.pop_back();
    if (s.token.size() < 16) throw Exception(s.options.tokenFile + ": the token is shorter than 16 characters");
  }
  if (!IsLoopback(s.host) && s.token.empty())
    throw Exception("--listen " + listen + " is not a loopback address: give --token-file, so that only clients with the token are served");
  s.command = s.options.command;
  // The result is tested through the string, which stays empty when the file cannot be found.
  Identity(s.command, s.commandIdentity);
  if (s.commandIdentity.empty()) throw Exception("cannot find the varlen command at " + s.command);
  // A varlen built without the viewers has no pdf verb.
  try {
    // Asks the command itself what it can do, limited to 30 seconds and 1 MiB. The output is read
    // to its end before Finish, so that the command does not block on a full pipe.
    ReportRun probe(s.command, {"help", "pdf"}, std::filesystem::temp_directory_path().string(), 30, 1 << 20);
    std::string help, messages;
    probe.ReadAll(help);
    s.pdf = probe.Finish(messages) == 0;
  } catch (const Exception&) {
    s.pdf = false;
  }
  // Added after the check above, which relies on the string holding the command alone. A server
  // started with an edited configuration thereby gives new ETags.
  Identity(s.config.file, s.commandIdentity);

  if (!s.options.cert.empty()) s.server = std::make_unique<httplib::SSLServer>(s.options.cert.c_str(), s.options.key.c_str());
  else s.server = std::make_unique<httplib::Server>();
  if (!s.server->is_valid()) throw Exception("cannot start the server: the certificate or key is not valid");
  httplib::Server& http = *s.server;
  // Waiting in the gate blocks a thread, so there is one for each running and each queued request,
  // and 8 more for answers that need no run. With 8 workers and a queue of 32 that makes 48.
  const size_t threads = static_cast<size_t>(s.options.Workers() + s.options.Queue() + 8);
  // The library takes ownership of the pool returned here.
  http.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  // The library's own options would take SO_REUSEPORT, which lets a second
  // server take a port that is in use; and it listens with a backlog of 5
  // (raised in Bind), on which the kernel drops connections under load.
  http.set_socket_options([&s](int sock) {
    const int yes = 1;
    // Allows binding again right after a restart, while old connections on the port are still in
    // TIME_WAIT.
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // Kept for Bind, which needs the descriptor to raise the backlog.
    s.listenFd = sock;
  });
  // Headers and body go out in separate writes: with Nagle's algorithm the
  // body then waits for the client's delayed ACK, 40 ms an answer.
  http.set_tcp_nodelay(true);
  http.set_payload_max_length(64 * 1024);
  http.set_read_timeout(10);
  http.set_write_timeout(30);
  http.set_keep_alive_timeout(5);
  // Runs before the routes, so the token check covers them all, the refused methods included. The
  // two counters are reset because a pool thread serves many requests.
  http.set_pre_routing_handler([&s](const httplib::Request& req, httplib::Response& res) {
    tRequestStart = Clock::now();
    tBytesSent = -1;
    if (req.path != "/health" && !s.Authorised(req)) {
      res.set_header("WWW-Authenticate", "Bearer");
      Impl::Error(res, 401, "a bearer token is needed");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  http.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - tRequestStart).count();
    const long long bytes = tBytesSent >= 0 ? tBytesSent : static_cast<long long>(res.body.size());
    // The path alone: the query may hold the token and the parameters.
    std::fprintf(stderr, "%s %s %d %lld %lld ms\n", req.method.c_str(), req.path.c_str(), res.status, bytes, ms);
  });
  http.Get("/health", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok\n", "text/plain"); });
  http.Get("/reports", [&s](const httplib::Request& req, httplib::Response& res) { s.Index(req, res); });
  // The pattern admits no slash, blank or quote, so a matched name fits into a path and a quoted
  // file name. Other names match no route and end as 404 in the error handler.
  http.Get(R"(/reports/([A-Za-z0-9_.-]+))",
           [&s](const httplib::Request& req, httplib::Response& res) { s.Report(req, res); });
  http.Get(R"(/view/([A-Za-z0-9_.-]+))", [&s](const httplib::Request& req, httplib::Response& res) { s.View(req, res); });
  auto refuse = [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Allow", "GET");
    Impl::Error(res, 405, "only GET is served");
  };
  http.Post(".*", refuse);
  http.Put(".*", refuse);
  http.Delete(".*", refuse);
  http.Patch(".*", refuse);
  // A body that is already there is a handler's own error and is kept; only bare errors from the
  // library are turned into the same JSON form.
  http.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (res.body.empty() && res.status == 404) Impl::Error(res, 404, "no such resource: " + req.path);
    else if (res.body.empty() && res.status >= 400) Impl::Error(res, res.status, "the request was refused");
  });
}

// Defined here because unique_ptr needs the complete Impl to destroy it.
ServeApp::~ServeApp() = default;

// Port 0 is replaced by the one the system picked, so the return value can be shown to users.
int ServeApp::Bind() {
  Impl& s = *impl_;
  if (s.port == 0) {
    const int port = s.server->bind_to_any_port(s.host);
    if (port <= 0) throw Exception("cannot listen on " + s.options.listen);
    s.port = port;
  } else if (!s.server->bind_to_port(s.host, s.port)) {
    throw Exception("cannot listen on " + s.options.listen + ": " + std::strerror(errno));
  }
  // A backlog that holds many clients connecting at once: dropped
  // connections are retried by the client only after 1, 3, 7 s.
  if (s.listenFd >= 0) ::listen(s.listenFd, 1024);
  return s.port;
}

// Blocks its caller until the server stops, and needs a successful Bind before it.
bool ServeApp::Listen() { return impl_->server->listen_after_bind(); }

// Has to come from another thread than the one inside Listen.
void ServeApp::Stop() { impl_->server->stop(); }

}  // namespace varlen::server
