// The printer service's shared part (cached list, current printer,
// orientation), the static service, and the installed service.
#include "varlen/platform/Printers.h"

#include <algorithm>

#include "CupsLibrary.h"
#include "ServiceSlot.h"

namespace varlen {
namespace {

// Folds only ASCII A to Z, whatever the locale: 'L' (76) becomes 'l' (108), so "Laser" matches
// "LASER", while bytes outside that range must be equal. The length test comes first because
// std::equal reads as many characters from b as a has.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// The static is made on the first call, so code running during static initialisation elsewhere can
// already use it.
ServiceSlot<PrinterService, CupsPrinterService>& Slot() {
  static ServiceSlot<PrinterService, CupsPrinterService> slot;
  return slot;
}

constexpr int kIppNotFound = 0x0406;  // client-error-not-found

}  // namespace

// --- PrinterService

void PrinterService::EnsureLoaded() {
  {
    // Quick way out once a list is there. The state lock is dropped before loadMutex_ is taken:
    // the order is always loadMutex_ first, then stateMutex_, and reversing it could deadlock with
    // Refresh.
    std::lock_guard state(stateMutex_);
    if (loaded_) return;
  }
  std::lock_guard load(loadMutex_);
  {
    std::lock_guard state(stateMutex_);
    if (loaded_) return;  // another thread loaded meanwhile
  }
  // Loading runs under loadMutex_ alone, so a slow query does not block readers of the cached
  // state. If it throws, loaded_ stays false and the next call tries again.
  PrinterList list = LoadPrinters();
  std::lock_guard state(stateMutex_);
  Apply(std::move(list));
}

// Loads even when a list is cached. Holding loadMutex_ throughout keeps two loads from
// overlapping, so an older result cannot overwrite a newer one.
void PrinterService::Refresh() {
  std::lock_guard load(loadMutex_);
  PrinterList list = LoadPrinters();
  std::lock_guard state(stateMutex_);
  Apply(std::move(list));
}

// The caller holds stateMutex_. Replaces the cached list and then settles which printer is
// current.
void PrinterService::Apply(PrinterList list) {
  printers_ = std::move(list.Printers);
  loaded_ = true;
  auto listed = [this](std::string_view name) -> const PrinterInfo* {
    for (const auto& p : printers_)
      if (SameName(p.Name, name)) return &p;
    return nullptr;
  };
  // A printer picked through SetCurrentPrinter survives a reload as long as it is still listed;
  // current_ takes over the new list's spelling, because Current compares exactly.
  if (chosen_ && !current_.empty())
    if (const PrinterInfo* p = listed(current_)) {
      current_ = p->Name;
      return;
    }
  // The choice is gone, so the current printer follows the default, then the first entry, then the
  // empty name. Since chosen_ is cleared, a printer that comes back later is not selected again by
  // itself.
  chosen_ = false;
  if (const PrinterInfo* p = list.Default.empty() ? nullptr : listed(list.Default))
    current_ = p->Name;
  else
    current_ = printers_.empty() ? std::string() : printers_.front().Name;
}

// Call with stateMutex_ held; the pointer leads into printers_ and is invalid after the next
// Apply. Exact comparison is enough because current_ is copied from a listed name.
const PrinterInfo* PrinterService::Current() const {
  for (const auto& p : printers_)
    if (p.Name == current_) return &p;
  return nullptr;
}

// Returns a copy, which a later Refresh cannot change under the caller.
std::vector<PrinterInfo> PrinterService::GetPrinters() {
  EnsureLoaded();
  std::lock_guard state(stateMutex_);
  return printers_;
}

bool PrinterService::HasPrinters() {
  EnsureLoaded();
  std::lock_guard state(stateMutex_);
  return !printers_.empty();
}

std::string PrinterService::CurrentPrinter() {
  EnsureLoaded();
  std::lock_guard state(stateMutex_);
  return current_;
}

// Setting chosen_ is what makes the choice outlast a reload. An unknown name returns false and
// leaves the current printer as it was.
bool PrinterService::SetCurrentPrinter(std::string_view Name) {
  EnsureLoaded();
  std::lock_guard state(stateMutex_);
  for (const auto& p : printers_)
    if (SameName(p.Name, Name)) {
      current_ = p.Name;
      chosen_ = true;
      return true;
    }
  return false;
}

std::optional<PrinterInfo> PrinterService::FindPrinter(std::string_view Name) {
  EnsureLoaded();
  std::lock_guard state(stateMutex_);
  for (const auto& p : printers_)
    if (SameName(p.Name, Name)) return p;
  return std::nullopt;
}

// A match in the cached list is returned without asking again; only a miss causes a reload, and
// just one.
std::optional<PrinterInfo> PrinterService::FindPrinterNow(std::string_view Name) {
  if (auto p = FindPrinter(Name)) return p;
  Refresh();
  return FindPrinter(Name);
}

// Unlike names, ports are compared exactly, including case. The first match wins if several
// printers share a port.
std::optional<PrinterInfo> PrinterService::FindPrinterByPort(std::string_view Port) {
  EnsureLoaded();
  std::lock_guard state(stateMutex_);
  for (const auto& p : printers_)
    if (p.Port == Port) return p;
  return std::nullopt;
}

TPrinterOrientation PrinterService::GetOrientation() {
  std::lock_guard state(stateMutex_);
  return orientation_;
}

void PrinterService::SetOrientation(TPrinterOrientation Orientation) {
  std::lock_guard state(stateMutex_);
  orientation_ = Orientation;
}

// GetOrientation releases stateMutex_ before the overload locks it again; the mutex is not
// recursive, so the two must not be nested.
std::optional<int> PrinterService::PageHeightMm() { return PageHeightMm(GetOrientation()); }

std::optional<int> PrinterService::PageHeightMm(TPrinterOrientation Orientation) {
  EnsureLoaded();
  std::lock_guard state(stateMutex_);
  const PrinterInfo* p = Current();
  // Zero sizes mean the paper is unknown, which is what MakePrinterInfo leaves when it cannot size
  // the media.
  if (!p || p->PaperLengthMm <= 0 || p->PaperWidthMm <= 0) return std::nullopt;
  // Turning the page swaps the sides: A4, 210 by 297, is 297 high in portrait and 210 in
  // landscape.
  return Orientation == poLandscape ? p->PaperWidthMm : p->PaperLengthMm;
}

// --- media sizes

PrinterInfo MakePrinterInfo(std::string Name, std::string Port, std::string Media) {
  PrinterInfo info{std::move(Name), std::move(Port), std::move(Media), 0, 0};
  const CupsFunctions* cups = info.Media.empty() ? nullptr : Cups();
  if (!cups) return info;  // no media, or no library to size it: size unknown
  const char* m = info.Media.c_str();
  // Tries the self-describing PWG name first, then the legacy name, then the PPD name; each lookup
  // gives null when it does not know the text.
  pwg_media_t* size = cups->pwgMediaForPWG(m);
  if (!size) size = cups->pwgMediaForLegacy(m);
  if (!size) size = cups->pwgMediaForPPD(m);
  // US Letter, 21590 by 27940, becomes 215 by 279: the division drops the rest and does not round.
  if (size && size->width > 0 && size->length > 0) {
    // hundredths of millimetres; cut to whole ones as a device reports them
    info.PaperWidthMm = size->width / 100;
    info.PaperLengthMm = size->length / 100;
  }
  return info;
}

// --- StaticPrinterService

struct StaticPrinterService::State {
  // Guards every other member. Jobs share this state with the service, so it lives until the last
  // of them is gone.
  std::mutex mutex;
  PrinterList list;
  // Only ever appended to, so a job's index stays right even when the vector moves its elements.
  std::vector<Job> jobs;
  // Used up by the next OpenRawJob.
  std::optional<PrintError> openFailure;
  int writeFailures = 0;
  PrintError writeError;
};

namespace {

// Writes into the shared record of its job, found by index each time, since a reference kept
// between calls would dangle after a later open grows the vector.
class StaticJob : public RawPrintJob {
 public:
  StaticJob(std::shared_ptr<StaticPrinterService::State> state, size_t index, int id)
      : state_(std::move(state)), index_(index), id_(id) {}
  // A job dropped without Finish ends as cancelled; after Finish this changes nothing.
  ~StaticJob() override { Cancel(); }

  int JobId() const override { return id_; }

  bool Write(std::string_view Bytes) override {
    std::lock_guard lock(state_->mutex);
    auto& job = state_->jobs[index_];
    // Tested before the planned failures, so writing to a closed job does not use one up.
    if (job.Finished || job.Cancelled) {
      error_ = {0x0507, "The job is closed."};  // server-error-not-accepting-jobs
      return false;
    }
    // A planned failure adds none of the bytes and leaves the job open, so the caller may try the
    // same write again.
    if (state_->writeFailures > 0) {
      --state_->writeFailures;
      error_ = state_->writeError;
      return false;
    }
    job.Data.append(Bytes);
    return true;
  }

  bool Finish() override {
    std::lock_guard lock(state_->mutex);
    auto& job = state_->jobs[index_];
    if (job.Finished || job.Cancelled) return false;
    job.Finished = true;
    return true;
  }

  void Cancel() override {
    std::lock_guard lock(state_->mutex);
    auto& job = state_->jobs[index_];
    if (!job.Finished) job.Cancelled = true;
  }

  PrintError LastError() const override {
    std::lock_guard lock(state_->mutex);
    return error_;
  }

 private:
  std::shared_ptr<StaticPrinterService::State> state_;
  size_t index_;
  int id_;
  PrintError error_;
};

}  // namespace

StaticPrinterService::StaticPrinterService(std::vector<PrinterInfo> Printers, std::string Default)
    : state_(std::make_shared<State>()) {
  state_->list = {std::move(Printers), std::move(Default)};
}

// Changes only what the next load returns. A list already cached by the base class stays until
// Refresh.
void StaticPrinterService::SetPrinters(std::vector<PrinterInfo> Printers, std::string Default) {
  std::lock_guard lock(state_->mutex);
  state_->list = {std::move(Printers), std::move(Default)};
}

StaticPrinterService::PrinterList StaticPrinterService::LoadPrinters() {
  std::lock_guard lock(state_->mutex);
  return state_->list;
}

std::unique_ptr<RawPrintJob> StaticPrinterService::OpenRawJob(std::string_view Printer, std::string_view Title,
                                                              PrintError& Error) {
  std::lock_guard lock(state_->mutex);
  // Comes before the name lookup, so a planned failure is spent even when the printer does not
  // exist.
  if (state_->openFailure) {
    Error = *state_->openFailure;
    state_->openFailure.reset();
    return nullptr;
  }
  const auto& printers = state_->list.Printers;
  auto it = std::find_if(printers.begin(), printers.end(), [&](const PrinterInfo& p) { return SameName(p.Name, Printer); });
  if (it == printers.end()) {
    Error = {kIppNotFound, "The printer or class does not exist."};
    return nullptr;
  }
  // Ids are the index plus one: the first job has index 0 and id 1.
  const int id = static_cast<int>(state_->jobs.size()) + 1;
  state_->jobs.push_back({id, it->Name, std::string(Title), {}, false, false});
  return std::make_unique<StaticJob>(state_, state_->jobs.size() - 1, id);
}

std::vector<StaticPrinterService::Job> StaticPrinterService::Jobs() const {
  std::lock_guard lock(state_->mutex);
  return state_->jobs;
}

void StaticPrinterService::FailNextOpen(PrintError Error) {
  std::lock_guard lock(state_->mutex);
  state_->openFailure = std::move(Error);
}

// The count is shared by all jobs of this service, and a new call replaces what is left of the
// former one. Zero or less plans no failure.
void StaticPrinterService::FailNextWrites(int Count, PrintError Error) {
  std::lock_guard lock(state_->mutex);
  state_->writeFailures = Count;
  state_->writeError = std::move(Error);
}

// --- the installed service

PrinterService& Printers() { return Slot().Get(); }

// Passing null installs a fresh CupsPrinterService. The caller receives the replaced service, or
// null if none had been made, and references obtained from Printers() earlier are good only while
// that object is kept.
std::unique_ptr<PrinterService> SetPrinterService(std::unique_ptr<PrinterService> service) {
  return Slot().Set(std::move(service));
}

}  // namespace varlen
