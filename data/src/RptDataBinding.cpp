// The binding component and the registration of the data classes.
#include "varlen/data/RptDataBinding.h"

#include "varlen/data/CsvDataSet.h"
#include "varlen/data/SQLiteDataSet.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/Registry.h"

namespace varlen {
namespace {

// Strips spaces and tabs only, and an all-blank string comes back empty. For " ab " the first kept
// index is 1 and the last is 2, so the length is 2 - 1 + 1 = 2.
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

}  // namespace

TrptDataBinding::TrptDataBinding(TComponent* AOwner) : TComponent(AOwner) {}

TrptDataBinding::~TrptDataBinding() {
  // The binding goes first, while the report and data set it refers to are still there.
  binding_.reset();
  if (report_) RemoveFreeNotification(report_);
  if (dataSet_) RemoveFreeNotification(dataSet_);
}

void TrptDataBinding::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != TOperation::opRemove) return;
  // When one of the two goes, the other pointer stays set.
  if (AComponent == report_ || AComponent == dataSet_) {
    // The binding holds references to both; it cannot outlive either. A
    // report that goes is past its members: its events are not given back.
    if (binding_ && AComponent == report_) binding_->Forget();
    binding_.reset();
    if (AComponent == report_) report_ = nullptr;
    if (AComponent == dataSet_) dataSet_ = nullptr;
  }
}

// Setting the same report again leaves a live binding alone. A different one, or null, ends the
// binding, and Attach has to be called again.
void TrptDataBinding::SetReport(TVarlen* Value) {
  if (Value == report_) return;
  Detach();
  if (report_) RemoveFreeNotification(report_);
  report_ = Value;
  if (report_) FreeNotification(report_);
}

void TrptDataBinding::SetDataSet(TDataSet* Value) {
  if (Value == dataSet_) return;
  Detach();
  if (dataSet_) RemoveFreeNotification(dataSet_);
  dataSet_ = Value;
  if (dataSet_) FreeNotification(dataSet_);
}

// The new binding is built in a local and stored only once its own Attach has returned. A throw on
// the way therefore leaves this component unbound, since the old binding is already gone, though
// the data set may stay open. A report is required; a null data set is passed on as it is.
void TrptDataBinding::Attach() {
  Detach();
  if (!report_) throw Exception(GetName() + ": no report to bind");
  if (dataSet_) dataSet_->Open();
  auto binding = std::make_unique<DataSetBinding>(*report_, dataSet_);
  // The position in the list picks the level: entry 0 goes to rlSum01, entry 2 to rlSum01 + 2. An
  // empty entry skips its level without shifting the later ones, and entries past the tenth are
  // ignored.
  for (size_t i = 0; i < groupColumns_.size() && i < 10; ++i)
    if (!groupColumns_[i].empty())
      binding->SetGroupColumn(static_cast<TReportLevel>(rlSum01 + i), groupColumns_[i]);
  for (const auto& [field, column] : FieldColumnPairs()) binding->SetFieldColumn(field, column);
  binding->Attach();
  binding_ = std::move(binding);
}

std::vector<std::pair<std::string, std::string>> TrptDataBinding::FieldColumnPairs() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& line : fieldColumns_) {
    // Only the first '=' splits, so "Total = a=b" gives the field "Total" and the column "a=b".
    const size_t eq = line.find('=');
    const std::string field = Trim(line.substr(0, eq));
    // Without '=' only a blank line passes, and it is skipped; with '=' the field must not be
    // blank, but the column may be.
    if (eq == std::string::npos ? !field.empty() : field.empty())
      throw Exception(GetName() + ": the FieldColumns line \"" + line + "\" is no FIELD=column");
    if (eq != std::string::npos) out.emplace_back(field, Trim(line.substr(eq + 1)));
  }
  return out;
}

void TrptDataBinding::Detach() {
  if (binding_) binding_->Detach();
  binding_.reset();
}

const PropertyTable& TrptDataBinding::Properties() const {
  // Built on the first call and shared by all instances, so the accessors take the component as an
  // argument.
  static const PropertyTable table = [] {
    PropertyTable t;
    // A component of another class casts to null, which clears the reference.
    t.push_back(props::Ref<TrptDataBinding>(
        "Report", [](const TrptDataBinding& b) -> TComponent* { return b.GetReport(); },
        [](TrptDataBinding& b, TComponent* c) { b.SetReport(dynamic_cast<TVarlen*>(c)); }));
    t.push_back(props::Ref<TrptDataBinding>(
        "DataSet", [](const TrptDataBinding& b) -> TComponent* { return b.GetDataSet(); },
        [](TrptDataBinding& b, TComponent* c) { b.SetDataSet(dynamic_cast<TDataSet*>(c)); }));
    t.push_back(props::Make<TrptDataBinding>(
        "GroupColumns", PropKind::StringList, [](const TrptDataBinding& b) { return b.GetGroupColumns(); },
        [](TrptDataBinding& b, const nlohmann::json& v) { b.SetGroupColumns(v.get<TStringList>()); },
        nlohmann::json::array()));
    t.push_back(props::Make<TrptDataBinding>(
        "FieldColumns", PropKind::StringList, [](const TrptDataBinding& b) { return b.GetFieldColumns(); },
        [](TrptDataBinding& b, const nlohmann::json& v) { b.SetFieldColumns(v.get<TStringList>()); },
        nlohmann::json::array()));
    return t;
  }();
  return table;
}

void DataRegister() {
  RegisterClass("TSQLiteDataSet", [](TComponent* owner) { return new TSQLiteDataSet(owner); });
  RegisterClass("TCsvDataSet", [](TComponent* owner) { return new TCsvDataSet(owner); });
  RegisterClass("TrptDataBinding", [](TComponent* owner) { return new TrptDataBinding(owner); });
  RegisterComponents("Data", {"TSQLiteDataSet", "TCsvDataSet", "TrptDataBinding"});
}

}  // namespace varlen
