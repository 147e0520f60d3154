// varlen-xlsx.so: HtmlToXlsx for the varlen command, which finds it by
// kXlsxEntrySymbol (defined with HtmlToXlsx).
#include "varlen/xlsx/HtmlToXlsx.h"
