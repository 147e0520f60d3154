// DataSetBinding: the report's data events served from a data set.
//
// At the start of a run (OnNext with BeginOfReport) the fields of every
// level of the active format are matched to columns once. The levels up to
// the detail read the current record where the data set holds it; before
// the data moves on, the columns that the other levels read are copied as
// the previous record. So the sum levels, the footer and the end, which the
// run produces after it has moved on, still read the record they close.
#include "varlen/data/DataSetBinding.h"

#include <typeinfo>
#include <algorithm>
#include <map>
#include <stdexcept>

#include "varlen/engine/StrUtils.h"
#include "varlen/engine/Varlen.h"

namespace varlen {

DataSetBinding::DataSetBinding(TVarlen& Report, TDataSet* DataSet) : report_(Report), dataSet_(DataSet) {
  groupColumn_.fill(-1);
  groupSlot_.fill(-1);
}

DataSetBinding::~DataSetBinding() { Detach(); }

void DataSetBinding::SetGroupColumn(TReportLevel Level, std::string_view Column) {
  if (Level < rlSum01 || Level > rlSum10) throw std::out_of_range("group keys belong to the levels rlSum01..rlSum10");
  int& slot = groupColumn_[Level - rlSum01];
  if (Column.empty()) {
    slot = -1;
    return;
  }
  if (!dataSet_) throw EDatabaseError("a group column (\"" + std::string(Column) + "\") needs a data set");
  dataSet_->Open();
  slot = dataSet_->FieldByName(Column).GetIndex();
  stale_ = true;
}

void DataSetBinding::SetFieldColumn(std::string_view Field, std::string_view Column) {
  int column = -1;
  if (!Column.empty()) {
    if (!dataSet_) throw EDatabaseError("a field's column (\"" + std::string(Column) + "\") needs a data set");
    dataSet_->Open();
    column = dataSet_->FieldByName(Column).GetIndex();
  }
  const std::string upper = UpperName(Field);
  std::erase_if(fieldColumns_, [&](const auto& m) { return m.first == upper; });
  if (column >= 0) fieldColumns_.emplace_back(upper, column);
  stale_ = true;
}

void DataSetBinding::SetValue(std::string_view Name, std::string Value) {
  const std::string upper = UpperName(Name);
  for (auto& [name, value] : values_)
    if (name == upper) {
      value = std::move(Value);
      return;
    }
  values_.emplace_back(upper, std::move(Value));
  stale_ = true;
}

void DataSetBinding::SetNewPageOn(int Level) {
  if (Level != 0 && (Level < rlSum01 || Level > rlSum10))
    throw std::out_of_range("SetNewPageOn: not a sum level: " + std::to_string(Level));
  newPageOn_ = Level;
  if (Level != 0)
    for (const char* name : {"GROUPPAGENO", "GROUPPAGES"})
      if (std::none_of(values_.begin(), values_.end(), [&](const auto& v) { return v.first == name; })) SetValue(name, "");
}

// The page within the group, as the page being made stands: a page that
// begins after a group closed begins the next group.
void DataSetBinding::UpdateGroupPage(int Level) {
  // A page footer is made at the break, when the page number is already the next page's.
  const int page = report_.GetIntPgNumber() - (Level == rlFooter ? 1 : 0);
  if (Level == rlNewPage && groupPending_) {
    ++groupIndex_;
    groupFirstPage_ = page;
    groupPending_ = false;
  }
  const int inGroup = std::max(1, page - groupFirstPage_ + 1);
  if (groupPages_.size() <= static_cast<size_t>(groupIndex_)) groupPages_.resize(static_cast<size_t>(groupIndex_) + 1, 0);
  groupPages_[static_cast<size_t>(groupIndex_)] = std::max(groupPages_[static_cast<size_t>(groupIndex_)], inGroup);
  const bool known = static_cast<size_t>(groupIndex_) < knownGroupPages_.size();
  for (auto& [name, value] : values_) {
    if (name == "GROUPPAGENO") value = std::to_string(inGroup);
    else if (name == "GROUPPAGES") value = known ? std::to_string(knownGroupPages_[static_cast<size_t>(groupIndex_)]) : "";
  }
}

void DataSetBinding::OnChangeIndexEvent(TObject* Sender, TReportLevel Level) {
  // Called before the closed groups' lines are written: the page they end
  // is full once they are, and the next group's lines break it.
  if (newPageOn_ != 0 && Level == newPageOn_ && haveCurrent_) {
    report_.NewPageAfter(rlDetail);
    groupPending_ = true;
  }
  if (savedChangeIndex_) savedChangeIndex_(Sender, Level);
}

void DataSetBinding::Attach() {
  if (attached_) return;
  attached_ = true;
  savedNext_ = report_.OnNext;
  savedGroupIndex_ = report_.OnGetGroupIndex;
  savedHead_ = report_.OnGetHeadLine;
  savedNewPage_ = report_.OnGetNewPgLine;
  savedDetailHead_ = report_.OnGetDetailHeadLine;
  savedDetail_ = report_.OnGetDetailLine;
  savedSum_ = report_.OnGetSumLine;
  savedChangeIndex_ = report_.OnChangeIndex;
  savedKeyLevels_ = report_.GroupKeyLevels;
  savedExpressionValues_ = report_.ExpressionValues;
  report_.ExpressionValues.Find = [this](std::string_view name) { return FindExpressionValue(name); };
  report_.ExpressionValues.Value = [this](int index, TReportLevel level) { return ExpressionValue(index, level); };
  if (dataSet_) report_.OnNext = [this](TObject* s, bool& next) { OnNextEvent(s, next); };
  report_.OnGetGroupIndex = GroupIndexHandler{this};
  savedKeyView_ = report_.GroupKeyView;
  report_.GroupKeyView = [this](TReportLevel l, std::string_view& key) { return GroupKeyViewOf(l, key); };
  report_.OnGetHeadLine = [this](TObject* s) {
    if (newPageOn_) UpdateGroupPage(rlHead);
    Fill(rlHead);
    if (savedHead_) savedHead_(s);
  };
  report_.OnGetNewPgLine = [this](TObject* s) {
    if (newPageOn_) UpdateGroupPage(rlNewPage);
    Fill(rlNewPage);
    if (savedNewPage_) savedNewPage_(s);
  };
  report_.OnGetDetailHeadLine = [this](TObject* s) {
    if (newPageOn_) UpdateGroupPage(rlDetailHead);
    Fill(rlDetailHead);
    if (savedDetailHead_) savedDetailHead_(s);
  };
  report_.OnGetDetailLine = [this](TObject* s) {
    if (newPageOn_) UpdateGroupPage(rlDetail);
    Fill(rlDetail);
    if (savedDetail_) savedDetail_(s);
  };
  report_.OnGetSumLine = [this](TObject* s, TReportLevel l) {
    if (newPageOn_) UpdateGroupPage(l);
    Fill(l);
    if (savedSum_) savedSum_(s, l);
  };
  if (newPageOn_ != 0)
    report_.OnChangeIndex = [this](TObject* s, TReportLevel l) { OnChangeIndexEvent(s, l); };
}

void DataSetBinding::Detach() {
  if (!attached_) return;
  attached_ = false;
  report_.OnNext = savedNext_;
  report_.OnGetGroupIndex = savedGroupIndex_;
  report_.OnGetHeadLine = savedHead_;
  report_.OnGetNewPgLine = savedNewPage_;
  report_.OnGetDetailHeadLine = savedDetailHead_;
  report_.OnGetDetailLine = savedDetail_;
  report_.OnGetSumLine = savedSum_;
  report_.OnChangeIndex = savedChangeIndex_;
  report_.GroupKeyLevels = savedKeyLevels_;
  report_.GroupKeyView = savedKeyView_;
  report_.ExpressionValues = savedExpressionValues_;
}

// Indexes from kFixedValue on are SetValue values; below it, columns.
namespace {
constexpr int kFixedValue = 1 << 24;
}

int DataSetBinding::FindExpressionValue(std::string_view Name) {
  const std::string upper = UpperName(Name);
  for (size_t v = 0; v < values_.size(); ++v)
    if (values_[v].first == upper) return kFixedValue + static_cast<int>(v);
  const TField* field = dataSet_ && dataSet_->GetActive() ? dataSet_->FindField(Name) : nullptr;
  if (!field) return -1;
  for (size_t i = 0; i < expressionColumns_.size(); ++i)
    if (expressionColumns_[i] == field->GetIndex()) return static_cast<int>(i);
  expressionColumns_.push_back(field->GetIndex());
  expressionPrevious_.emplace_back();
  return static_cast<int>(expressionColumns_.size() - 1);
}

std::string_view DataSetBinding::ExpressionValue(int Index, TReportLevel Level) const {
  if (Index >= kFixedValue) return values_[static_cast<size_t>(Index - kFixedValue)].second;
  const size_t i = static_cast<size_t>(Index);
  if (Level <= rlDetail && haveCurrent_) return dataSet_->FieldValue(expressionColumns_[i]);
  return havePrevious_ ? std::string_view(expressionPrevious_[i]) : std::string_view();
}

int DataSetBinding::SlotOf(int Column) {
  for (size_t s = 0; s < slotColumn_.size(); ++s)
    if (slotColumn_[s] == Column) return static_cast<int>(s);
  dataSet_->Fields(Column);  // in range
  slotColumn_.push_back(Column);
  return static_cast<int>(slotColumn_.size() - 1);
}

// Matches fields to columns and fixed values through the field list's own
// name lookup: a column's name finds the first field of that name, and a
// field of any level belongs to the column when it is that field or links
// to it (reading names back would miss those longer than the list returns).
void DataSetBinding::BuildMappings() {
  slotColumn_.clear();
  for (Mapping& m : mappings_) m = Mapping{};
  stale_ = false;
  mappedFormat_ = report_.GetActiveFormatNo();
  report_.SetDecimalComma(decimalComma_);
  tRNAMEList& fields = report_.FieldByName("");
  using Key = std::pair<int, int>;
  auto keyOf = [&](std::string_view name, Key& key) {
    int level = 0, number = 0;
    if (!fields.FindByName(name, level, number)) return false;
    key = {fields.currentLevel(), fields.GetAsNumber()};
    return true;
  };
  std::map<Key, int> columnOf;
  if (dataSet_ && dataSet_->GetActive())
    for (int c = dataSet_->GetFieldCount() - 1; c >= 0; --c) {  // the first column of a name wins
      Key key;
      if (keyOf(dataSet_->Fields(c).GetFieldName(), key)) columnOf[key] = c;
    }
  if (dataSet_ && dataSet_->GetActive())
    for (const auto& [field, column] : fieldColumns_) {
      Key key;
      if (keyOf(field, key)) columnOf[key] = column;
    }
  std::map<Key, size_t> valueOf;
  for (size_t v = 0; v < values_.size(); ++v) {
    Key key;
    if (keyOf(values_[v].first, key)) valueOf[key] = v;
  }
  for (int level = 0; level < kLevelCount; ++level) {
    Mapping& m = mappings_[static_cast<size_t>(level)];
    for (int number : fields.numbersOfLevel(level)) {
      if (!fields.FindByNumber(level, number)) continue;
      const Key key{fields.currentLevel(), fields.GetAsNumber()};
      if (auto it = columnOf.find(key); it != columnOf.end())
        m.columns.push_back({number, it->second, SlotOf(it->second)});
      if (auto it = valueOf.find(key); it != valueOf.end()) m.fixed.emplace_back(number, it->second);
    }
  }
  fields.FindByName("");
  uint32_t keyLevels = 0;
  for (size_t g = 0; g < groupColumn_.size(); ++g) {
    groupSlot_[g] = groupColumn_[g] >= 0 && dataSet_ ? SlotOf(groupColumn_[g]) : -1;
    if (groupSlot_[g] >= 0) keyLevels |= 1u << (rlSum01 + g);
  }
  // Only the keyed levels can change, unless a handler of the application
  // gives keys too.
  if (attached_) report_.GroupKeyLevels = savedGroupIndex_ ? savedKeyLevels_ : keyLevels;
  current_.assign(convert_ ? slotColumn_.size() : 0, std::string());
  previous_.assign(slotColumn_.size(), std::string());
  // The detail level is never made once the data has moved past its record.
  std::vector<bool> kept(slotColumn_.size(), false);
  for (int level = 0; level < kLevelCount; ++level)
    if (level != rlDetail)
      for (const Column& c : mappings_[static_cast<size_t>(level)].columns) kept[static_cast<size_t>(c.slot)] = true;
  keptSlots_.clear();
  for (size_t s = 0; s < kept.size(); ++s)
    if (kept[s]) keptSlots_.push_back(s);
}

void DataSetBinding::KeepPrevious() {
  for (size_t i = 0; i < expressionColumns_.size(); ++i) {
    const std::string_view v = dataSet_->FieldValue(expressionColumns_[i]);
    expressionPrevious_[i].assign(v.data(), v.size());
  }
  if (convert_) {
    for (const size_t s : keptSlots_) previous_[s] = current_[s];
    return;
  }
  // Group columns mostly hold what they held the record before.
  for (const size_t s : keptSlots_) {
    const std::string_view v = dataSet_->FieldValue(slotColumn_[s]);
    if (!sameShortText(previous_[s], v)) previous_[s].assign(v.data(), v.size());
  }
}

void DataSetBinding::CopyCurrent() {
  haveCurrent_ = !dataSet_->Eof();
  if (!haveCurrent_ || !convert_) return;
  for (size_t s = 0; s < slotColumn_.size(); ++s) current_[s] = convert_(dataSet_->FieldValue(slotColumn_[s]));
}

void DataSetBinding::OnNextEvent(TObject* Sender, bool& PNext) {
  if (report_.BeginOfReport) {
    groupIndex_ = 0;
    groupFirstPage_ = 1;
    groupPending_ = false;
    groupPages_.clear();
    dataSet_->Open();
    BuildMappings();
    // The report asks again for the names its expressions read.
    expressionColumns_.clear();
    expressionPrevious_.clear();
    records_ = 0;
    havePrevious_ = false;
    dataSet_->First();
    CopyCurrent();
    if (haveCurrent_) ++records_;
  } else if (haveCurrent_) {  // past the end nothing moves: the last record stays the previous one
    KeepPrevious();
    havePrevious_ = true;
    dataSet_->Next();
    CopyCurrent();
    if (haveCurrent_) ++records_;
  }
  PNext = haveCurrent_;
  if (savedNext_) savedNext_(Sender, PNext);
}

// What OnGroupIndexEvent would give, while it is the report's handler and
// no handler of the application's follows it.
bool DataSetBinding::GroupKeyViewOf(TReportLevel Level, std::string_view& Key) {
  if (stale_ || savedGroupIndex_) return false;
  // Still the binding's own handler: the type's record mostly is the very
  // same object, which spares comparing names.
  const std::type_info& handler = report_.OnGetGroupIndex.target_type();
  if (&handler != &typeid(GroupIndexHandler) && handler != typeid(GroupIndexHandler)) return false;
  Key = {};
  if (Level >= rlSum01 && Level <= rlSum10 && haveCurrent_) {
    const int slot = groupSlot_[Level - rlSum01];
    if (slot >= 0) Key = CurrentValue(static_cast<size_t>(slot));
  }
  return true;
}

void DataSetBinding::OnGroupIndexEvent(TObject* Sender, TReportLevel Level, std::string& PIDX) {
  if (stale_) Refresh();
  if (Level >= rlSum01 && Level <= rlSum10 && haveCurrent_) {
    const int slot = groupSlot_[Level - rlSum01];
    if (slot >= 0) PIDX = CurrentValue(static_cast<size_t>(slot));
  }
  if (savedGroupIndex_) savedGroupIndex_(Sender, Level, PIDX);
}

// Matching again in the middle of a run: the current record is copied
// anew; the previous record's copy is gone.
void DataSetBinding::Refresh() {
  BuildMappings();
  havePrevious_ = false;
  if (dataSet_ && dataSet_->GetActive()) CopyCurrent();
}

void DataSetBinding::Fill(int Level) {
  // Without a data set nothing marks the start of a run, and only the few
  // head, page and end levels come here: match afresh every time.
  if (!dataSet_ || stale_ || mappedFormat_ != report_.GetActiveFormatNo()) Refresh();
  Mapping& m = mappings_[static_cast<size_t>(Level)];
  // Levels up to the detail read the current record; once the data has
  // ended (a page header of the final sums) they read the last one.
  const bool current = Level <= rlDetail && haveCurrent_;
  const bool columns = (current || havePrevious_) && !m.columns.empty();
  if (!columns && m.fixed.empty()) return;
  // The fields' value slots, once per layout of the active list; the
  // values go straight to them, and the last field set is current
  // afterwards, as FieldByNumber for each would leave it.
  const int lastNumber = m.fixed.empty() ? m.columns.back().number : m.fixed.back().first;
  tRNAMEList& list = report_.FieldByNumber(static_cast<TReportLevel>(Level), static_cast<uint8_t>(lastNumber));
  if (m.list != &list || m.layout != list.layout()) {
    m.valueSlots.clear();
    for (const Column& c : m.columns) m.valueSlots.push_back(list.valueSlotOf(Level, c.number));
    for (const auto& [number, value] : m.fixed) m.valueSlots.push_back(list.valueSlotOf(Level, number));
    m.list = &list;
    m.layout = list.layout();
  }
  const bool text = !raw_;
  const int* slot = m.valueSlots.data();
  if (current) {
    if (convert_)
      for (const Column& c : m.columns) list.storeAt(*slot++, current_[static_cast<size_t>(c.slot)], text);
    else if (dataSet_->CurrentIsPlainAscii())  // the fit need not look at their bytes again
      for (const Column& c : m.columns) list.storeAt(*slot++, dataSet_->FieldValue(c.column), text, true);
    else
      for (const Column& c : m.columns) list.storeAt(*slot++, dataSet_->FieldValue(c.column), text);
  } else if (havePrevious_) {
    for (const Column& c : m.columns) list.storeAt(*slot++, previous_[static_cast<size_t>(c.slot)], text);
  } else {
    slot += m.columns.size();
  }
  for (const auto& [number, value] : m.fixed) list.storeAt(*slot++, values_[value].second, text);
}

}  // namespace varlen
