// The report's calculator component.
#include "varlen/calc/RptCalculator.h"

#include <cctype>
#include <typeinfo>

#include "varlen/platform/Registry.h"

namespace varlen {

TrptCalculator::TrptCalculator(TComponent* AOwner) : TCustomRepCalculator(AOwner) {
  // The lambda captures this and calls the virtual Callback, so an override in a derived
  // calculator is reached, and the object must stay at its address while callback_ is in use.
  callback_ = [this](TCalcCBType Kind, std::string_view Name, double& Value) { return Callback(Kind, Name, Value); };
}

TrptCalculator::~TrptCalculator() { ClearVars(); }

double TrptCalculator::GetResult() {
  // The evaluator picks up the current component when it is constructed, so the link must be in
  // place before Calculate for errors to be reported against this calculator.
  CalcComponentScope link(this);
  SetCalcErrorCode(kCalcNoError);
  double result = 0;
  Calculate(Expression, result, callback_);
  return result;
}

int TrptCalculator::PrepareExpression(std::string_view Expr, const std::function<int(std::string_view Name)>& SlotOf) {
  CalcProgram& program = prepared_.emplace_back(Expr);
  // The returned handle indexes prepared_ and programs_ alike, so both must grow together; the
  // stored address also requires that prepared_ never moves its elements.
  programs_.push_back(&program);
  // A derived calculator may answer names its own way (Callback and
  // GetVarValue are virtual): it keeps every name.
  if (typeid(*this) != typeid(TrptCalculator)) return static_cast<int>(prepared_.size() - 1);
  program.CallBuiltIns();  // Callback answers functions as DefCalcProc does
  for (size_t i = 0; i < program.Variables().size(); ++i) {
    const std::string& name = program.Variables()[i];
    double constant = 0;
    if (DefCalcProc(ctGetValue, name, constant)) continue;  // answered before any field
    // A name without a slot stays unbound and is still answered through callback_.
    if (const int slot = SlotOf ? SlotOf(name) : -1; slot >= 0) program.BindVariable(i, static_cast<uint32_t>(slot));
  }
  return static_cast<int>(prepared_.size() - 1);
}

double TrptCalculator::GetPreparedResult(int Handle, std::span<const double> Slots) {
  // A negative handle turns into a huge index, so at() throws std::out_of_range for it as for one
  // past the end.
  const CalcProgram& program = *programs_.at(static_cast<size_t>(Handle));
  CalcComponentScope link(this);
  SetCalcErrorCode(kCalcNoError);
  double result = 0;
  // The check list filters names: a check asks for every one.
  if (!CheckList.empty()) Slots = {};
  program.Evaluate(result, callback_, Slots);
  return result;
}

int TrptCalculator::GetErrorCode() { return CalcErrorCode(); }

std::string TrptCalculator::GetErrorMessage() {
  if (CalcErrorCode() == kCalcNoError) return {};
  return CalcErrorMessage();
}

bool TrptCalculator::Callback(TCalcCBType Kind, std::string_view Name, double& Value) {
  if (DefCalcProc(Kind, Name, Value)) return true;
  switch (Kind) {
    case ctGetValue: {
      if (!CheckList.empty()) {
        // The stars make the search match whole entries: Qty becomes *QTY*, which is found in
        // *PRICE*QTY* but not in *QTYSUM*.
        std::string key = "*";
        for (char c : Name) key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        key += '*';
        bool allowed = CheckList.find(key) != std::string::npos;
        // A leading # is dropped for a second try, so #QTY passes when *QTY* is listed; the size
        // test demands at least one character after the #.
        if (!allowed && key.size() > 3 && key[1] == '#') allowed = CheckList.find("*" + key.substr(2)) != std::string::npos;
        if (!allowed) {
          Value = 0;
          return false;
        }
      }
      Value = GetVarValue(std::string(Name));
      return true;
    }
    case ctSetValue:
      return true;  // kept only as the expression's value
    case ctFunction:
      return false;  // only the built-in functions exist
  }
  return false;
}

void TrptCalculator::SetVar(const std::string& Name, double Value) {
  // Names are compared with case, and an update keeps the entry's position, so indexes used with
  // NameOf stay valid.
  for (auto& [value, name] : VarList)
    if (name == Name) {
      value = Value;
      return;
    }
  VarList.emplace_back(Value, Name);
}

double TrptCalculator::GetVar(const std::string& Name) const {
  for (const auto& [value, name] : VarList)
    if (name == Name) return value;
  throw ECalculate(std::string(SFunctionError) + " \"" + Name + "\".");
}

std::string TrptCalculator::NameOf(uint16_t Index) const {
  return Index < VarList.size() ? VarList[Index].second : std::string();
}

void TrptCalculator::ClearVars() { VarList.clear(); }

void RPTCalcRegister() {
  RegisterClass("TrptCalculator", [](TComponent* owner) { return new TrptCalculator(owner); });
  RegisterComponents("Varlen", {"TrptCalculator"});
}

}  // namespace varlen
