// The language texts, UTF-8. Columns: English, German, Italian, French,
// Spanish, Russian, Lithuanian. In the one-text tables the French and
// Spanish columns repeat the English texts; trailing blanks and ": " matter,
// as details follow them.
// Every text must fit the single-byte code page of its language (1252,
// 1251, 1257), since printers and old files get it in that form.
#include "varlen/viewerpar/LanguageTables.h"

namespace varlen {

// Supplies the user-visible texts of the report and its viewers and looks them up by language. The
// ordinal of TRepLanguage is the index in all tables, so the order of rows and columns must follow
// that enumeration. Button hints form a grid whose second index is the TViewerBtn ordinal: row 1
// (laGerman), column 5 (vbNext) is "Nächste Seite". ViewerBtnHint reads this grid with range
// checks, while the other texts are one table per text. Those tables are also gathered under their
// identifiers in a list that AllLangTables hands out. All of it is constant data, so lookups
// change no state.
const std::array<TViewerBtnHintRow, RepLanguageCount> ViewerBtnHints = {{
    // Print, PrintSetup, Margins, First, Prior, Next, Last, PageNumber, Storage, Back, Forward, Help
    {"Print", "Printer Setup", "Margins", "First page", "Prior page", "Next page", "Last page", "", "Send (E-mail)",
     "Back", "Forward", "Help"},
    {"Drucken", "Druckereinrichtung", "Ränder", "Erste Seite", "Vorherige Seite", "Nächste Seite", "Letzte Seite", "",
     "Mapi", "Zurück", "Vorwärts", "Hilfe"},
    {"Print", "PrintSetup", "Margins", "First", "Prior", "Next", "Last", "", "Mapi", "Back", "Forward", "Help"},
    {"Print", "PrintSetup", "Margins", "First", "Prior", "Next", "Last", "", "Mapi", "Back", "Forward", "Help"},
    {"Print", "PrintSetup", "Margins", "First", "Prior", "Next", "Last", "", "Mapi", "Back", "Forward", "Help"},
    {"Печать", "Настройка принтера", "Поля", "Первая страница", "Предыдущая страница", "Следующая страница",
     "Последняя страница", "", "Отправить (E-mail)", "Назад", "Вперёд", "Справка"},
    {"Spausdinti", "Spausdintuvo nustatymai", "Paraštės", "Pirmas puslapis", "Ankstesnis puslapis", "Kitas puslapis",
     "Paskutinis puslapis", "", "Siųsti (el. paštu)", "Atgal", "Pirmyn", "Pagalba"},
}};

// Falls back in two different ways: a language outside the table gets the English row, but a
// button outside the row gets an empty text. laLithuanian (6) with vbStorage (8) gives "Siųsti
// (el. paštu)". An empty result is also the regular answer for vbPageNumber, whose column is blank
// in all seven rows, so callers cannot read it as an error.
std::string_view ViewerBtnHint(TRepLanguage Language, TViewerBtn Button) {
  // The test has to come before the indexing, because operator[] of std::array does not check its
  // index. With seven rows, a stored value of 7 or more ends up in row 0. The reference avoids
  // copying the row.
  const auto& row = ViewerBtnHints[static_cast<unsigned>(Language) < ViewerBtnHints.size() ? Language : laEnglish];
  // The last valid column is vbViewerHelp (11); a value of 12 or more takes the empty branch and
  // never reaches row[Button].
  return static_cast<unsigned>(Button) < row.size() ? row[Button] : std::string_view();
}

// clang-format off
const TLangTable MainMenuCaption{{"Report", "Bericht", "Stampa", "Report", "Report", "Отчёт", "Žiniaraštis"}};
// The menu texts are independent of the hints above, even where the wording agrees: the Italian
// entry here is "Stampare" while the Italian hint is "Print". A change of wording in one place
// does not reach the other.
const TLangTable MainMenuPrint{{"Print", "Drucken", "Stampare", "Print", "Print", "Печать", "Spausdinti"}};
const TLangTable MainMenuPrintTXT{{"Print TXT", "TXT drucken", "Stampare TXT", "Print TXT", "Print TXT",
                                   "Печать TXT", "Spausdinti TXT"}};
// The German, Russian and Lithuanian entries match the vbPrintSetup hints word for word; keep both
// in step when one of them is reworded.
const TLangTable MainMenuPrinterSetup{{"Printer Setup", "Druckereinrichtung", "Impostazione stampante",
                                       "Printer Setup", "Printer Setup", "Настройка принтера",
                                       "Spausdintuvo nustatymai"}};
const TLangTable MainMenuShowPageMargins{{"Show page margins", "Seitenränder anzeigen", "Mostra margini pagina",
                                          "Show page margins", "Show page margins", "Показать поля страницы",
                                          "Rodyti puslapio paraštes"}};
const TLangTable MainMenuSetPageMargins{{"Set page margins", "Seitenränder einstellen", "Imposta margini pagina",
                                         "Set page margins", "Set page margins", "Задать поля страницы",
                                         "Nustatyti puslapio paraštes"}};
// The ampersand marks the next letter as the access key, as usual in Windows menus. The key
// differs by language: S in English, G in German, V in Italian, П in Russian and E in Lithuanian.
// Within a language it must not clash with the keys of MainMenuNextPage and MainMenuFindText.
const TLangTable MainMenuFindPage{{"&Skip to Page", "&Gehe zu Seite", "&Vai alla pagina", "&Skip to Page",
                                   "&Skip to Page", "&Перейти к странице", "&Eiti į puslapį"}};
// The marked letter need not be the first one: the Italian text marks the s of "successiva". That
// leaves V, S and T as the three Italian keys, all different.
const TLangTable MainMenuNextPage{{"&Next Page", "&Nächste Seite", "Pagina &successiva", "&Next Page", "&Next Page",
                                   "&Следующая страница", "&Kitas puslapis"}};
const TLangTable MainMenuFirstPage{{"First Page", "Erste Seite", "Prima pagina", "First Page", "First Page",
                                    "Первая страница", "Pirmas puslapis"}};
// German uses S here, which is free because its page commands use G and N; English uses F beside S
// and N. Check the same three tables again when a text or its marked letter changes.
const TLangTable MainMenuFindText{{"&Find...", "&Suchen...", "&Trova...", "&Find...", "&Find...", "&Найти...",
                                   "&Ieškoti..."}};
const TLangTable MainMenuFindNext{{"Find Next", "Weitersuchen", "Trova successivo", "Find Next", "Find Next",
                                   "Найти далее", "Ieškoti toliau"}};
const TLangTable MainMenuSelectAll{{"Select All", "Alles markieren", "Seleziona tutto", "Select All", "Select All",
                                    "Выделить всё", "Pažymėti viską"}};
const TLangTable MainMenuCopy{{"Copy to Clipboard", "In die Zwischenablage kopieren", "Copia negli appunti",
                               "Copy to Clipboard", "Copy to Clipboard", "Копировать в буфер обмена",
                               "Kopijuoti į mainų sritį"}};
const TLangTable MainMenuClose{{"Close", "Schließen", "Chiudi", "Close", "Close", "Закрыть", "Uždaryti"}};
const TLangTable MainMenuPageNumber{{"Page Number", "Seitennummer", "Numero di pagina", "Page Number", "Page Number",
                                     "Номер страницы", "Puslapio numeris"}};
const TLangTable MainMenuTextToFind{{"Text to find", "Zu suchender Text", "Cercare testo", "Text to find",
                                     "Text to find", "Текст для поиска", "Ieškomas tekstas"}};
// All seven columns end in a colon and a blank, so the search string can be appended as it is:
// with "abc" the English text reads "Search string not found: abc".
const TLangTable MainMenuTextNotFound{{"Search string not found: ", "Text nicht gefunden: ", "Testo non trovato: ",
                                       "Search string not found: ", "Search string not found: ",
                                       "Строка не найдена: ", "Tekstas nerastas: "}};

// Complete sentence without a trailing blank or colon, unlike most messages below; text appended
// to it would run into the last word.
const TLangTable FRM_OPENMsg{{"Format File Error", "Fehler in der Formatdatei", "Errore nel file di formato",
                              "Format File Error", "Format File Error", "Ошибка файла формата",
                              "Formato failo klaida"}};
const TLangTable FRM_NAMEMsg{{"Format name property not valid", "Eigenschaft Formatname ungültig",
                              "Proprietà nome formato non valida", "Format name property not valid",
                              "Format name property not valid", "Недопустимое имя формата",
                              "Netinkamas formato pavadinimas"}};
// Names a file, hence the colon and blank at the end of all columns; the file name goes directly
// after them.
const TLangTable FRM_FILEMsg{{"Format File Name Error: ", "Fehler im Namen der Formatdatei: ",
                              "Errore nel nome del file di formato: ", "Format File Name Error: ",
                              "Format File Name Error: ", "Ошибка имени файла формата: ",
                              "Formato failo vardo klaida: "}};
const TLangTable FORMATMsg{{"Format not found: ", "Format nicht gefunden: ", "Formato non trovato: ",
                            "Format not found: ", "Format not found: ", "Формат не найден: ", "Formatas nerastas: "}};
// Ends in a blank but no colon, so the detail continues the sentence. A translation has to put its
// words in an order that still reads well with the detail last.
const TLangTable FIELD_NAMEMsg{{"Field Name description Error ", "Fehler in der Feldnamenbeschreibung ",
                                "Errore nella descrizione del nome di campo ", "Field Name description Error ",
                                "Field Name description Error ", "Ошибка описания имени поля ",
                                "Lauko vardo aprašo klaida "}};
// The shortest prefix: the whole meaning comes from what is appended after the blank.
const TLangTable ABSTRACT_Msg{{"Error ", "Fehler ", "Errore ", "Error ", "Error ", "Ошибка ", "Klaida "}};
const TLangTable PRINTER_OPENMsg{{"Printer Open Error ", "Fehler beim Öffnen des Druckers ",
                                  "Errore di apertura della stampante ", "Printer Open Error ",
                                  "Printer Open Error ", "Ошибка открытия принтера ",
                                  "Spausdintuvo atidarymo klaida "}};
const TLangTable FILE_OPENMsg{{"File Open Error ", "Fehler beim Öffnen der Datei ", "Errore di apertura del file ",
                               "File Open Error ", "File Open Error ", "Ошибка открытия файла ",
                               "Failo atidarymo klaida "}};
const TLangTable FILE_READMsg{{"File Read Error ", "Fehler beim Lesen der Datei ", "Errore di lettura del file ",
                               "File Read Error ", "File Read Error ", "Ошибка чтения файла ",
                               "Failo skaitymo klaida "}};
// The word in capitals is translated too, so code must not search the message for "ABORT"; the
// German text has "ABBRECHEN" there.
const TLangTable PRINTER_OUTPMsg{{"Printer error. ABORT ", "Druckerfehler. ABBRECHEN ",
                                  "Errore della stampante. INTERROMPERE ", "Printer error. ABORT ",
                                  "Printer error. ABORT ", "Ошибка принтера. ПРЕРВАТЬ ",
                                  "Spausdintuvo klaida. NUTRAUKTI "}};
// The name tVarlen is an identifier and stays untranslated in all columns; only the sentence
// around it changes.
const TLangTable VIEWER_Msg{{"Viewer not assigned to the tVarlen: ", "Dem tVarlen ist kein Viewer zugewiesen: ",
                             "Visualizzatore non assegnato a tVarlen: ", "Viewer not assigned to the tVarlen: ",
                             "Viewer not assigned to the tVarlen: ", "Просмотрщик не назначен для tVarlen: ",
                             "Peržiūros komponentas nepriskirtas tVarlen: "}};

// The top margin is the one label of the four that carries the unit. It matches the margins of
// tRepViewerPar, which are kept in centimetres, so a change of unit has to reach this text in all
// columns, including the Cyrillic "см".
const TLangTable MARGIN_TOP{{"Top (cm)", "Oben (cm)", "Superiore (cm)", "Top (cm)", "Top (cm)", "Верхнее (см)",
                             "Viršus (cm)"}};
// The Russian labels are adjectives in the neuter form that agrees with the Russian word for a
// margin, and the Italian ones are masculine for the same reason. They do not fit as labels for
// other things.
const TLangTable MARGIN_BOTTOM{{"Bottom", "Unten", "Inferiore", "Bottom", "Bottom", "Нижнее", "Apačia"}};
// The final letter of the Lithuanian "Kairė" exists in code page 1257 but not in 1252. Encoded for
// a language that maps to 1252, it would come out of EncodeToCodePage as a question mark.
const TLangTable MARGIN_LEFT{{"Left", "Links", "Sinistro", "Left", "Left", "Левое", "Kairė"}};
const TLangTable MARGIN_RIGHT{{"Right", "Rechts", "Destro", "Right", "Right", "Правое", "Dešinė"}};
// clang-format on

namespace {

// Builds the name and the pointer from the same token, so the listed name cannot differ from the
// identifier of the table. Renaming a table therefore also renames its entry, which matters to
// code that looks entries up by name.
#define VARLEN_LANG_TABLE(name) \
  TNamedLangTable { #name, &name }
// The size is deduced from the entries, which works because they all have the type
// TNamedLangTable. The list can be constexpr since it holds addresses of namespace-scope objects
// and not their texts. Nothing ties it to the definitions above: a new table must be added here by
// hand or AllLangTables will not show it.
constexpr std::array allTables = {
    VARLEN_LANG_TABLE(MainMenuCaption),
    VARLEN_LANG_TABLE(MainMenuPrint),
    VARLEN_LANG_TABLE(MainMenuPrintTXT),
    VARLEN_LANG_TABLE(MainMenuPrinterSetup),
    VARLEN_LANG_TABLE(MainMenuShowPageMargins),
    VARLEN_LANG_TABLE(MainMenuSetPageMargins),
    VARLEN_LANG_TABLE(MainMenuFindPage),
    VARLEN_LANG_TABLE(MainMenuNextPage),
    VARLEN_LANG_TABLE(MainMenuFirstPage),
    VARLEN_LANG_TABLE(MainMenuFindText),
    VARLEN_LANG_TABLE(MainMenuFindNext),
    VARLEN_LANG_TABLE(MainMenuSelectAll),
    VARLEN_LANG_TABLE(MainMenuCopy),
    VARLEN_LANG_TABLE(MainMenuClose),
    VARLEN_LANG_TABLE(MainMenuPageNumber),
    VARLEN_LANG_TABLE(MainMenuTextToFind),
    VARLEN_LANG_TABLE(MainMenuTextNotFound),
    VARLEN_LANG_TABLE(FRM_OPENMsg),
    VARLEN_LANG_TABLE(FRM_NAMEMsg),
    VARLEN_LANG_TABLE(FRM_FILEMsg),
    VARLEN_LANG_TABLE(FORMATMsg),
    VARLEN_LANG_TABLE(FIELD_NAMEMsg),
    VARLEN_LANG_TABLE(ABSTRACT_Msg),
    VARLEN_LANG_TABLE(PRINTER_OPENMsg),
    VARLEN_LANG_TABLE(FILE_OPENMsg),
    VARLEN_LANG_TABLE(FILE_READMsg),
    VARLEN_LANG_TABLE(PRINTER_OUTPMsg),
    VARLEN_LANG_TABLE(VIEWER_Msg),
    VARLEN_LANG_TABLE(MARGIN_TOP),
    VARLEN_LANG_TABLE(MARGIN_BOTTOM),
    VARLEN_LANG_TABLE(MARGIN_LEFT),
    VARLEN_LANG_TABLE(MARGIN_RIGHT),
};
#undef VARLEN_LANG_TABLE

}  // namespace

// Returns a view of the static list, not a copy, so it stays valid for the whole run and the
// caller frees nothing. The button hints are not in it, as they have a different shape.
std::span<const TNamedLangTable> AllLangTables() { return allTables; }

}  // namespace varlen
