// TCsvDataSet: the records of a CSV file (RFC 4180) or of standard input,
// streamed. The first record is the header that names the fields; every
// further record must have as many fields.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "varlen/data/DataSet.h"

namespace varlen {

namespace detail {
class CsvReader;
struct CsvRecord;
class RecordPump;
}  // namespace detail

class TCsvDataSet : public TDataSet {
 public:
  explicit TCsvDataSet(TComponent* AOwner = nullptr);
  ~TCsvDataSet() override;
  std::string ClassName() const override { return "TCsvDataSet"; }
  const PropertyTable& Properties() const override;

  // The file to read; "-" reads standard input (which cannot go back to the
  // first record once past it). Takes effect at the next Open.
  const std::string& GetFileName() const { return fileName_; }
  void SetFileName(std::string Value) { fileName_ = std::move(Value); }
  // The field separator, "," by default.
  char GetDelimiter() const { return delimiter_; }
  void SetDelimiter(char Value) { delimiter_ = Value; }

  std::string Describe() const override;

  // How many records are read ahead at Open to measure DisplayWidth; their
  // faults are reported by Open.
  static constexpr size_t kWidthSample = 100;
  // A file at least this long is read ahead on a thread of its own once the
  // sample is used up; a shorter one, and standard input, are read as the
  // run asks for records.
  static constexpr int64_t kReadAheadBytes = 1 << 20;

 protected:
  std::vector<std::string> DoOpen() override;
  void DoClose() override;
  bool DoFirst() override;
  bool DoNext() override;
  std::string_view DoValue(int Index) const override;
  int DoDisplayWidth(int Index) override;

 private:
  void ReadHeaderAndSample();
  bool Take();
  void StartReadAhead();
  void StopReadAhead();

  std::string fileName_;
  char delimiter_ = ',';
  int fd_ = -1;
  bool ownsFd_ = false;
  bool seekable_ = false;
  std::unique_ptr<detail::CsvReader> reader_;
  size_t fieldCount_ = 0;
  std::vector<int> widths_;
  std::vector<detail::CsvRecord> ahead_;  // the sample, handed out first
  size_t aheadNext_ = 0;
  std::unique_ptr<detail::CsvRecord> current_;
  bool taken_ = false;  // a record beyond the first was taken
  bool readAhead_ = false;  // worth a reading thread
  // While it exists the reader belongs to its thread.
  std::unique_ptr<detail::RecordPump> pump_;
};

}  // namespace varlen
