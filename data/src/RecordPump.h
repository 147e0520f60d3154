// RecordPump: records read ahead of the run on a thread of its own, so that
// splitting CSV lines or stepping SQLite rows overlaps the report's work.
//
// The thread fills blocks of records (at most kBlockRecords records or about
// kBlockBytes bytes of memory each) from a small ring of kBlocks blocks, so
// memory stays flat however long the input is; the reader takes the records
// one by one as the block holds them, without a copy. A fault of the input (a bad record, a
// read error, a damaged database page) ends the input: the records before it
// are handed out first, then next() throws that very exception, and throws it
// again on every later call.
//
// The input belongs to the pump's thread from the constructor to the
// destructor; the destructor stops the thread after the block it is filling.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "CsvReader.h"

namespace varlen::detail {

class RecordPump {
 public:
  static constexpr size_t kBlockRecords = 1024;
  static constexpr size_t kBlockBytes = 256 * 1024;
  static constexpr size_t kBlocks = 3;

  class Block {
   public:
    // A cleared record after the block's records; it becomes one of them
    // by commit (a fault before that leaves it out).
    CsvRecord& add();
    void commit() {
      // The memory the record holds, so that wide records make short blocks.
      const CsvRecord& r = records_[count_++];
      bytes_ += sizeof(CsvRecord) + r.bytes.capacity() + r.ends.capacity() * sizeof(uint32_t);
    }
    bool full() const { return count_ >= kBlockRecords || bytes_ >= kBlockBytes; }

   private:
    friend class RecordPump;
    std::vector<CsvRecord> records_;  // the first count_ are this block's; the rest keep their memory
    size_t count_ = 0;
    size_t bytes_ = 0;
    bool last_ = false;  // the input ended after these records
    std::exception_ptr fault_;
  };

  // Fill appends records to the block (Block::add, then commit) until it is
  // full and returns true, or returns false when the input has ended. It runs
  // on the pump's thread; what it throws is the input's fault.
  using Fill = std::function<bool(Block&)>;
  explicit RecordPump(Fill Fill);
  ~RecordPump();
  RecordPump(const RecordPump&) = delete;
  RecordPump& operator=(const RecordPump&) = delete;

  // The next record, valid until the next call; nullptr at the end.
  const CsvRecord* next();

 private:
  void run();

  Fill fill_;
  std::vector<Block> blocks_;
  std::mutex mutex_;
  std::condition_variable spaceCv_, dataCv_;
  std::vector<Block*> free_;
  std::deque<Block*> ready_;
  bool stop_ = false;
  Block* held_ = nullptr;  // the reader's block
  size_t pos_ = 0;         // the reader's record in it
  std::thread thread_;
};

}  // namespace varlen::detail
