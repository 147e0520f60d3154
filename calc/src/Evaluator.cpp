// The evaluator: recursive descent that computes while it parses, one
// function per priority level, loosest first:
//
//   StatementList  Bitwise { ";" Bitwise } EOF
//   Bitwise        Comparison { ("|" | "^" | "&") Comparison }
//   Comparison     Sum { ("<" | "<=" | "==" | "<>" | ">=" | ">") Sum }
//   Sum            Product { ("+" | "-") Product }
//   Product        Unary { ("*" | "/" | "%" | "%%") Unary }
//   Unary          ("~" | "!" | "+" | "-") Unary | Power
//   Power          Factor [ "**" Factor ]
//   Factor         number | "(" Bitwise ")" | name "(" Bitwise ")"
//                  | name "=" Bitwise | name
//
// An error is recorded and parsing goes on from the current token, so the
// caller sees every place that went wrong. The reading state lives on the
// stack of the call; nothing is allocated per token. Recursion passes through
// Enter() at every nesting, which bounds the stack a hostile text can use.
#include <cstring>
#include <string>

#include "CalcArith.h"
#include "CalcErrors.h"
#include "varlen/calc/CalcProgram.h"
#include "varlen/platform/MessageDialog.h"

namespace varlen {
namespace {

using calc::Checked;
using calc::Trunc32;

// Thrown past the nesting bound, caught by Calculate: the text is abandoned.
struct TooDeep {};

class Evaluator {
 public:
  Evaluator(std::string_view text, const TCalcProc* proc)
      : lex_(text), proc_(proc), component_(CurrentCalcComponent()) {}

  double Run() {
    lex_.Next();
    try {
      const double v = StatementList();
      return failed_ ? 0 : v;
    } catch (const TooDeep&) {
      return 0;
    }
  }

 private:
  TToken Tok() const { return lex_.Token(); }
  void Next() { lex_.Next(); }

  bool Ask(TCalcCBType kind, std::string_view name, double& value) {
    return proc_ ? (*proc_)(kind, name, value) : DefCalcProc(kind, name, value);
  }

  void Enter() {
    if (++depth_ > kMaxCalcDepth) {
      SyntaxError();
      throw TooDeep{};
    }
  }
  void Leave() { --depth_; }

  void SyntaxError() {
    failed_ = true;
    calc::ReportSyntaxError(component_);
  }
  void UnknownName(std::string_view name) {
    failed_ = true;
    calc::ReportUnknownName(component_, name);
  }

  double StatementList() {
    double v = Bitwise();
    while (Tok() == tkSEMICOLON) {
      Next();
      v = Bitwise();
    }
    if (Tok() != tkEOF) SyntaxError();
    return v;
  }

  double Bitwise() {
    double a = Comparison();
    for (;;) {
      const TToken op = Tok();
      if (op != tkOR && op != tkXOR && op != tkAND) return a;
      Next();
      const double b = Comparison();
      const int32_t x = Trunc32(a), y = Trunc32(b);
      a = op == tkOR ? (x | y) : op == tkXOR ? (x ^ y) : (x & y);
    }
  }

  double Comparison() {
    double a = Sum();
    for (;;) {
      const TToken op = Tok();
      if (op < tkLT || op > tkGT) return a;
      Next();
      const double b = Sum();
      bool r = false;
      switch (op) {
        case tkLT: r = a < b; break;
        case tkLE: r = a <= b; break;
        case tkEQ: r = a == b; break;
        case tkNE: r = a != b; break;
        case tkGE: r = a >= b; break;
        default: r = a > b; break;
      }
      a = r ? 1 : 0;
    }
  }

  double Sum() {
    double a = Product();
    for (;;) {
      const TToken op = Tok();
      if (op != tkADD && op != tkSUB) return a;
      Next();
      const double b = Product();
      a = Checked(op == tkADD ? a + b : a - b);
    }
  }

  double Product() {
    double a = Unary();
    for (;;) {
      const TToken op = Tok();
      if (op < tkMUL || op > tkPER) return a;
      Next();
      const double b = Unary();
      switch (op) {
        case tkMUL: a = Checked(a * b); break;
        case tkDIV:
          if (b == 0) calc::RaiseFault(CalcFault::ZeroDivide);
          a = Checked(a / b);
          break;
        case tkMOD: {
          const int32_t x = Trunc32(a), y = Trunc32(b);
          if (y == 0) calc::RaiseFault(CalcFault::IntZeroDivide);
          a = y == -1 ? 0 : x % y;  // INT_MIN % -1 is 0, not a trap
          break;
        }
        default: a = Checked(a * b * 0.01); break;
      }
    }
  }

  double Unary() {
    const TToken op = Tok();
    if (op != tkINV && op != tkNOT && op != tkADD && op != tkSUB) return Power();
    Next();
    Enter();
    const double v = Unary();
    Leave();
    switch (op) {
      case tkINV: return ~Trunc32(v);
      case tkNOT: return (static_cast<uint32_t>(Trunc32(v)) & 0xFF) == 1 ? 0 : 1;
      case tkADD: return v;
      default: return -v;
    }
  }

  double Power() {
    const double a = Factor();
    if (Tok() != tkPOW) return a;
    Next();
    return power(a, Factor());
  }

  // "(" Bitwise ")" after the "(" has been read; a missing ")" is reported
  // and the value stands.
  double Parenthesised() {
    Enter();
    const double v = Bitwise();
    Leave();
    if (Tok() == tkRBRACE)
      Next();
    else
      SyntaxError();
    return v;
  }

  double Factor() {
    switch (Tok()) {
      case tkNUMBER: {
        const double v = lex_.Number();
        Next();
        return v;
      }
      case tkLBRACE:
        Next();
        return Parenthesised();
      case tkIDENT: break;
      default:
        SyntaxError();  // the token stays for the caller
        return 0;
    }
    // The reader reuses its buffer, so keep the name.
    char name[kMaxIdentLength];
    const std::string_view ident = lex_.Ident();
    std::memcpy(name, ident.data(), ident.size());
    const std::string_view nm(name, ident.size());
    Next();
    double v = 0;
    if (Tok() == tkLBRACE) {
      Next();
      v = Parenthesised();
      if (!Ask(ctFunction, nm, v)) UnknownName(nm);
    } else if (Tok() == tkASSIGN) {
      Next();
      Enter();
      v = Bitwise();
      Leave();
      if (!Ask(ctSetValue, nm, v)) UnknownName(nm);
    } else if (!Ask(ctGetValue, nm, v)) {
      UnknownName(nm);
    }
    return v;
  }

  CalcLexer lex_;
  const TCalcProc* proc_;
  CalcComponent* component_;
  int depth_ = 0;
  bool failed_ = false;
};

}  // namespace

namespace calc {

// The calculator component checks syntax: every error is also shown.
static bool Showing(CalcComponent* component) { return component && component->CalcChecking(); }
static void Show(const std::string& message) { MessageDlg(message, mtError, TMsgDlgButtons{mbOK}, 0); }

void ReportSyntaxError(CalcComponent* Component) {
  SetCalcErrorCode(kCalcSyntaxError);
  NoteErrorMessage(SSyntaxError);
  if (Showing(Component)) Show(std::string(SSyntaxError));
}

void ReportUnknownName(CalcComponent* Component, std::string_view Name) {
  SetCalcErrorCode(kCalcUnknownName);
  std::string message(SFunctionError);
  message += " \"";
  message += Name;
  message += "\".";
  NoteErrorMessage(message);
  if (Showing(Component)) Show(message);
}

}  // namespace calc

bool InterpretCalculate(std::string_view Expr, double& Result, const TCalcProc& Proc) {
  Evaluator e(Expr, Proc ? &Proc : nullptr);
  Result = e.Run();
  return true;
}

bool StrCalculate(const char* Expr, double& Result, const TCalcProc& Proc) {
  return Calculate(Expr ? std::string_view(Expr) : std::string_view(), Result, Proc);
}

}  // namespace varlen
