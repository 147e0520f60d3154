// Decimal numbers as the report reads them: "." as the decimal separator
// whatever the locale, an optional sign and exponent, nothing else.
#pragma once

#include <string_view>

namespace varlen::detail {

// Whether the whole text is such a number (no blanks, no "inf" or "nan").
bool IsDecimalNumber(std::string_view Text);
// The number the whole text spells, correctly rounded; false when it is none.
bool ParseDecimal(std::string_view Text, double& Value);

}  // namespace varlen::detail
