// Number formats of fields: a mask such as "#,##0.00", "$#,##0.00;(#,##0.00)"
// or "# ##0,00 €;# ##0,00-;" that writes a field's number with thousands
// separators, a decimal comma, a currency sign, negatives in parentheses or
// with a trailing minus, and blank for zero. The formatted text is what the
// field's width and alignment count.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "FieldText.h"

namespace varlen::detail {

struct NumberMask {
  struct Section {
    std::string prefix, suffix;
    int minWhole = 0;  // "0"s before the decimal separator
    int decimals = 0;
    bool group = false;
  };
  Section positive, negative, zero;
  bool hasNegative = false, hasZero = false;
  char groupChar = ',', decimalChar = '.';
};

// The mask Text, or nullopt with Error saying what is wrong.
std::optional<NumberMask> ParseNumberMask(std::string_view Text, std::string& Error);

// Value (a decimal number, blanks around allowed) written by the mask;
// nullopt for a value that is no number (it is written as it is).
std::optional<std::string> ApplyNumberMask(const NumberMask& Mask, std::string_view Value);

// Out gets Text fitted as a number is: aligned right with
// prNumbersAlignRight, "#" to the width when longer (unless prDontCutField),
// trimmed with prTrimField; then escaped for the output kind.
void AppendFormattedNumber(std::string& Out, std::string Text, const FieldFormat& Format);

}  // namespace varlen::detail
