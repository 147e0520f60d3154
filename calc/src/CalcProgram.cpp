// The compiled form of an expression and the per-thread cache behind
// Calculate.
//
// The compiler is the evaluator's recursive descent with every computation
// replaced by the step that does it, so the steps come out in the order the
// evaluator computes; it reads tokens at the same points, so a number that
// overflows stops the program exactly where it stops the evaluator.
#include "varlen/calc/CalcProgram.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "CalcArith.h"
#include "CalcErrors.h"

namespace varlen {

using calc::Checked;
using calc::Trunc32;

// Turns an expression text into a flat list of postfix steps, runs that list on a stack of
// doubles, and reuses the programs of texts that are evaluated repeatedly. The constructor lets
// Compiler fill the steps, names and stack size, which Evaluate then reads without changing.
// Evaluate does arithmetic and slot reads in its own loop and hands the other steps to
// Runner::Slow, which asks the callback and records failures. Binding marks steps in place, so it
// must come before the evaluation that uses the slots. Calculate keeps unbound programs in a
// thread-local cache and leaves first-seen and long texts to InterpretCalculate.
struct CalcProgram::Compiler {
  struct Done {};  // the rest of the text is never read

  Compiler(CalcProgram& program, std::string_view text) : p(program), lex(text) {}

  CalcProgram& p;
  CalcLexer lex;
  std::unordered_map<std::string, uint32_t> nameIndex;
  int depth = 0;
  // Mirrors at compile time the depth Evaluate will reach. Its peak goes to stackSize_, and
  // Evaluate tests no bounds, so a step that pushes or pops without being counted here would
  // overrun the stack.
  size_t height = 0;  // values on the stack at this step

  TToken Tok() const { return lex.Token(); }

  // A number that overflows while being read becomes a Fault step instead of an exception here.
  // The steps before it still run first, so their callbacks and error reports happen before the
  // fault is raised.
  void Next() {
    try {
      lex.Next();
    } catch (const ECalcFault& f) {
      Step s(Op::Fault);
      s.fault = static_cast<uint8_t>(f.Fault());
      p.steps_.push_back(s);
      throw Done{};
    }
  }

  // Adds a step without a name or number and keeps height in line with it. Binary operators take
  // two values and leave one, hence the default branch; the unary ones, Set and Call replace the
  // top value in place.
  void Emit(Op op) {
    switch (op) {
      case Op::Syntax: case Op::Stop: case Op::Fault:
      case Op::Set: case Op::Call: case Op::Inv: case Op::Not: case Op::Neg:
        break;
      case Op::Pop: --height; break;
      default:
        --height;
        // A number pushed just before is the right operand: one step less.
        if (!p.steps_.empty() && p.steps_.back().op == Op::Num) {
          // The Num step itself becomes the operator and keeps its number: 1 + 2 compiles to "num
          // 1" and "add 2", not three steps. A Syntax step in between prevents the merge, so error
          // order is kept.
          p.steps_.back().op = op;
          p.steps_.back().immediate = true;
          return;
        }
        break;
    }
    p.steps_.push_back(Step(op));
  }

  void EmitNumber(double v) {
    Step s(Op::Num);
    s.number = v;
    p.steps_.push_back(s);
    Grow();
  }

  void Grow() { p.stackSize_ = std::max(p.stackSize_, ++height); }

  // Equal names share one index, which lets BindVariable find all reads of a variable by comparing
  // arg.
  uint32_t Name(std::string_view name) {
    auto [it, added] = nameIndex.try_emplace(std::string(name), static_cast<uint32_t>(p.names_.size()));
    if (added) p.names_.emplace_back(name);
    return it->second;
  }

  void EmitName(Op op, std::string_view name) {
    Step s(op);
    s.arg = Name(name);
    if (op == Op::Get) {
      // variableName_ and variables_ grow together, one entry per distinct variable in order of
      // first read; BindVariable relies on equal positions in both.
      if (std::find(p.variableName_.begin(), p.variableName_.end(), s.arg) == p.variableName_.end()) {
        p.variableName_.push_back(s.arg);
        p.variables_.emplace_back(name);
      }
      Grow();
    }
    p.steps_.push_back(s);
  }

  // Counts nested parentheses, prefix operators and assignments, which bounds the compiler's own
  // recursion. Past the limit the program ends in a syntax error and Stop, so the result is 0.
  void Enter() {
    if (++depth > kMaxCalcDepth) {
      Emit(Op::Syntax);
      Emit(Op::Stop);
      throw Done{};
    }
  }
  void Leave() { --depth; }

  void StatementList() {
    Bitwise();
    while (Tok() == tkSEMICOLON) {
      Next();
      Emit(Op::Pop);
      Bitwise();
    }
    // A leftover token gives one syntax error and the rest of the text is not read: "1 2" compiles
    // to "num 1" and "syntax".
    if (Tok() != tkEOF) Emit(Op::Syntax);
  }

  // The loosest level. The three operators rank equally and group from the left, so 1 | 2 & 4 is
  // (1 | 2) & 4, which is 0.
  void Bitwise() {
    Comparison();
    for (;;) {
      const TToken t = Tok();
      if (t != tkOR && t != tkXOR && t != tkAND) return;
      Next();
      Comparison();
      Emit(t == tkOR ? Op::Or : t == tkXOR ? Op::Xor : Op::And);
    }
  }

  void Comparison() {
    Sum();
    for (;;) {
      const TToken t = Tok();
      if (t < tkLT || t > tkGT) return;
      Next();
      Sum();
      // Indexed by distance from tkLT, so this order must match the order of the token constants.
      static constexpr Op kOps[] = {Op::Lt, Op::Le, Op::Eq, Op::Ne, Op::Ge, Op::Gt};
      Emit(kOps[t - tkLT]);
    }
  }

  void Sum() {
    Product();
    for (;;) {
      const TToken t = Tok();
      if (t != tkADD && t != tkSUB) return;
      Next();
      Product();
      Emit(t == tkADD ? Op::Add : Op::Sub);
    }
  }

  void Product() {
    Unary();
    for (;;) {
      const TToken t = Tok();
      if (t < tkMUL || t > tkPER) return;
      Next();
      Unary();
      static constexpr Op kOps[] = {Op::Mul, Op::Div, Op::Mod, Op::Per};
      Emit(kOps[t - tkMUL]);
    }
  }

  void Unary() {
    const TToken t = Tok();
    // Power is reached below the prefix operators, so -2 ** 2 negates the power and gives -4.
    if (t != tkINV && t != tkNOT && t != tkADD && t != tkSUB) return Power();
    Next();
    Enter();
    Unary();
    Leave();
    if (t == tkINV) Emit(Op::Inv);
    else if (t == tkNOT) Emit(Op::Not);
    else if (t == tkSUB) Emit(Op::Neg);
  }

  void Power() {
    Factor();
    if (Tok() != tkPOW) return;
    Next();
    // The exponent is a plain factor: a signed one needs parentheses, as in 2 ** (-1), otherwise
    // it is a syntax error.
    Factor();
    Emit(Op::Pow);
  }

  void Parenthesised() {
    Enter();
    Bitwise();
    Leave();
    if (Tok() == tkRBRACE)
      Next();
    else
      Emit(Op::Syntax);
  }

  void Factor() {
    switch (Tok()) {
      case tkNUMBER:
        EmitNumber(lex.Number());
        Next();
        return;
      case tkLBRACE:
        Next();
        return Parenthesised();
      case tkIDENT: break;
      default:
        Emit(Op::Syntax);
        EmitNumber(0);
        return;
    }
    // The lexer reuses its identifier buffer, and the argument or assigned expression is read
    // before the name is emitted, so the name is copied first.
    char name[kMaxIdentLength];
    const std::string_view ident = lex.Ident();
    std::memcpy(name, ident.data(), ident.size());
    const std::string_view nm(name, ident.size());
    Next();
    if (Tok() == tkLBRACE) {
      Next();
      Parenthesised();
      EmitName(Op::Call, nm);
    } else if (Tok() == tkASSIGN) {
      Next();
      Enter();
      Bitwise();
      Leave();
      EmitName(Op::Set, nm);
    } else {
      EmitName(Op::Get, nm);
    }
  }
};

CalcProgram::CalcProgram() : CalcProgram(std::string_view()) {}

// Never fails on a malformed text: errors become steps reported at each evaluation. When Done cuts
// the compilation short, the last step is Stop or Fault, so Evaluate does not reach its final
// stack read.
CalcProgram::CalcProgram(std::string_view Expr) {
  Compiler c(*this, Expr);
  try {
    c.Next();
    c.StatementList();
  } catch (const Compiler::Done&) {
  }
}

void CalcProgram::BindVariable(size_t Index, uint32_t Slot) {
  const uint32_t name = variableName_.at(Index);
  for (Step& s : steps_)
    if (s.op == Op::Get && s.arg == name) {
      s.bound = true;
      s.slot = Slot;
    }
  // The count is the highest slot plus one: binding only slot 4 makes Evaluate require at least 5
  // values.
  slotCount_ = std::max<size_t>(slotCount_, size_t{Slot} + 1);
}

bool CalcProgram::BindVariable(std::string_view Name, uint32_t Slot) {
  const auto it = std::find(variables_.begin(), variables_.end(), Name);
  if (it == variables_.end()) return false;
  BindVariable(static_cast<size_t>(it - variables_.begin()), Slot);
  return true;
}

void CalcProgram::CallBuiltIns() {
  for (Step& s : steps_)
    if (s.op == Op::Call) s.bound = true;
}

// Resets variable reads only; calls marked by CallBuiltIns keep going straight to DefCalcProc.
void CalcProgram::UnbindAll() {
  for (Step& s : steps_)
    if (s.op == Op::Get) {
      s.bound = false;
      s.number = 0;
    }
  slotCount_ = 0;
}

// The steps that ask the callback, report errors or work on integers, out of
// the loop so that the arithmetic keeps its stack pointer in a register.
struct CalcProgram::Runner {
  const CalcProgram& program;
  const TCalcProc* proc;
  bool failed = false;

  bool Ask(TCalcCBType kind, std::string_view name, double& value) const {
    return proc ? (*proc)(kind, name, value) : DefCalcProc(kind, name, value);
  }
  // Asked when an error is reported; every link a callback makes is undone
  // when it returns, so it is the link the evaluation started with.
  void UnknownName(std::string_view name) {
    // Evaluation goes on after an unknown name, so later names are still asked and later faults
    // still raised; the flag only turns the final result into 0.
    failed = true;
    calc::ReportUnknownName(CurrentCalcComponent(), name);
  }

  [[gnu::noinline]] double* Slow(const Step& s, double* sp) {
    switch (s.op) {
      case Op::Get: {
        double v = 0;
        if (const std::string_view name = program.names_[s.arg]; !Ask(ctGetValue, name, v)) UnknownName(name);
        *sp++ = v;
        break;
      }
      case Op::Set:
      case Op::Call:
        if (const std::string_view name = program.names_[s.arg];
            !(s.bound ? DefCalcProc(ctFunction, name, sp[-1]) : Ask(s.op == Op::Set ? ctSetValue : ctFunction, name, sp[-1])))
          UnknownName(name);
        break;
      case Op::Syntax:
        failed = true;
        calc::ReportSyntaxError(CurrentCalcComponent());
        break;
      case Op::Fault: calc::RaiseFault(static_cast<CalcFault>(s.fault));
      case Op::Pop: --sp; break;
      case Op::Inv: sp[-1] = ~Trunc32(sp[-1]); break;
      // Only a truncated value whose low byte is 1 counts as true: !1 is 0, while !0 and !2 are 1.
      case Op::Not: sp[-1] = (static_cast<uint32_t>(Trunc32(sp[-1])) & 0xFF) == 1 ? 0 : 1; break;
      default: {
        const double b = s.immediate ? s.number : *--sp;
        double& a = sp[-1];
        switch (s.op) {
          case Op::Or: case Op::Xor: case Op::And: {
            const int32_t x = Trunc32(a), y = Trunc32(b);
            a = s.op == Op::Or ? (x | y) : s.op == Op::Xor ? (x ^ y) : (x & y);
            break;
          }
          case Op::Mod: {
            const int32_t x = Trunc32(a), y = Trunc32(b);
            if (y == 0) calc::RaiseFault(CalcFault::IntZeroDivide);
            // The remainder by -1 is 0 for every x, and computing it for the smallest 32-bit
            // integer would be undefined in C++.
            a = y == -1 ? 0 : x % y;
            break;
          }
          case Op::Pow: a = power(a, b); break;
          default: break;
        }
      }
    }
    return sp;
  }
};

bool CalcProgram::Evaluate(double& Result, const TCalcProc& Proc, std::span<const double> Slots) const {
  Runner run{*this, Proc ? &Proc : nullptr};
  // Slots are used all or none: a span that is too short sends even the covered names to the
  // callback.
  const bool useSlots = !Slots.empty() && Slots.size() >= slotCount_;

  // A field expression fits the small stack; deep texts get one of their size.
  double small[32];
  std::unique_ptr<double[]> large;
  double* sp = small;
  if (stackSize_ > std::size(small)) sp = (large = std::make_unique<double[]>(stackSize_)).get();

  for (const Step& s : steps_) {
    // The right operand of a binary operator.
    auto right = [&] { return s.immediate ? s.number : *--sp; };
    switch (s.op) {
      case Op::Num: *sp++ = s.number; continue;
      case Op::Get:
        if (s.bound && useSlots) {
          *sp++ = Slots[s.slot];
          continue;
        }
        break;
      case Op::Neg: sp[-1] = -sp[-1]; continue;
      // The right operand is fetched in its own statement because right() may move sp; within one
      // expression with sp[-1] the order would be undefined.
      case Op::Add: { const double b = right(); sp[-1] = Checked(sp[-1] + b); continue; }
      case Op::Sub: { const double b = right(); sp[-1] = Checked(sp[-1] - b); continue; }
      case Op::Mul: { const double b = right(); sp[-1] = Checked(sp[-1] * b); continue; }
      // Percentage of the left value: 200 %% 15 is 30. An overflow in the first product stays
      // infinite after the scaling, so one check is enough.
      case Op::Per: { const double b = right(); sp[-1] = Checked(sp[-1] * b * 0.01); continue; }
      case Op::Div: {
        const double b = right();
        // Tested before dividing because Checked looks for infinity only and would let the NaN of
        // 0 / 0 through.
        if (b == 0) calc::RaiseFault(CalcFault::ZeroDivide);
        sp[-1] = Checked(sp[-1] / b);
        continue;
      }
      case Op::Lt: { const double b = right(); sp[-1] = sp[-1] < b ? 1 : 0; continue; }
      case Op::Le: { const double b = right(); sp[-1] = sp[-1] <= b ? 1 : 0; continue; }
      case Op::Eq: { const double b = right(); sp[-1] = sp[-1] == b ? 1 : 0; continue; }
      case Op::Ne: { const double b = right(); sp[-1] = sp[-1] != b ? 1 : 0; continue; }
      case Op::Ge: { const double b = right(); sp[-1] = sp[-1] >= b ? 1 : 0; continue; }
      case Op::Gt: { const double b = right(); sp[-1] = sp[-1] > b ? 1 : 0; continue; }
      case Op::Stop: Result = 0; return true;
      default: break;
    }
    sp = run.Slow(s, sp);
  }
  Result = run.failed ? 0 : sp[-1];
  return true;
}

std::string CalcProgram::Listing() const {
  // Indexed by the Op value, so a new operation needs its name at the same position here.
  static constexpr const char* kNames[] = {"num", "get", "set", "call", "syntax", "stop", "fault", "pop",
                                           "or",  "xor", "and", "lt",   "le",     "eq",   "ne",    "ge",
                                           "gt",  "add", "sub", "mul",  "div",    "mod",  "per",   "inv",
                                           "not", "neg", "pow"};
  std::string out;
  for (const Step& s : steps_) {
    out += kNames[static_cast<int>(s.op)];
    if (s.op == Op::Num || s.immediate) out += ' ' + std::to_string(s.number);
    if (s.op == Op::Get || s.op == Op::Set || s.op == Op::Call) out += ' ' + names_[s.arg];
    if (s.op == Op::Get && s.bound) out += " @" + std::to_string(s.slot);
    if (s.op == Op::Fault) out += ' ' + std::to_string(s.fault);
    out += '\n';
  }
  return out;
}

namespace {

// The last texts this thread evaluated. A text seen once is read by the
// evaluator; seen again it is compiled and its program runs from then on.
struct CacheEntry {
  std::string text;
  std::unique_ptr<const CalcProgram> program;
  uint64_t used = 0;
  int running = 0;  // a callback may evaluate again: never replace a running entry
};

constexpr size_t kCacheEntries = 16;
constexpr size_t kLongestCachedText = 4096;

struct Cache {
  std::array<CacheEntry, kCacheEntries> entries;
  uint64_t clock = 0;
  size_t last = 0;

  CacheEntry* Find(std::string_view text) {
    if (entries[last].text == text) return &entries[last];
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].text == text) {
        last = i;
        return &entries[i];
      }
    return nullptr;
  }

  // Replaces the least recently used entry that is not running; unused entries have used 0 and go
  // first. When all entries are running, the text is simply not stored.
  void Remember(std::string_view text) {
    CacheEntry* victim = nullptr;
    for (CacheEntry& e : entries)
      if (e.running == 0 && (!victim || e.used < victim->used)) victim = &e;
    if (!victim) return;
    victim->text.assign(text);
    victim->program.reset();
    victim->used = ++clock;
  }
};

thread_local Cache t_cache;

struct Running {
  // Counts rather than flags, since a callback may evaluate the same text again; the destructor
  // also lowers the count when a fault is thrown.
  explicit Running(CacheEntry& e) : entry(e) { ++entry.running; }
  ~Running() { --entry.running; }
  CacheEntry& entry;
};

}  // namespace

bool Calculate(std::string_view Expr, double& Result, const TCalcProc& Proc) {
  if (Expr.size() > kLongestCachedText) return InterpretCalculate(Expr, Result, Proc);
  Cache& cache = t_cache;
  CacheEntry* e = cache.Find(Expr);
  if (!e) {
    cache.Remember(Expr);
    return InterpretCalculate(Expr, Result, Proc);
  }
  e->used = ++cache.clock;
  if (!e->program) e->program = std::make_unique<const CalcProgram>(Expr);
  // Must be in place before Evaluate: a nested Calculate could otherwise pick this entry in
  // Remember and destroy the program while it runs.
  Running running(*e);
  return e->program->Evaluate(Result, Proc);
}

}  // namespace varlen
