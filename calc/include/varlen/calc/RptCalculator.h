// TrptCalculator: the calculator component that evaluates a report's field
// expressions, resolving names to the report's fields and "sum" to its
// automatic sums; with CheckList set it checks an expression's syntax
// against a list of allowed names instead.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "varlen/calc/Calc.h"
#include "varlen/engine/Contracts.h"

namespace varlen {

class TrptCalculator : public TCustomRepCalculator, public CalcComponent {
 public:
  explicit TrptCalculator(TComponent* AOwner = nullptr);
  ~TrptCalculator() override;
  std::string ClassName() const override { return "TrptCalculator"; }

  // Names allowed during a syntax check, each as "*NAME*"; empty outside one.
  // While it is not empty every error is shown in a message box.
  std::string CheckList;

  // Evaluates Expression; 0 with an error code when it fails. Arithmetic
  // faults (ECalcFault) reach the caller.
  double GetResult() override;
  // 0 none, 1 syntax error, 2 unknown name: one code for the whole thread.
  int GetErrorCode() override;
  virtual bool Callback(TCalcCBType Kind, std::string_view Name, double& Value);

  // The application's own variables (the evaluation does not read them).
  void SetVar(const std::string& Name, double Value);
  // Throws ECalculate for a name that is not stored (case-sensitive).
  double GetVar(const std::string& Name) const;
  // The name at Index (from 0); empty beyond the end.
  std::string NameOf(uint16_t Index) const;
  void ClearVars();
  size_t VarCount() const { return VarList.size(); }

  std::vector<std::pair<double, std::string>> VarList;

 private:
  double CalcSumValue(int Index) override { return GetSumValue(Index); }
  bool CalcChecking() const override { return !CheckList.empty(); }
  TCalcProc callback_;
};

// Records TrptCalculator on the palette page "Varlen".
void RPTCalcRegister();

}  // namespace varlen
