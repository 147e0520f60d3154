// Language-table texts as strings, for the engine's messages.
#pragma once

#include <string>

#include "varlen/viewerpar/LanguageTables.h"

namespace varlen::detail {

inline std::string LangStr(const TLangTable& Table, TRepLanguage Language) {
  return std::string(LangText(Table, Language));
}

}  // namespace varlen::detail
