/*
 * Tests whether a name can be declared in C++ and turns raw text into a string literal.
 * IsPlainCppIdentifier checks the characters first, then the forms the language reserves, and asks
 * IsCppKeyword last. CppStringLiteral stands apart from both and accepts any bytes. The only
 * shared data is a constant word set, so the calls need no order.
 */
#include "varlen/design/CppText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

namespace varlen {

// The match is case-sensitive. The words final, override, import and module are keywords only in
// some contexts, but they are refused everywhere here.
bool IsCppKeyword(const std::string& Name) {
  static const std::set<std::string> words = {
      "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch",
      "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept", "const", "consteval", "constexpr",
      "constinit", "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype", "default", "delete",
      "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for",
      "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
      "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register", "reinterpret_cast",
      "requires", "return", "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct",
      "switch", "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid", "typename",
      "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq",
      "final", "override", "import", "module"};
  return words.count(Name) != 0;
}

bool IsPlainCppIdentifier(std::string_view Name) {
  if (Name.empty() || !(std::isalpha(static_cast<unsigned char>(Name[0])) || Name[0] == '_')) return false;
  if (!std::all_of(Name.begin(), Name.end(),
                   [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }))
    return false;
  // C++ reserves a double underscore anywhere and a leading underscore before a capital: "a__b"
  // and "_Name" fail, while "_name" and a lone "_" pass.
  if (Name.find("__") != std::string_view::npos) return false;
  if (Name.size() > 1 && Name[0] == '_' && std::isupper(static_cast<unsigned char>(Name[1]))) return false;
  return !IsCppKeyword(std::string(Name));
}

std::string CppStringLiteral(std::string_view Text) {
  std::string out = "\"";
  for (const char ch : Text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '?': out += "\\?"; break;  // no trigraph can form, in any dialect
      default:
        if (c < 0x20 || c >= 0x7F) {
          // Three octal digits always end the escape, whatever follows; the
          // bytes stay as they were, in any source encoding.
          char buf[8];
          // Passing the unsigned value prevents sign extension, so three digits are enough: byte
          // 0xC3 gives \303.
          std::snprintf(buf, sizeof buf, "\\%03o", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

}  // namespace varlen
