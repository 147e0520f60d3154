// RecordPump: the ring of blocks between the reading thread and the run.
#include "RecordPump.h"

#include <signal.h>

#include "varlen/platform/Threads.h"

namespace varlen::detail {

namespace {
// A record that once held a huge value gives its memory back when it is
// reused, so one long record does not stay in the ring.
constexpr size_t kKeepBytes = 1u << 20;
}  // namespace

CsvRecord& RecordPump::Block::add() {
  if (count_ == records_.size()) records_.emplace_back();
  CsvRecord& r = records_[count_];
  if (r.bytes.capacity() > kKeepBytes) std::string().swap(r.bytes);
  r.clear();
  return r;
}

RecordPump::RecordPump(Fill Fill) : fill_(std::move(Fill)), blocks_(kBlocks) {
  for (Block& b : blocks_) free_.push_back(&b);
  // Signals go to the run's thread, which blocks some of them while it
  // registers files; this thread never takes one.
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    thread_ = StartThread("the thread that reads the data ahead", [this] { run(); });
  } catch (...) {
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

RecordPump::~RecordPump() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  spaceCv_.notify_one();
  thread_.join();
}

void RecordPump::run() {
  for (;;) {
    Block* b = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      spaceCv_.wait(lock, [this] { return stop_ || !free_.empty(); });
      if (stop_) return;
      b = free_.back();
      free_.pop_back();
    }
    b->count_ = 0;
    b->bytes_ = 0;
    b->fault_ = nullptr;
    bool more = false;
    try {
      more = fill_(*b);
    } catch (...) {
      b->fault_ = std::current_exception();
    }
    b->last_ = !more;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ready_.push_back(b);
    }
    dataCv_.notify_one();
    if (!more) return;
  }
}

const CsvRecord* RecordPump::next() {
  if (held_) {
    if (pos_ + 1 < held_->count_) return &held_->records_[++pos_];
    pos_ = held_->count_;
    if (held_->fault_) std::rethrow_exception(held_->fault_);
    if (held_->last_) return nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      free_.push_back(held_);
      held_ = nullptr;
    }
    spaceCv_.notify_one();
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    dataCv_.wait(lock, [this] { return !ready_.empty(); });
    held_ = ready_.front();
    ready_.pop_front();
  }
  pos_ = 0;
  if (held_->count_ > 0) return &held_->records_[0];
  if (held_->fault_) std::rethrow_exception(held_->fault_);
  return nullptr;
}

}  // namespace varlen::detail
