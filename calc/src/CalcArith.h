// Checked arithmetic shared by the evaluator and the built-ins. Faults are
// found by explicit tests, not by floating-point traps, so they behave the
// same whatever the thread's floating-point environment.
#pragma once

#include <cmath>
#include <cstdint>

#include "varlen/calc/Calc.h"

namespace varlen::calc {

[[noreturn]] void RaiseFault(CalcFault fault);

// Every value the evaluator makes is finite; an infinite result is overflow.
inline double Checked(double r) {
  if (std::isinf(r)) [[unlikely]]
    RaiseFault(CalcFault::Overflow);
  return r;
}

// Cut towards zero to 32 bits. NaN fails the range test too.
inline int32_t Trunc32(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) [[unlikely]]
    RaiseFault(CalcFault::IntRange);
  return static_cast<int32_t>(v);
}

inline int32_t Trunc32(long double v) {
  if (!(v > -2147483649.0L && v < 2147483648.0L)) [[unlikely]]
    RaiseFault(CalcFault::IntRange);
  return static_cast<int32_t>(v);
}

// Nearest integer, halves to the even neighbour, to 32 bits. Done by hand so
// that a changed rounding mode cannot change it.
inline int32_t Round32(double v) {
  double f = std::floor(v);
  double diff = v - f;  // exact for the magnitudes that can pass the range test
  if (diff > 0.5 || (diff == 0.5 && std::fmod(f, 2.0) != 0)) f += 1;
  if (!(f >= -2147483648.0 && f <= 2147483647.0)) [[unlikely]]
    RaiseFault(CalcFault::IntRange);
  return static_cast<int32_t>(f);
}

// pi and e as the nearest doubles, and pi in extended precision for angles.
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kE = 2.718281828459045;
inline constexpr long double kPiL = 3.141592653589793238462643383279502884L;

// Degrees, minutes and seconds of a number with the degree mark, as radians
// reduced to one turn.
double DegreeLiteral(double d, double m, double s);

}  // namespace varlen::calc
