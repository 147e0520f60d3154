// The data set contract: a source of records with named fields, walked from
// the first record to the end. The report binding, the code templates and the
// expert read data only through TDataSet and TField; the sources (SQLite,
// CSV) derive from TDataSet and stream their records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "varlen/platform/Component.h"
#include "varlen/platform/Exception.h"

namespace varlen {

class TDataSet;

// Every failure of a data set: a file that cannot be read, a bad record, an
// SQL error, an unknown field. The message is one line and names the source
// (and, where there is one, the line and column).
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

// A field (column) of a data set. It lives as long as its data set is open.
class TField : public TObject {
 public:
  TField(TDataSet& DataSet, int Index, std::string FieldName);
  std::string ClassName() const override { return "TField"; }

  TDataSet& GetDataSet() const { return *dataSet_; }
  // Position among the data set's fields, from 0.
  int GetIndex() const { return index_; }
  const std::string& GetFieldName() const { return fieldName_; }
  // The column heading; the field name until set.
  const std::string& GetDisplayLabel() const { return label_.empty() ? fieldName_ : label_; }
  void SetDisplayLabel(std::string Value) { label_ = std::move(Value); }
  // Characters (bytes) a column of this field needs: the declared size where
  // the source declares one, else the longest value among the first rows;
  // never less than the field name's length, never less than 1. Set to a
  // value above 0 to override it.
  int GetDisplayWidth() const;
  void SetDisplayWidth(int Value) { width_ = Value; }

  // The current record's value as the bytes the source holds; empty at the
  // end of the data and for SQL NULL.
  std::string GetAsString() const { return std::string(asView()); }
  // The same without a copy; valid until the data set moves or closes.
  inline std::string_view asView() const;

 private:
  TDataSet* dataSet_;
  int index_;
  std::string fieldName_;
  std::string label_;
  mutable int width_ = 0;
};

// A data set positioned on one record at a time. Open positions it on the
// first record; Next moves on; Eof is True when no record is current (after
// the last record, or at once for an empty data set). Operations that need
// an open data set throw EDatabaseError when it is closed.
class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* AOwner = nullptr);
  ~TDataSet() override;
  std::string ClassName() const override { return "TDataSet"; }

  // Opens the source and reads its fields; throws EDatabaseError (the data
  // set stays closed). Opening an open data set does nothing.
  void Open();
  // Releases the source and the fields; a closed data set stays closed.
  void Close();
  bool GetActive() const { return active_; }
  void SetActive(bool Value) { Value ? Open() : Close(); }

  // Back to the first record. Free when already there; a source that cannot
  // go back (standard input) throws EDatabaseError.
  void First();
  // To the next record; at the end nothing happens.
  void Next();
  bool Eof() const { return eof_; }
  // Number of the current record from 1; 0 when none is current.
  int64_t GetRecNo() const { return eof_ ? 0 : recNo_; }

  int GetFieldCount() const { return static_cast<int>(fields_.size()); }
  // The field at Index (from 0); EDatabaseError outside 0..FieldCount-1.
  TField& Fields(int Index) const;
  // The first field named Name, compared without regard to ASCII case;
  // EDatabaseError naming the field and the source when there is none.
  TField& FieldByName(std::string_view Name) const;
  // The same, nullptr when there is none.
  TField* FindField(std::string_view Name) const;

  // Fields(Index).asView() without the check of Index (0..FieldCount-1):
  // for readers that resolved their fields once.
  inline std::string_view FieldValue(int Index) const;
  // Whether the source knows that every byte of the current record's values
  // is printable ASCII from 0x1C on and none of & < > " (false: not known).
  bool CurrentIsPlainAscii() const { return curPlain_ && !eof_; }

  // A short name of the source for messages (a file name).
  virtual std::string Describe() const { return GetName(); }

 protected:
  // Opens the source; returns the field names. Positioned before the first
  // record afterwards (DoFirst is called next).
  virtual std::vector<std::string> DoOpen() = 0;
  virtual void DoClose() = 0;
  // Moves to the first record (from anywhere) / the next one; True when a
  // record is then current.
  virtual bool DoFirst() = 0;
  virtual bool DoNext() = 0;
  // The value of field Index of the current record.
  virtual std::string_view DoValue(int Index) const = 0;
  // The width of field Index before the name's length is applied (0: none
  // known). Called at most once per field and open.
  virtual int DoDisplayWidth(int Index) = 0;

  // Throws EDatabaseError "<source>: <Message>".
  [[noreturn]] void Fail(std::string_view Message) const;

  // A source whose current record is one byte run with the end offset of
  // each field (FieldCount of them) names it here, so that values are read
  // without a call to DoValue; nullptr (the default) reads through DoValue.
  // Valid until the source moves or names another.
  // PlainAscii: the source knows that every byte of the record's values is
  // printable ASCII from 0x1C on and none of & < > ".
  void SetCurrentRecord(const char* Bytes, const uint32_t* Ends, bool PlainAscii = false) {
    curBytes_ = Bytes;
    curEnds_ = Ends;
    curPlain_ = PlainAscii && Ends;
  }

 private:
  friend class TField;
  void RequireActive() const;

  const char* curBytes_ = nullptr;
  const uint32_t* curEnds_ = nullptr;
  bool curPlain_ = false;

  std::vector<std::unique_ptr<TField>> fields_;
  bool active_ = false;
  bool eof_ = true;
  bool atFirst_ = false;  // on the first record (or empty), so First is free
  int64_t recNo_ = 0;
};

std::string_view TDataSet::FieldValue(int Index) const {
  if (eof_) return {};
  if (!curEnds_) return DoValue(Index);
  const uint32_t from = Index == 0 ? 0 : curEnds_[Index - 1];
  return {curBytes_ + from, curEnds_[Index] - from};
}

std::string_view TField::asView() const { return dataSet_->FieldValue(index_); }

// Upper-case ASCII copy, as names are compared.
std::string UpperName(std::string_view Name);

}  // namespace varlen
