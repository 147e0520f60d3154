// TBurst: one complete report per value of a key column, instead of one
// big report. The data set is read once, in order; each run of records
// with the same key becomes a report of its own (its own head, pages,
// page count and end) in the file that a name pattern gives:
//
//   TSQLiteDataSet orders;  ...  orders.Open();
//   TBurst burst(orders);
//   burst.SetKeyColumn("CUSTOMER");
//   burst.SetFileNamePattern("statements/{CUSTOMER}");   // + the template's extension
//   burst.SetJobs(8);                                     // 8 reports at a time
//   burst.OnConfigure = [](TVarlen& report, DataSetBinding& binding) -> std::unique_ptr<TComponent> {
//     report.SetFormatFile("statement.htm");
//     binding.SetGroupColumn(rlSum01, "ORDER_NO");
//     return nullptr;                                     // or a calculator to keep alive
//   };
//   burst.OnReport = [](const TBurstReport& r) { if (!r.Ok) std::puts(r.Error.c_str()); };
//   TBurstResult result = burst.Execute();
//
// The data must be sorted (grouped) by the key: a key that comes back after
// its report was made is an error of that key (its later records are left
// out, a second report would replace the first), as two keys whose names
// come out the same are. Either is reported through OnReport and the other
// reports are made.
//
// Each job has its own TVarlen, binding and data (OnConfigure is called
// once per job, in the calling thread, before the first report); the
// records of one key are copied and handed to a free job, a bounded number
// waiting. With several jobs a CSV file is also read on several threads,
// cut into ranges at record ends; the keys still come in the file's order,
// with the faults and line numbers of one reader. OnRecord, OnReport and
// OnProgress are called in the thread that called Execute, so a program
// can mail or log there without locks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "varlen/data/DataSet.h"

namespace varlen {

class TVarlen;
class DataSetBinding;

// A pattern or setting that cannot make reports.
class EBurstError : public Exception {
 public:
  using Exception::Exception;
};

// One report of a burst, made or failed.
struct TBurstReport {
  std::string Key;       // the key's bytes as the data holds them
  std::string FileName;  // the path it was (or would have been) written to
  bool Ok = false;
  std::string Error;     // why not, when !Ok
  int64_t Records = 0;
  int Pages = 0;
  // Its first record's number in the data (from 1): reports come in the
  // order they are finished, this gives the data's order.
  int64_t FirstRecord = 0;
  // The first record's columns, by name (any case); "" for a name the data lacks.
  std::string Value(std::string_view Column) const;

  std::shared_ptr<const std::vector<std::string>> Columns;  // upper-case names
  std::vector<std::string> First;
};

struct TBurstProgress {
  int64_t Records = 0;  // read from the data
  int64_t Reports = 0;  // made or failed
  double Seconds = 0;
  bool Last = false;    // the call at the end
};

struct TBurstResult {
  int64_t Records = 0;  // read from the data (all shards)
  int64_t Reports = 0;  // made
  int64_t Failed = 0;   // failed, unsorted or colliding keys
  int64_t Skipped = 0;  // keys of other shards
  // The reports are renamed into place as they are made and written to
  // disk together at the end; why that failed ("" when it did not; it
  // counts in Failed).
  std::string DiskError;
};

class TBurst {
 public:
  // Data is read from its first record; it is not owned.
  explicit TBurst(TDataSet& Data);
  ~TBurst();
  TBurst(const TBurst&) = delete;
  TBurst& operator=(const TBurst&) = delete;

  void SetKeyColumn(std::string_view Column) { keyColumn_ = Column; }
  // A path with {COLUMN} placeholders, filled from each report's first
  // record with the value made safe for a file name (SafeName). The folder
  // is the part before the first placeholder; a name that would leave it
  // ("..") is refused. Without an extension after the last placeholder the
  // template's extension is put on.
  void SetFileNamePattern(std::string Pattern) { pattern_ = std::move(Pattern); }
  // Reports made at a time, each on its own thread (1: in the calling thread).
  void SetJobs(int Jobs) { jobs_ = Jobs < 1 ? 1 : Jobs; }
  // Only the keys with KeyHash(key) % Count == Index (0 <= Index < Count).
  void SetShard(int Index, int Count);
  // A CSV file is read on threads of its own while the reports are made,
  // cut into ranges of about Bytes (0: chosen from the file's size; -1:
  // read in the calling thread).
  void SetReadRangeBytes(int64_t Bytes) { rangeBytes_ = Bytes; }
  // Seconds between OnProgress calls (and one at the end).
  void SetProgressInterval(double Seconds) { progressInterval_ = Seconds; }

  // Once per job, before its first report: set the template, options and
  // the binding's groups and values. What it returns lives as long as the job.
  std::function<std::unique_ptr<TComponent>(TVarlen& Report, DataSetBinding& Binding)> OnConfigure;
  std::function<void(const TBurstReport& Report)> OnReport;
  // Every record read (Number from 1), in order; Key says whether it
  // begins a run of its key. Records is on the record: the data set itself,
  // or, when it was read on several threads, a data set of the same columns
  // (the same object for the whole burst). A throw ends the burst.
  std::function<void(const TDataSet& Records, int64_t Number, bool Key)> OnRecord;
  std::function<void(const TBurstProgress& Progress)> OnProgress;

  // Makes the reports. Throws EBurstError for a bad pattern or key column,
  // and what the data set throws while it is read (the reports made until
  // then are complete, no other is begun).
  TBurstResult Execute();

  // FNV-1a (64 bits) of the key's bytes: the shard of a key is this modulo
  // the shard count, the same on every machine.
  static uint64_t KeyHash(std::string_view Key);
  // The value as one file name component: "/", "\", control characters and
  // <>:"|?* become "_", as does a leading "." (no "..", no hidden files);
  // "" becomes "_"; at most 200 bytes, not cut inside a UTF-8 letter.
  static std::string SafeName(std::string_view Value);

 private:
  struct Impl;
  TDataSet& data_;
  std::string keyColumn_, pattern_;
  int jobs_ = 1;
  int shardIndex_ = 0, shardCount_ = 1;
  double progressInterval_ = 1.0;
  int64_t rangeBytes_ = 0;
};

}  // namespace varlen
