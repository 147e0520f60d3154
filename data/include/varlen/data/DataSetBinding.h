// DataSetBinding: feeds a report from a data set the way hand-written (or
// generated) handlers do, so that an application needs a few lines:
//
//   TSQLiteDataSet orders;
//   orders.SetDatabaseName("sample.db");
//   orders.SetTableName("orders");
//   orders.Open();
//   DataSetBinding binding(report, &orders);
//   binding.SetGroupColumn(rlSum01, "CUSTOMER");
//   binding.Attach();
//   report.Execute(nullptr);
//
// OnNext goes to the first record when BeginOfReport is True, else to the
// next one, and answers PNext = not Eof. In the line events every field of
// levels 0 to 3 takes the current record's column of the same name (names
// compared without regard to case); every field of levels 4 to 15 takes the
// same column of the record before it: the last record of the group just
// closed, of the page just ended, or of the data. Fields without a column
// of their name keep what the engine set (special fields, [DEFAULT]).
// Expressions read every column, printed or not, and the SetValue values
// (the report's ExpressionValues): of the current record up to the detail,
// of the record before in the other levels, as the fields are.
// SetFieldColumn gives a field a column of another name.
//
// Values are text, not markup: the report fits them to their fields and
// escapes them for the template (HTML character references, RTF escapes),
// and a number in a field with decimals takes the field's decimals. Data
// that holds markup of the template's kind is set raw (SetRawValues).
#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "varlen/data/DataSet.h"
#include "varlen/engine/Types.h"

namespace varlen {

class tRNAMEList;

class TVarlen;

class DataSetBinding {
 public:
  // DataSet may be null: then no OnNext is assigned and the line events only
  // set the fixed values. Neither is owned; both must outlive the binding.
  DataSetBinding(TVarlen& Report, TDataSet* DataSet);
  // Detaches.
  ~DataSetBinding();
  DataSetBinding(const DataSetBinding&) = delete;
  DataSetBinding& operator=(const DataSetBinding&) = delete;

  // The group key of sum level Level (rlSum01..rlSum10) is the named column
  // of the current record. Throws EDatabaseError when the (open) data set
  // has no such column, or there is no data set; std::out_of_range for a
  // level outside rlSum01..rlSum10. An empty Column removes the key.
  void SetGroupColumn(TReportLevel Level, std::string_view Column);
  // The field Field (any level, case ignored) takes the named column instead
  // of the column of its own name. Throws EDatabaseError as SetGroupColumn
  // does; an empty Column removes the mapping.
  void SetFieldColumn(std::string_view Field, std::string_view Column);
  // A change of the group key of sum level Level (rlSum01..rlSum10) starts
  // a new page after that group's sum lines, so that each group begins a
  // page (an invoice per customer); the end of the data starts none. 0
  // (the default) for none. Needs page breaks (a page size of 10 or more).
  // std::out_of_range for another level.
  void SetNewPageOn(int Level);
  int GetNewPageOn() const { return newPageOn_; }
  // With SetNewPageOn, the fields GROUPPAGENO (the page within the group,
  // from 1) and GROUPPAGES (the group's pages) of every level. A run counts
  // each group's pages (GetGroupPages, by group from 0); GROUPPAGES shows
  // the counts given to SetGroupPages (a run before), else stays empty.
  const std::vector<int>& GetGroupPages() const { return groupPages_; }
  void SetGroupPages(std::vector<int> Pages) { knownGroupPages_ = std::move(Pages); }
  // A value that the field Name of every level takes after the columns
  // (a later call for the same name replaces the value).
  void SetValue(std::string_view Name, std::string Value);
  // True sets the values as they are, markup included, the way an
  // application's own SetAsString does; False (the default) sets them as text.
  void SetRawValues(bool Value) { raw_ = Value; }
  bool GetRawValues() const { return raw_; }
  // Turns every column value into the bytes the report needs, for example
  // raw values into a template's code page; none by default.
  void SetValueConverter(std::function<std::string(std::string_view)> Convert) { convert_ = std::move(Convert); }

  // Numbers written 1.234,56: the report reads and writes them so
  // (TVarlen::SetDecimalComma, set at the start of every run).
  void SetDecimalComma(bool Value) { decimalComma_ = Value; }
  bool GetDecimalComma() const { return decimalComma_; }

  // Takes over OnNext (only with a data set), OnGetGroupIndex, the report's
  // ExpressionValues and the five line events; a handler already assigned to one of them is kept and
  // called after the binding has filled the fields (or moved the data).
  // Attaching twice does nothing.
  void Attach();
  // Gives the events back as they were before Attach.
  void Detach();
  // The report is being destroyed: forget the events without writing them.
  void Forget() { attached_ = false; }

  // Records that OnNext has moved to since the last run began.
  int64_t GetRecordCount() const { return records_; }

 private:
  struct Column {
    int number;  // the field's
    int column;  // the data set's
    int slot;    // in the record copies
  };
  struct Mapping {
    std::vector<Column> columns;
    std::vector<std::pair<int, size_t>> fixed; // field number -> fixed value
    // Where the field list keeps each one's value (columns, then fixed), in
    // the list's layout as it was for list.
    std::vector<int> valueSlots;
    const tRNAMEList* list = nullptr;
    uint64_t layout = 0;
  };

  void OnNextEvent(TObject* Sender, bool& PNext);
  void OnGroupIndexEvent(TObject* Sender, TReportLevel Level, std::string& PIDX);
  bool GroupKeyViewOf(TReportLevel Level, std::string_view& Key);
  // The report's OnGetGroupIndex while it is the binding's own.
  struct GroupIndexHandler {
    DataSetBinding* binding;
    void operator()(TObject* Sender, TReportLevel Level, std::string& PIDX) const {
      binding->OnGroupIndexEvent(Sender, Level, PIDX);
    }
  };
  void OnChangeIndexEvent(TObject* Sender, TReportLevel Level);
  void UpdateGroupPage(int Level);
  void Fill(int Level);
  void BuildMappings();
  int SlotOf(int Column);
  void CopyCurrent();
  void KeepPrevious();
  std::string_view CurrentValue(size_t Slot) const {
    return convert_ ? std::string_view(current_[Slot]) : dataSet_->FieldValue(slotColumn_[Slot]);
  }
  void Refresh();
  int FindExpressionValue(std::string_view Name);
  std::string_view ExpressionValue(int Index, TReportLevel Level) const;

  TVarlen& report_;
  TDataSet* dataSet_;
  bool attached_ = false;
  bool raw_ = false;
  bool decimalComma_ = false;
  int newPageOn_ = 0;
  int groupIndex_ = 0, groupFirstPage_ = 1;
  bool groupPending_ = false;  // the next page begins the next group
  std::vector<int> groupPages_, knownGroupPages_;
  std::function<std::string(std::string_view)> convert_;
  std::array<int, 10> groupColumn_;  // column index per sum level, -1 none
  std::array<int, 10> groupSlot_;    // its slot in the record copies, -1 none
  std::vector<std::pair<std::string, std::string>> values_;  // upper-case name, value
  std::vector<std::pair<std::string, int>> fieldColumns_;    // upper-case field name, column index

  // The columns in use. The current record's values are read where the
  // data set holds them (copied only through a converter); before the data
  // moves on, the columns that levels read after it has moved are copied as
  // the previous record.
  std::vector<int> slotColumn_;  // slot -> column index
  std::vector<std::string> current_, previous_;
  std::vector<size_t> keptSlots_;  // slots read from the previous record
  uint32_t savedKeyLevels_ = ~0u;
  bool haveCurrent_ = false, havePrevious_ = false;
  std::array<Mapping, 16> mappings_;
  bool stale_ = true;  // the mappings need building (new names, a new run)
  int mappedFormat_ = 0;
  int64_t records_ = 0;
  // Columns that expressions read, by the index ExpressionValues gives,
  // with their value in the previous record.
  std::vector<int> expressionColumns_;
  std::vector<std::string> expressionPrevious_;

  // The handlers found at Attach.
  TNextEvent savedNext_;
  TGetGroupIndexEvent savedGroupIndex_;
  std::function<bool(TReportLevel, std::string_view&)> savedKeyView_;
  TGetHeadLineEvent savedHead_;
  TGetNewPgLineEvent savedNewPage_;
  TGetDetailHeadLineEvent savedDetailHead_;
  TGetDetailLineEvent savedDetail_;
  TGetSumLineEvent savedSum_;
  TExpressionValues savedExpressionValues_;
  TChangeIndexEvent savedChangeIndex_;
};

}  // namespace varlen
