// The texts that the viewers and the report engine show to the user, one
// per language, chosen by the serving report's Language. Texts are UTF-8;
// EncodeForLanguage (CodePage.h) gives the single-byte form where output
// must be single-byte.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "varlen/viewerpar/ViewerTypes.h"

namespace varlen {

// One text per language, in TRepLanguage order.
struct TLangTable {
  std::array<std::string_view, RepLanguageCount> Texts;

  // The text of Language; English for a value outside the enumeration.
  constexpr std::string_view operator[](TRepLanguage Language) const {
    return static_cast<unsigned>(Language) < Texts.size() ? Texts[Language] : Texts[laEnglish];
  }
};

inline std::string_view LangText(const TLangTable& Table, TRepLanguage Language) { return Table[Language]; }

using TViewerBtnHintRow = std::array<std::string_view, ViewerBtnCount>;
// Toolbar hints: [language][button]. The page-number button has none.
extern const std::array<TViewerBtnHintRow, RepLanguageCount> ViewerBtnHints;

// The hint of Button in Language; English for a language outside the
// enumeration, empty for a button outside it.
std::string_view ViewerBtnHint(TRepLanguage Language, TViewerBtn Button);

// Menu items and prompts of the viewer window.
extern const TLangTable MainMenuCaption;
extern const TLangTable MainMenuPrint;
extern const TLangTable MainMenuPrintTXT;
extern const TLangTable MainMenuPrinterSetup;
extern const TLangTable MainMenuShowPageMargins;
extern const TLangTable MainMenuSetPageMargins;
extern const TLangTable MainMenuFindPage;
extern const TLangTable MainMenuNextPage;
extern const TLangTable MainMenuFirstPage;
extern const TLangTable MainMenuFindText;
extern const TLangTable MainMenuFindNext;
extern const TLangTable MainMenuSelectAll;
extern const TLangTable MainMenuCopy;
extern const TLangTable MainMenuClose;
extern const TLangTable MainMenuPageNumber;
extern const TLangTable MainMenuTextToFind;
extern const TLangTable MainMenuTextNotFound;  // followed by the searched text

// Messages of the format loader, the run and text printing. Most end in a
// blank or ": " because details (a file or format name) follow.
extern const TLangTable FRM_OPENMsg;
extern const TLangTable FRM_NAMEMsg;
extern const TLangTable FRM_FILEMsg;
extern const TLangTable FORMATMsg;
extern const TLangTable FIELD_NAMEMsg;
extern const TLangTable ABSTRACT_Msg;
extern const TLangTable PRINTER_OPENMsg;
extern const TLangTable FILE_OPENMsg;
extern const TLangTable FILE_READMsg;
extern const TLangTable PRINTER_OUTPMsg;
extern const TLangTable VIEWER_Msg;  // followed by the report component's name

// Labels of the page-margins dialog.
extern const TLangTable MARGIN_TOP;
extern const TLangTable MARGIN_BOTTOM;
extern const TLangTable MARGIN_LEFT;
extern const TLangTable MARGIN_RIGHT;

// Every one-text table with its name, in the order above, for tools that
// list or check them.
struct TNamedLangTable {
  std::string_view Name;
  const TLangTable* Table;
};
std::span<const TNamedLangTable> AllLangTables();

}  // namespace varlen
