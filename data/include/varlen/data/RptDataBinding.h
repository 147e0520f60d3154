// TrptDataBinding: the binding of a report to a data set as a component, so
// that a form file can hold it and a designer can run the report from it.
// Attach opens the data set and hands OnNext, the group keys and the field
// values to a DataSetBinding; the report's own handlers still run after it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "varlen/data/DataSet.h"
#include "varlen/data/DataSetBinding.h"
#include "varlen/platform/Component.h"

namespace varlen {

class TVarlen;

class TrptDataBinding : public TComponent {
 public:
  explicit TrptDataBinding(TComponent* AOwner = nullptr);
  ~TrptDataBinding() override;
  std::string ClassName() const override { return "TrptDataBinding"; }
  const PropertyTable& Properties() const override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

  TVarlen* GetReport() const { return report_; }
  void SetReport(TVarlen* Value);
  TDataSet* GetDataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* Value);
  // Line N (from 1) names the column whose change closes sum level N
  // (rlSum01 upwards); an empty line leaves that level without a key.
  const TStringList& GetGroupColumns() const { return groupColumns_; }
  void SetGroupColumns(const TStringList& Value) { groupColumns_ = Value; }
  // Lines "FIELD=column": the field takes that column instead of the column
  // of its own name; a line with nothing after "=" leaves the field by name.
  const TStringList& GetFieldColumns() const { return fieldColumns_; }
  void SetFieldColumns(const TStringList& Value) { fieldColumns_ = Value; }
  // The lines as (field, column), trimmed, empty lines left out. Throws
  // Exception for a line without "=" or without a field name.
  std::vector<std::pair<std::string, std::string>> FieldColumnPairs() const;

  // Opens the data set and takes over the report's events. Throws
  // EDatabaseError (data set, columns) or Exception (no report, a
  // FieldColumns line without "=" or field name). Attaching
  // again first gives the events back.
  void Attach();
  // Gives the events back; the data set stays open.
  void Detach();
  bool GetAttached() const { return binding_ != nullptr; }
  // Records the last run read; 0 when not attached.
  int64_t GetRecordCount() const { return binding_ ? binding_->GetRecordCount() : 0; }

 private:
  TVarlen* report_ = nullptr;
  TDataSet* dataSet_ = nullptr;
  TStringList groupColumns_;
  TStringList fieldColumns_;
  std::unique_ptr<DataSetBinding> binding_;
};

// Makes the data sets and the binding creatable by name and puts them on
// the palette page "Data".
void DataRegister();

}  // namespace varlen
