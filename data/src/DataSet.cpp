// TDataSet and TField: the open/close state, the record position and the
// field directory that every source shares; the sources supply the records.
#include "varlen/data/DataSet.h"

#include <algorithm>

namespace varlen {

// Drives a source through its Do hooks: Open takes the column names from DoOpen, builds one TField
// for each and lands on the first record, First and Next move the position, and Close gives
// everything back. The flags active_, eof_ and atFirst_ and the counter recNo_ are kept here in
// step with what the hooks return. Names are matched by ASCII case folding only, so other bytes
// must be equal.
std::string UpperName(std::string_view Name) {
  std::string s(Name);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

namespace {

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

TField::TField(TDataSet& DataSet, int Index, std::string FieldName)
    : dataSet_(&DataSet), index_(Index), fieldName_(std::move(FieldName)) {}

int TField::GetDisplayWidth() const {
  if (width_ > 0) return width_;
  const int known = dataSet_->DoDisplayWidth(index_);
  // The floor of 1 makes the cached width pass the test above, so the source is asked once; a
  // known width of 4 under the name "Amount" gives 6.
  width_ = std::max({known, static_cast<int>(fieldName_.size()), 1});
  return width_;
}

TDataSet::TDataSet(TComponent* AOwner) : TComponent(AOwner) {}

// Sources close themselves in their own destructors, while DoClose still
// reaches them.
TDataSet::~TDataSet() = default;

void TDataSet::Open() {
  if (active_) return;
  std::vector<std::string> names = DoOpen();
  fields_.clear();
  for (size_t i = 0; i < names.size(); ++i)
    fields_.push_back(std::make_unique<TField>(*this, static_cast<int>(i), std::move(names[i])));
  // Set before DoFirst, as Close returns at once on an inactive set and the handler below would
  // release nothing. If DoOpen itself throws, DoClose is not called from here.
  active_ = true;
  try {
    eof_ = !DoFirst();
  } catch (...) {
    Close();
    throw;
  }
  atFirst_ = true;
  recNo_ = eof_ ? 0 : 1;
}

void TDataSet::Close() {
  if (!active_) return;
  active_ = false;
  eof_ = true;
  SetCurrentRecord(nullptr, nullptr);
  atFirst_ = false;
  recNo_ = 0;
  // Destroys the TField objects, so references from Fields or FieldByName end here.
  fields_.clear();
  DoClose();
}

void TDataSet::First() {
  RequireActive();
  // Still on the first record, or the data is empty: the source is not asked to rewind.
  if (atFirst_) return;
  eof_ = !DoFirst();
  atFirst_ = true;
  recNo_ = eof_ ? 0 : 1;
}

void TDataSet::Next() {
  RequireActive();
  if (eof_) return;
  atFirst_ = false;
  eof_ = !DoNext();
  // Past the end the number stays at the last record, 3 after three records.
  if (!eof_) ++recNo_;
}

TField& TDataSet::Fields(int Index) const {
  RequireActive();
  if (Index < 0 || Index >= GetFieldCount())
    Fail("no field number " + std::to_string(Index) + " (the data has " + std::to_string(GetFieldCount()) +
         " fields)");
  return *fields_[static_cast<size_t>(Index)];
}

TField* TDataSet::FindField(std::string_view Name) const {
  for (const auto& f : fields_)
    if (SameName(f->GetFieldName(), Name)) return f.get();
  return nullptr;
}

TField& TDataSet::FieldByName(std::string_view Name) const {
  RequireActive();
  if (TField* f = FindField(Name)) return *f;
  Fail("no field named \"" + std::string(Name) + "\"");
}

void TDataSet::Fail(std::string_view Message) const {
  const std::string source = Describe();
  throw EDatabaseError(source.empty() ? std::string(Message) : source + ": " + std::string(Message));
}

void TDataSet::RequireActive() const {
  if (!active_) Fail("the data set is not open");
}

}  // namespace varlen
