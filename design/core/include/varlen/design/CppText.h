// Outside text in generated C++: names only as checked identifiers, every
// other text as an escaped string literal.
#pragma once

#include <string>
#include <string_view>

namespace varlen {

// Whether Name is a keyword of C++ (alternative tokens included).
bool IsCppKeyword(const std::string& Name);
// A C++ identifier that is no keyword and not reserved ("__x", "_Big").
bool IsPlainCppIdentifier(std::string_view Name);
// Name as a C++ string literal (quotes included); any byte is kept.
std::string CppStringLiteral(std::string_view Text);

}  // namespace varlen
