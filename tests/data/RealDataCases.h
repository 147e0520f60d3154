// Reports on real data, one table per mend: a template, a data file (CSV,
// or an SQLite database made from SQL), options and the whole report the
// run must write. The component's runs (tests/data) and `varlen run`
// (tests/apps) go through the same tables and must give the same bytes.
#pragma once

#include <string>
#include <vector>

namespace varlen::testing {

struct RealDataCase {
  const char* name;
  const char* templateFile;  // its extension gives the kind
  std::string templ;
  const char* dataFile;  // ".csv": Data is the file; ".db": Data is SQL that makes it
  std::string data;
  std::vector<std::string> options;  // print options to add, "-name" to remove
  bool raw;                          // the data holds markup (--raw-values)
  std::string expected;
};

inline std::string NameOf(const RealDataCase& c) { return c.name; }

// --- Values from data are text ----------------------------------------------

inline const char* const kPeopleCsv =
    "name,note\n"
    "Smith & Sons <Ltd>,\"<script>alert(\"\"x\"\")</script>\"\n"
    "\"Tom \"\"T\"\" O'Neil\",a\\b{c}\n";

inline const std::vector<RealDataCase>& EscapeCases() {
  static const std::vector<RealDataCase> cases = {
      {"html", "people.htm",
       "<HTML><BODY><TABLE>\n^^P\n@03\n<TR><TD><\xC2\xBFNAME>????????????????????</TD><TD><\xC2\xBFNOTE>??????????"
       "</TD></TR>\n@15\n</TABLE></BODY></HTML>\n",
       "people.csv", kPeopleCsv, {}, false,
       "<HTML><BODY><TABLE>\r\n"
       "<TR><TD>Smith &amp; Sons &lt;Ltd&gt;  </TD><TD>&lt;script&gt;al</TD></TR>\r\n"
       "<TR><TD>Tom &quot;T&quot; O'Neil      </TD><TD>a\\b{c}    </TD></TR>\r\n"
       "</TABLE></BODY></HTML>\r\n"},
      {"rtf", "people.rtf",
       "{\\rtf1\\ansi\\ansicpg1252\n^^P\n@03\n{\\strike NAME}???????????????????? {\\strike NOTE}??????????\\par\n"
       "@15\n}\n",
       "people.csv", kPeopleCsv, {}, false,
       "{\\rtf1\\ansi\\ansicpg1252\r\n\\xyz \r\n"
       "{}Smith & Sons <Ltd>   {}<script>al\\par\r\n"
       "{}Tom \"T\" O'Neil       {}a\\\\b\\{c\\}    \\par\r\n"
       "}\r\n"},
      {"txt", "people.txt", "^^P\n@03\n<\xC2\xBFNAME>???????????????????? <\xC2\xBFNOTE>??????????\n", "people.csv",
       kPeopleCsv, {}, false,
       "Smith & Sons <Ltd>   <script>al\r\n"
       "Tom \"T\" O'Neil       a\\b{c}    \r\n"},
      {"html_trimmed", "people.htm", "^^P\n@03\n<TD><\xC2\xBFNAME>????????????????????</TD>\n", "people.csv",
       kPeopleCsv, {"prTrimField"}, false,
       "<TD>Smith &amp; Sons &lt;Ltd&gt;</TD>\r\n"
       "<TD>Tom &quot;T&quot; O'Neil</TD>\r\n"},
      {"html_raw_values", "people.htm", "^^P\n@03\n<TD><\xC2\xBFNOTE>??????????</TD>\n", "markup.csv",
       "note\n<B>b</B>\nsee <A href=x>link</A> here\n", {}, true,
       "<TD><B>b</B>  </TD>\r\n"
       "<TD>see <A href=x>link</A> h</TD>\r\n"},
      {"html_markup_in_data_is_text", "people.htm", "^^P\n@03\n<TD><\xC2\xBFNOTE>??????????</TD>\n", "markup.csv",
       "note\n<B>bold</B>\nsee <A href=x>link</A> here\n", {}, false,
       "<TD>&lt;B&gt;bold&lt;/B</TD>\r\n"
       "<TD>see &lt;A hre</TD>\r\n"},
  };
  return cases;
}

// --- UTF-8 templates count characters ---------------------------------------

inline const char* const kCustomersCsv =
    "customer,city,qty\n"
    "Alder Timber,Vilnius,12\n"
    "\xC5\xA0ilas Bakery,\xC5\xA0iauliai,7\n"
    "\xC5\xBB" "aba & C\xC3\xB3rki,\xC5\x81\xC3\xB3" "d\xC5\xBA,130\n";

inline const std::vector<RealDataCase>& Utf8Cases() {
  static const std::vector<RealDataCase> cases = {
      {"txt_columns_line_up", "customers.txt",
       "^^C\n@02\nCustomer         City       Qty\n@03\n"
       "<\xC2\xBF" "CUSTOMER>???????????????? <\xC2\xBF" "CITY>?????????? <\xC2\xBFQTY>???\n",
       "customers.csv", kCustomersCsv, {}, false,
       "Customer         City       Qty\r\n"
       "Alder Timber     Vilnius     12\r\n"
       "\xC5\xA0ilas Bakery     \xC5\xA0iauliai     7\r\n"
       "\xC5\xBB" "aba & C\xC3\xB3rki     \xC5\x81\xC3\xB3" "d\xC5\xBA       130\r\n"},
      {"txt_cut_and_trimmed", "customers.txt",
       "^^C\n@03\n[<\xC2\xBF" "CUSTOMER>????] [<\xC2\xBF" "CITY>????????]\n", "customers.csv", kCustomersCsv,
       {"prTrimField"}, false,
       "[Alde] [Vilnius]\r\n"
       "[\xC5\xA0ila] [\xC5\xA0iauliai]\r\n"
       "[\xC5\xBB" "aba] [\xC5\x81\xC3\xB3" "d\xC5\xBA]\r\n"},
      {"html_declared_utf8", "customers.htm",
       "<META CHARSET=\"UTF-8\">\n^^C\n@03\n<TD><\xBF" "CUSTOMER>????????????????</TD>\n", "customers.csv",
       kCustomersCsv, {}, false,
       "<META CHARSET=\"UTF-8\">\r\n"
       "<TD>Alder Timber    </TD>\r\n"
       "<TD>\xC5\xA0ilas Bakery    </TD>\r\n"
       "<TD>\xC5\xBB" "aba &amp; C\xC3\xB3rki    </TD>\r\n"},
      // Markers written as the byte BF: the template is 8-bit and widths
      // count bytes, as they always did.
      {"txt_eight_bit_counts_bytes", "customers.txt", "^^C\n@03\n[<\xBF" "CUSTOMER>????????????????]\n",
       "customers.csv", kCustomersCsv, {}, false,
       "[Alder Timber    ]\r\n"
       "[\xC5\xA0ilas Bakery   ]\r\n"
       "[\xC5\xBB" "aba & C\xC3\xB3rki  ]\r\n"},
  };
  return cases;
}

// --- RTF keeps every letter -------------------------------------------------

inline const char* const kPolishCsv =
    "name,city\n"
    "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84,\xC5\x81\xC3\xB3" "d\xC5\xBA\n"
    "\xC5\xA0ilas Bakery,\xC5\xA0iauliai\n";

inline const std::vector<RealDataCase>& RtfCases() {
  static const std::vector<RealDataCase> cases = {
      {"code_page_1252", "polish.rtf",
       "{\\rtf1\\ansi\\ansicpg1252\n^^P\n@03\n{\\strike NAME}????????????????? {\\strike CITY}????????\\par\n@15\n}\n",
       "polish.csv", kPolishCsv, {}, false,
       "{\\rtf1\\ansi\\ansicpg1252\r\n\\xyz \r\n"
       "{}Za\\u380?\xF3\\u322?\\u263? g\\u281?\\u347?l\\u261? ja\\u378?\\u324? {}\\u321?\xF3" "d\\u378?    \\par\r\n"
       "{}\x8Ailas Bakery      {}\x8Aiauliai\\par\r\n"
       "}\r\n"},
      {"code_page_1250", "polish.rtf",
       "{\\rtf1\\ansi\\ansicpg1250\n^^P\n@03\n{\\strike NAME}????????????????? {\\strike CITY}????????\\par\n@15\n}\n",
       "polish.csv", kPolishCsv, {}, false,
       "{\\rtf1\\ansi\\ansicpg1250\r\n\\xyz \r\n"
       "{}Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1 {}\xA3\xF3" "d\x9F    \\par\r\n"
       "{}\x8Ailas Bakery      {}\x8Aiauliai\\par\r\n"
       "}\r\n"},
  };
  return cases;
}

// --- Numbers that do not fit, and CSV numbers -------------------------------

inline const char* const kPricesTemplate =
    "^^N\n@03\n<\xC2\xBFITEM>????? <\xC2\xBFQTY>??? <\xC2\xBFPRICE>??????^?? <\xC2\xBF" "AMOUNT=qty*price>??????^??\n";

inline const std::vector<RealDataCase>& NumberCases() {
  static const std::vector<RealDataCase> cases = {
      {"too_wide_for_the_field", "prices.txt", kPricesTemplate, "prices.csv",
       "item,qty,price\npen,2,4.5\nlamp,1,1234567.89\nbulk,3,400000.5\n", {}, false,
       "pen     2      4.50      9.00\r\n"
       "lamp    1 ######### #########\r\n"
       "bulk    3 400000.50 #########\r\n"},
      {"kept_whole_when_not_cut", "prices.txt", kPricesTemplate, "prices.csv",
       "item,qty,price\nlamp,1,1234567.89\n", {"prDontCutField"}, false, "lamp    1 1234567.89 1234567.89\r\n"},
  };
  return cases;
}

// The same values from CSV and from SQLite (REAL, INTEGER and TEXT columns)
// give the same report.
inline const std::string kCsvNumbersExpected =
    "pen      4.50  3.000\r\n"
    "ink     12.00 -1.000\r\n"
    "pad      0.13  0.125\r\n"
    "box   n/a     25.000\r\n";

inline const std::vector<RealDataCase>& CsvNumberCases() {
  static const std::string templ =
      "^^N\n@03\n<\xC2\xBFITEM>????? <\xC2\xBFPRICE>????^?? <\xC2\xBFWEIGHT>??^???\n";
  static const std::vector<RealDataCase> cases = {
      {"csv", "numbers.txt", templ, "numbers.csv",
       "item,price,weight\npen,4.5,3\nink,12,-1\npad,0.125,0.125\nbox,n/a,2.5e1\n", {}, false, kCsvNumbersExpected},
      {"sqlite", "numbers.txt", templ, "numbers.db",
       "CREATE TABLE t(item TEXT, price, weight);"
       "INSERT INTO t VALUES ('pen', 4.5, 3), ('ink', 12, -1), ('pad', '0.125', 0.125), ('box', 'n/a', '2.5e1');",
       {}, false, kCsvNumbersExpected},
  };
  return cases;
}

}  // namespace varlen::testing
