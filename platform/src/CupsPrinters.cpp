// The printer service on a CUPS server, through libcups.
//
// Bounded waiting: every connection is made with a timeout, every answer is
// awaited at most ResponseTimeoutMs (the timeout callback gives up), and the
// listing runs in a helper thread that the caller waits for only until a
// deadline, because a host name is resolved without any timeout at all. A
// helper that misses the deadline is left to finish on its own and its
// answer is dropped; the list is then empty.
//
// libcups keeps its settings per thread, so the server is looked up afresh
// (cupsSetServer(NULL)) for each connection: a CUPS_SERVER set by a test or
// a program before a Refresh or a job is honoured.
#include "varlen/platform/Printers.h"
#include "varlen/platform/Threads.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <string>
#include <thread>

#include "CupsLibrary.h"

namespace varlen {

const CupsFunctions* Cups(std::string* Why) {
  static const LoadedLibrary<CupsFunctions> lib(VARLEN_CUPS_SONAME, [](void* h, CupsFunctions& f) {
    return VARLEN_CUPS_FUNCTIONS(VARLEN_LIBRARY_BIND) true;
  });
  if (Why) *Why = lib.Error();
  return lib.Get();
}

namespace {

// Only where a connection was made, so the library is loaded.
const CupsFunctions& C() { return *Cups(); }

int GiveUp(http_t*, void*) { return 0; }  // a timed-out wait ends the request

// Why the server cannot be reached, asked of the system directly: libcups
// reports every failed connection as "Host is down" (and httpConnect2 loses
// even that when it closes the connection). One non-blocking attempt per
// address; the error read right after it.
int ConnectFailure(const char* server, int port, int connectMs) {
  http_addrlist_t* list = C().httpAddrGetList(server, AF_UNSPEC, std::to_string(port).c_str());
  if (!list) return EHOSTUNREACH;
  int reason = 0;
  for (http_addrlist_t* a = list; a; a = a->next) {
    const int fd = ::socket(a->addr.addr.sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      reason = errno;
      continue;
    }
    int code = ::connect(fd, &a->addr.addr, static_cast<socklen_t>(C().httpAddrLength(&a->addr))) == 0 ? 0 : errno;
    if (code == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      const int n = ::poll(&p, 1, connectMs);
      socklen_t len = sizeof code;
      if (n == 0) code = ETIMEDOUT;
      else if (n < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &len) != 0) code = errno;
    }
    ::close(fd);
    reason = code;
    if (code == 0) break;  // reachable now: the earlier failure stands unexplained
  }
  C().httpAddrFreeList(list);
  return reason;
}

http_t* ConnectToServer(int connectMs, int responseMs, PrintError* error) {
  std::string why;
  if (!Cups(&why)) {
    if (error) *error = {IPP_STATUS_ERROR_SERVICE_UNAVAILABLE, "The print system's library cannot be loaded: " + why};
    return nullptr;
  }
  const CupsFunctions& cups = C();
  cups.cupsSetServer(nullptr);
  const char* server = cups.cupsServer();
  http_t* http = cups.httpConnect2(server, cups.ippPort(), nullptr, AF_UNSPEC, cups.cupsEncryption(), 1, connectMs,
                                   nullptr);
  if (!http) {
    if (error) {
      const int code = ConnectFailure(server, C().ippPort(), connectMs);
      *error = {IPP_STATUS_ERROR_SERVICE_UNAVAILABLE,
                std::string("Unable to connect to the print server ") + server + ": " +
                    (code ? std::strerror(code) : "no answer")};
    }
    return nullptr;
  }
  C().httpSetTimeout(http, responseMs / 1000.0, GiveUp, nullptr);
  return http;
}

PrintError LastCupsError(http_t* http) {
  PrintError e{C().cupsLastError(), C().cupsLastErrorString() ? C().cupsLastErrorString() : ""};
  const int httpErr = http ? C().httpError(http) : 0;
  if (e.Code < IPP_STATUS_REDIRECTION_OTHER_SITE) {
    // An HTTP-level failure leaves the IPP status at OK: say what happened.
    e.Code = IPP_STATUS_ERROR_INTERNAL;
    e.Text.clear();
  }
  if (e.Text.empty() || e.Text == std::strerror(0)) {
    if (httpErr) e.Text = std::strerror(httpErr);
    else if (http && C().httpGetStatus(http) >= HTTP_STATUS_BAD_REQUEST)
      e.Text = C().httpStatus(C().httpGetStatus(http));
    else e.Text = "No answer from the print server.";
  }
  return e;
}

std::string AttrText(ipp_attribute_t* attr) {
  const char* s = C().ippGetString(attr, 0, nullptr);
  return s ? s : "";
}

struct Listing {
  std::vector<PrinterInfo> printers;
  std::string defaultName;
};

Listing QueryServer(CupsPrinterService::Options opts) {
  Listing out;
  http_t* http = ConnectToServer(opts.ConnectTimeoutMs, opts.ResponseTimeoutMs, nullptr);
  if (!http) return out;

  ipp_t* request = C().ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  static const char* const kAttrs[] = {"printer-name", "device-uri", "media-default"};
  C().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, kAttrs);
  C().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, C().cupsUser());
  ipp_t* response = C().cupsDoRequest(http, request, "/");  // frees request
  if (!response) {  // unreachable, silent or refusing: no printers, and no second wait
    C().httpClose(http);
    return out;
  }
  ipp_attribute_t* attr = C().ippFirstAttribute(response);
  while (attr) {
    while (attr && C().ippGetGroupTag(attr) != IPP_TAG_PRINTER) attr = C().ippNextAttribute(response);
    if (!attr) break;
    std::string name, uri, media;
    for (; attr && C().ippGetGroupTag(attr) == IPP_TAG_PRINTER; attr = C().ippNextAttribute(response)) {
      const char* n = C().ippGetName(attr);
      if (!n) continue;
      if (!std::strcmp(n, "printer-name")) name = AttrText(attr);
      else if (!std::strcmp(n, "device-uri")) uri = AttrText(attr);
      else if (!std::strcmp(n, "media-default")) media = AttrText(attr);
    }
    if (!name.empty()) out.printers.push_back(MakePrinterInfo(std::move(name), std::move(uri), std::move(media)));
  }
  C().ippDelete(response);

  if (const char* def = C().cupsGetDefault2(http)) out.defaultName = def;
  C().httpClose(http);
  return out;
}

// The answer of one helper thread, shared with the waiting caller.
struct PendingQuery {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  Listing result;
};

class CupsRawJob : public RawPrintJob {
 public:
  CupsRawJob(http_t* http, std::string printer, int jobId, CupsPrinterService::Options opts)
      : http_(http), printer_(std::move(printer)), jobId_(jobId), opts_(opts) {}
  ~CupsRawJob() override {
    Cancel();
    if (http_) C().httpClose(http_);
  }

  int JobId() const override { return jobId_; }

  bool Write(std::string_view Bytes) override {
    std::lock_guard lock(mutex_);
    if (state_ != kOpen) {
      error_ = {IPP_STATUS_ERROR_NOT_POSSIBLE, "The job is closed."};
      return false;
    }
    if (Bytes.empty()) return true;
    if (C().cupsWriteRequestData(http_, Bytes.data(), Bytes.size()) != HTTP_STATUS_CONTINUE) {
      error_ = LastCupsError(http_);
      return false;
    }
    return true;
  }

  bool Finish() override {
    std::lock_guard lock(mutex_);
    if (state_ != kOpen) {
      error_ = {IPP_STATUS_ERROR_NOT_POSSIBLE, "The job is closed."};
      return false;
    }
    const ipp_status_t status = C().cupsFinishDocument(http_, printer_.c_str());
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE) {
      error_ = LastCupsError(nullptr);
      state_ = kFailed;
      CancelLocked();
      return false;
    }
    state_ = kFinished;
    return true;
  }

  void Cancel() override {
    std::lock_guard lock(mutex_);
    if (state_ == kOpen) {
      state_ = kCancelled;
      CancelLocked();
    }
  }

  PrintError LastError() const override {
    std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  enum State { kOpen, kFinished, kCancelled, kFailed };

  // The document request may be half sent: drop that connection and cancel
  // on a new one.
  void CancelLocked() {
    if (http_) {
      C().httpClose(http_);
      http_ = nullptr;
    }
    if (http_t* http = ConnectToServer(opts_.ConnectTimeoutMs, opts_.ResponseTimeoutMs, nullptr)) {
      C().cupsCancelJob2(http, printer_.c_str(), jobId_, 0);
      C().httpClose(http);
    }
  }

  mutable std::mutex mutex_;
  http_t* http_;
  const std::string printer_;
  const int jobId_;
  const CupsPrinterService::Options opts_;
  State state_ = kOpen;
  PrintError error_;
};

constexpr int kJobResponseTimeoutMs = 10000;

}  // namespace

CupsPrinterService::CupsPrinterService() : CupsPrinterService(Options{}) {}

CupsPrinterService::CupsPrinterService(Options Opts) : options_(Opts) {}

CupsPrinterService::PrinterList CupsPrinterService::LoadPrinters() {
  auto pending = std::make_shared<PendingQuery>();
  const Options opts = options_;
  std::thread helper = StartThread("the thread that asks the print server for its printers", [pending, opts] {
    Listing result = QueryServer(opts);
    std::lock_guard lock(pending->mutex);
    pending->result = std::move(result);
    pending->done = true;
    pending->cv.notify_all();
  });
  // Two requests, each of which libcups may hold about a second beyond the
  // response timeout before it gives up.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(opts.ConnectTimeoutMs + 2 * opts.ResponseTimeoutMs + 2500);
  std::unique_lock lock(pending->mutex);
  if (!pending->cv.wait_until(lock, deadline, [&] { return pending->done; })) {
    lock.unlock();
    helper.detach();  // stuck in name resolution: let it end by itself
    return {};
  }
  Listing result = std::move(pending->result);
  lock.unlock();
  helper.join();
  return {std::move(result.printers), std::move(result.defaultName)};
}

std::unique_ptr<RawPrintJob> CupsPrinterService::OpenRawJob(std::string_view Printer, std::string_view Title,
                                                            PrintError& Error) {
  const std::string printer(Printer);
  const std::string title(Title);
  if (printer.empty()) {
    Error = {IPP_STATUS_ERROR_NOT_FOUND, "No printer named."};
    return nullptr;
  }
  http_t* http = ConnectToServer(options_.ConnectTimeoutMs, options_.ResponseTimeoutMs, &Error);
  if (!http) return nullptr;
  // cupsCreateJob reports a missing queue as an internal error; asking first
  // gives the server's own "not found".
  cups_dest_t* dest = C().cupsGetNamedDest(http, printer.c_str(), nullptr);
  if (!dest) {
    Error = LastCupsError(http);
    C().httpClose(http);
    return nullptr;
  }
  C().cupsFreeDests(1, dest);
  const int jobId = C().cupsCreateJob(http, printer.c_str(), title.c_str(), 0, nullptr);
  if (jobId <= 0) {
    Error = LastCupsError(http);
    C().httpClose(http);
    return nullptr;
  }
  auto job = std::make_unique<CupsRawJob>(http, printer, jobId, options_);
  if (C().cupsStartDocument(http, printer.c_str(), jobId, title.c_str(), CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE) {
    Error = LastCupsError(http);
    return nullptr;  // the job's destructor cancels it
  }
  // Handing the data to the spool may wait longer than a listing.
  C().httpSetTimeout(http, kJobResponseTimeoutMs / 1000.0, GiveUp, nullptr);
  return job;
}

}  // namespace varlen
