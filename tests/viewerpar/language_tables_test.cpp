// Language tables: complete in every language, the fixed texts exactly,
// and every text fits the single-byte code page of its language.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "varlen/viewerpar/CodePage.h"
#include "varlen/viewerpar/LanguageTables.h"

namespace varlen {
namespace {

// Checks the language tables in three ways: the list from AllLangTables() is compared with the map
// of English texts below, chosen lookups with quoted texts, and each text with itself after
// encoding and decoding through its language's code page. The tests share this list of languages,
// the English map and tableNamed(), which turns a name into a table reference. They change no
// shared state, so they can run in any order. A table added to AllLangTables() also needs an entry
// in the English map, because the two sizes must agree.
constexpr TRepLanguage allLanguages[] = {laEnglish, laGerman, laItalian, laFrench, laSpanish, laRussian, laLithuanian};

const TLangTable& tableNamed(const std::string& name) {
  // The search hands back the listed table itself, not a copy, so callers may compare addresses.
  for (const auto& t : AllLangTables())
    if (t.Name == name) return *t.Table;
  // ADD_FAILURE marks the test failed but does not leave the function, so a reference must still
  // be returned. The empty table is static so that it outlives the call.
  ADD_FAILURE() << "no table " << name;
  static const TLangTable none{};
  return none;
}

// English texts of the one-text tables, blanks as they stand.
const std::map<std::string, std::string> englishTexts = {
    {"MainMenuCaption", "Report"},
    {"MainMenuPrint", "Print"},
    {"MainMenuPrintTXT", "Print TXT"},
    {"MainMenuPrinterSetup", "Printer Setup"},
    {"MainMenuShowPageMargins", "Show page margins"},
    {"MainMenuSetPageMargins", "Set page margins"},
    {"MainMenuFindPage", "&Skip to Page"},
    {"MainMenuNextPage", "&Next Page"},
    {"MainMenuFirstPage", "First Page"},
    {"MainMenuFindText", "&Find..."},
    {"MainMenuFindNext", "Find Next"},
    {"MainMenuSelectAll", "Select All"},
    {"MainMenuCopy", "Copy to Clipboard"},
    {"MainMenuClose", "Close"},
    {"MainMenuPageNumber", "Page Number"},
    {"MainMenuTextToFind", "Text to find"},
    {"MainMenuTextNotFound", "Search string not found: "},
    {"FRM_OPENMsg", "Format File Error"},
    {"FRM_NAMEMsg", "Format name property not valid"},
    {"FRM_FILEMsg", "Format File Name Error: "},
    {"FORMATMsg", "Format not found: "},
    {"FIELD_NAMEMsg", "Field Name description Error "},
    {"ABSTRACT_Msg", "Error "},
    {"PRINTER_OPENMsg", "Printer Open Error "},
    {"FILE_OPENMsg", "File Open Error "},
    {"FILE_READMsg", "File Read Error "},
    {"PRINTER_OUTPMsg", "Printer error. ABORT "},
    {"VIEWER_Msg", "Viewer not assigned to the tVarlen: "},
    {"MARGIN_TOP", "Top (cm)"},
    {"MARGIN_BOTTOM", "Bottom"},
    {"MARGIN_LEFT", "Left"},
    {"MARGIN_RIGHT", "Right"},
};

TEST(LanguageTables, EveryTableIsListedOnceAndReachesItsConstant) {
  const auto tables = AllLangTables();
  // Equal sizes alone would not prove equal names. Together with the uniqueness check below and
  // the English test, which looks up every name of the map, they do.
  ASSERT_EQ(tables.size(), englishTexts.size());
  std::set<std::string> names;
  // insert() gives false in its second part when the name is already in the set, which is how a
  // table listed twice is found.
  for (const auto& t : tables) EXPECT_TRUE(names.insert(std::string(t.Name)).second) << t.Name;
  // Addresses are compared, not texts: an entry that points to a different table fails even if the
  // wording is the same.
  EXPECT_EQ(&tableNamed("MainMenuCaption"), &MainMenuCaption);
  EXPECT_EQ(&tableNamed("FRM_OPENMsg"), &FRM_OPENMsg);
  EXPECT_EQ(&tableNamed("MARGIN_RIGHT"), &MARGIN_RIGHT);
}

TEST(LanguageTables, EveryTextIsPresentInEveryLanguage) {
  // The unary plus turns the enumerator into an integer, so a failure message shows the language
  // as a number.
  for (const auto& t : AllLangTables())
    for (TRepLanguage la : allLanguages) EXPECT_FALSE(LangText(*t.Table, la).empty()) << t.Name << " language " << +la;
  for (TRepLanguage la : allLanguages)
    for (int b = 0; b < ViewerBtnCount; ++b) {
      // Comparing the two conditions checks both directions: the page-number hint must be empty,
      // and the hint of each other button must not be.
      const auto btn = static_cast<TViewerBtn>(b);
      // The page-number button shows its number, never a hint.
      EXPECT_EQ(ViewerBtnHint(la, btn).empty(), btn == vbPageNumber) << "language " << +la << " button " << b;
    }
}

TEST(LanguageTables, EnglishFrenchAndSpanishTextsAreTheFixedOnes) {
  for (const auto& [name, english] : englishTexts) {
    const TLangTable& t = tableNamed(name);
    // The comparison is exact, so the trailing blank of a text such as "Format not found: "
    // counts.
    EXPECT_EQ(t[laEnglish], english) << name;
    EXPECT_EQ(t[laFrench], english) << name;
    EXPECT_EQ(t[laSpanish], english) << name;
  }
}

TEST(LanguageTables, GermanItalianRussianAndLithuanianAreTranslated) {
  // A translation spelt exactly like the English text fails here, even if the word is right in
  // that language.
  for (const auto& t : AllLangTables())
    for (TRepLanguage la : {laGerman, laItalian, laRussian, laLithuanian})
      EXPECT_NE((*t.Table)[la], (*t.Table)[laEnglish]) << t.Name << " language " << +la;
}

TEST(LanguageTables, QuotedTranslations) {
  struct Case {
    const TLangTable& table;
    TRepLanguage language;
    std::string_view text;
  };
  const Case cases[] = {
      {MainMenuCaption, laGerman, "Bericht"},
      {MainMenuPrint, laGerman, "Drucken"},
      {MainMenuShowPageMargins, laGerman, "Seitenränder anzeigen"},
      {MainMenuTextNotFound, laGerman, "Text nicht gefunden: "},
      {MainMenuCaption, laItalian, "Stampa"},
      {MainMenuPrint, laItalian, "Stampare"},
      {MainMenuTextToFind, laItalian, "Cercare testo"},
      {MainMenuCaption, laLithuanian, "Žiniaraštis"},
      {MainMenuPrint, laLithuanian, "Spausdinti"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.table[c.language], c.text) << c.text;
}

TEST(LanguageTables, ToolbarHints) {
  // The row is in button order. The empty eighth text, index 7, belongs to the page-number button.
  const TViewerBtnHintRow english = {"Print",         "Printer Setup", "Margins",   "First page",
                                     "Prior page",    "Next page",     "Last page", "",
                                     "Send (E-mail)", "Back",          "Forward",   "Help"};
  EXPECT_EQ(ViewerBtnHints[laEnglish], english);
  for (TRepLanguage la : {laItalian, laFrench, laSpanish}) {
    EXPECT_EQ(ViewerBtnHint(la, vbPrintSetup), "PrintSetup");
    EXPECT_EQ(ViewerBtnHint(la, vbFirst), "First");
    EXPECT_EQ(ViewerBtnHint(la, vbPrior), "Prior");
    EXPECT_EQ(ViewerBtnHint(la, vbNext), "Next");
    EXPECT_EQ(ViewerBtnHint(la, vbLast), "Last");
  }
  for (TRepLanguage la : {laGerman, laItalian, laFrench, laSpanish}) EXPECT_EQ(ViewerBtnHint(la, vbStorage), "Mapi");
}

TEST(LanguageTables, LookupOutsideTheEnumerationsFallsBack) {
  // An unknown language falls back to the English text. An unknown button gives an empty hint even
  // in a known language; 12 is the first number past the twelve buttons.
  const auto bad = static_cast<TRepLanguage>(7);
  EXPECT_EQ(MainMenuCaption[bad], "Report");
  EXPECT_EQ(ViewerBtnHint(bad, vbPrint), "Print");
  EXPECT_EQ(ViewerBtnHint(laGerman, static_cast<TViewerBtn>(12)), "");
}

// A text its language's code page cannot hold would print as "?".
TEST(LanguageTables, EveryTextFitsItsLanguagesCodePage) {
  auto check = [](std::string_view text, TRepLanguage la, std::string_view what) {
    // The bytes go back through the charset of the same language, so a character lost in encoding
    // shows up as a difference from the original text.
    const std::string bytes = EncodeForLanguage(text, la);
    EXPECT_EQ(DecodeForDisplay(bytes, CharsetOfLanguage(la)), text) << what << " language " << +la;
  };
  for (const auto& t : AllLangTables())
    for (TRepLanguage la : allLanguages) check((*t.Table)[la], la, t.Name);
  for (TRepLanguage la : allLanguages)
    for (int b = 0; b < ViewerBtnCount; ++b) check(ViewerBtnHint(la, static_cast<TViewerBtn>(b)), la, "hint");
}

TEST(LanguageTables, RussianPrintHintIsCyrillicInCodePage1251) {
  const std::string bytes = EncodeForLanguage(ViewerBtnHint(laRussian, vbPrint), laRussian);
  // Six letters give six bytes, one for each. The last check ties the word quoted here to the one
  // in the table.
  EXPECT_EQ(bytes, "\xCF\xE5\xF7\xE0\xF2\xFC");
  EXPECT_EQ(DecodeForDisplay(bytes, RUSSIAN_CHARSET), "Печать");
  EXPECT_EQ(DecodeForDisplay(bytes, RUSSIAN_CHARSET), ViewerBtnHint(laRussian, vbPrint));
}

}  // namespace
}  // namespace varlen
