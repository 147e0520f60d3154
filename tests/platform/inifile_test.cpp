// The ini reader on small real files, and where VARLEN.INI is looked for.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <string>

#include "TestEnv.h"
#include "varlen/platform/IniFile.h"

namespace varlen {
namespace {

using testenv::ScopedEnv;
using testenv::TempDir;

// Each test writes small ini texts to a temporary folder, or passes them to FromText, and compares
// what TIniFile returns with the expected strings, lists or numbers. LookupCase rows pin the line
// grammar, one rule per row, while the later tests cover listing, integers, overlong lines, names
// that are no regular file and the search for VARLEN.INI. That search depends on environment
// variables, so its test replaces them for its scope and creates files step by step to move the
// result.
struct LookupCase {
  const char* name;
  std::string file;
  const char* section;
  const char* key;
  std::string expected;  // ReadString with default "<default>"
};

TEST(IniFile, ReadStringOnATableOfFiles) {
  const LookupCase cases[] = {
      {"section and key without case, value keeps it", "[Page]\nPageBreak=<Page>\n", "PAGE", "pagebreak", "<Page>"},
      {"first key wins", "[S]\nk=first\nK=second\n", "s", "k", "first"},
      {"same section twice is one", "[S]\na=1\n[T]\nb=2\n[s]\nc=3\n", "S", "c", "3"},
      {"CRLF", "[S]\r\nk=v\r\nj=w\r\n", "S", "k", "v"},
      {"lone CR ends lines", "[S]\rk=v\rj=w", "S", "j", "w"},
      {"no newline at the end", "[S]\nk=last", "S", "k", "last"},
      {"blanks around trimmed, a form feed kept", "[PAGE]\n  PAGEBREAKTXT =\t\f \n", "PAGE", "PAGEBREAKTXT", "\f"},
      {"only the first = splits", "[S]\nk = a=b;c:d \n", "S", "k", "a=b;c:d"},
      {"colon is no separator", "[S]\nk:v\n", "S", "k", "<default>"},
      {"indented line is its own entry", "[S]\nk=v\n  j=w\n", "S", "j", "w"},
      {"empty value is no default", "[S]\nk=\n", "S", "k", ""},
      {"quotes around a value go", "[S]\nk=\"a b\"\n", "S", "k", "a b"},
      {"single quotes too", "[S]\nk='x'\n", "S", "k", "x"},
      {"unmatched quote stays", "[S]\nk=\"x\n", "S", "k", "\"x"},
      {"comment line", "[S]\n;k=v\n", "S", ";k", "<default>"},
      {"entry before any section", "k=v\n[S]\n", "S", "k", "<default>"},
      {"byte-order mark", "\xEF\xBB\xBF[S]\nk=v\n", "S", "k", "v"},
      {"NUL and high bytes are bytes", std::string("[S]\nk=a\0b\xFF\n", 11), "S", "k", std::string("a\0b\xFF", 4)},
      {"high-byte keys compare as bytes", "[S]\n\xC4\x85=1\n", "S", "\xC4\x85", "1"},
      {"header without ] is ignored", "[S]\n[T\nk=v\n", "S", "k", "v"},
      {"text after ] ignored", "[S] junk\nk=v\n", "S", "k", "v"},
      {"missing section", "[S]\nk=v\n", "X", "k", "<default>"},
      {"missing key", "[S]\nk=v\n", "S", "x", "<default>"},
      {"empty file", "", "S", "k", "<default>"},
  };
  TempDir dir;
  int n = 0;
  for (const auto& c : cases) {
    // Every row gets a file of its own. Write opens it in binary mode, so CR, NUL and high bytes
    // reach the reader unchanged.
    TIniFile ini(dir.Write("case" + std::to_string(n++) + ".ini", c.file));
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.expected) << c.name;
  }
}

TEST(IniFile, SectionListsKeepFileOrderAndRepeats) {
  TempDir dir;
  TIniFile ini(dir.Write("VARLEN.INI",
                         "[DEFAULT]\r\nFirm=ACME Ltd.\r\nnoequals\r\n=nokey\r\nfirm=Other\r\nCity = Vilnius \r\n"
                         "[page]\r\nPAGEBREAK=<A>\r\n[Default]\r\nLate=1"));
  // Listing keeps both Firm and firm, although a lookup would stop at the first. The lines
  // "noequals" and "=nokey" give no entry, and Late comes from the later [Default] block, which
  // joins [DEFAULT].
  EXPECT_EQ(ini.ReadSection("default"), (TStringList{"Firm", "firm", "City", "Late"}));
  // Entries are rebuilt from the trimmed parts, so "City = Vilnius " comes back as "City=Vilnius".
  EXPECT_EQ(ini.ReadSectionValues("DEFAULT"), (TStringList{"Firm=ACME Ltd.", "firm=Other", "City=Vilnius", "Late=1"}));
  // A section repeated in other case is listed once, in its first spelling.
  EXPECT_EQ(ini.ReadSections(), (TStringList{"DEFAULT", "page"}));
  EXPECT_TRUE(ini.SectionExists("PAGE"));
  EXPECT_TRUE(ini.ReadSection("nothing").empty());
  EXPECT_TRUE(ini.ReadSectionValues("nothing").empty());
}

// The default -1 marks a rejected text. 2147483648 is one above INT_MAX and gives -1 instead of
// wrapping, and "12abc" is refused whole, not read as 12.
TEST(IniFile, ReadIntegerAcceptsWholeNumbersOnly) {
  const struct {
    const char* value;
    int expected;
  } cases[] = {
      {"128", 128},        {" 42 ", 42},        {"-7", -7},         {"+3", 3},
      {"$1F", 31},         {"0x10", 16},        {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
      {"2147483648", -1},  {"99999999999", -1}, {"12abc", -1},      {"", -1},
      {"1.5", -1},         {"-", -1},           {"0x", -1},
  };
  for (const auto& c : cases) {
    TIniFile ini = TIniFile::FromText(std::string("[P]\n<WIDTH>=") + c.value + "\n");
    EXPECT_EQ(ini.ReadInteger("p", "<width>", -1), c.expected) << '"' << c.value << '"';
  }
  EXPECT_EQ(TIniFile::FromText("").ReadInteger("P", "<WIDTH>", 128), 128);
}

TEST(IniFile, LongLinesAreCutNeverSplit) {
  const std::string longValue(3 * TIniFile::kMaxLineLength, 'a');
  TempDir dir;
  TIniFile ini(dir.Write("long.ini", "[S]\nk=" + longValue + "x=injected\nj=after\n"));
  // The line is cut at kMaxLineLength characters and "k=" uses two of them, which leaves
  // kMaxLineLength - 2 for the value.
  EXPECT_EQ(ini.ReadString("S", "k", "").size(), TIniFile::kMaxLineLength - 2);
  // The cut-off tail holds "x=injected"; if the rest of the line were read as a new line, x would
  // show up as a key here.
  EXPECT_EQ(ini.ReadSection("S"), (TStringList{"k", "j"}));
  EXPECT_EQ(ini.ReadString("S", "j", ""), "after");
}

TEST(IniFile, WhatIsNoFileReadsAsEmpty) {
  TempDir dir;
  const std::string fifo = dir.Path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // /dev/zero never reaches an end, so a reader that did not check the kind of file would not
  // return.
  for (const std::string& name : {dir.Path() + "/absent.ini", dir.Path(), fifo, std::string("/dev/zero"), std::string()}) {
    TIniFile ini(name);  // a FIFO without writer must not block
    EXPECT_TRUE(ini.ReadSections().empty()) << name;
    EXPECT_EQ(ini.ReadString("S", "k", "d"), "d") << name;
  }
}

TEST(IniFile, FindVarlenIniOrder) {
  TempDir dir;
  const std::string xdg = dir.Path() + "/xdg";
  const std::string home = dir.Path() + "/home";
  // Both variables point into the temporary folder, so the configuration of the user who runs the
  // tests cannot change the result.
  ScopedEnv xdgEnv("XDG_CONFIG_HOME", xdg.c_str());
  ScopedEnv homeEnv("HOME", home.c_str());
  {
    ScopedEnv ini("VARLEN_INI", "/some/where/my.ini");
    // The path is returned although no such file exists: an explicit setting is not checked.
    EXPECT_EQ(FindVarlenIni(), "/some/where/my.ini");
  }
  ScopedEnv ini("VARLEN_INI", "");  // empty counts as unset
  // Neither user file exists yet, so the search ends at the system path.
  EXPECT_EQ(FindVarlenIni(), "/etc/varlen/VARLEN.INI");
  const std::string user = dir.Write("xdg/varlen/VARLEN.INI", "[PAGE]\n");
  EXPECT_EQ(FindVarlenIni(), user);
  {
    ScopedEnv relative("XDG_CONFIG_HOME", "relative/dir");  // not absolute: ignored
    EXPECT_EQ(FindVarlenIni(), "/etc/varlen/VARLEN.INI");
    // With the relative folder ignored, the search goes on to .config under HOME. An empty file is
    // enough, since only its presence counts.
    const std::string homeFile = dir.Write("home/.config/varlen/VARLEN.INI", "");
    EXPECT_EQ(FindVarlenIni(), homeFile);
  }
}

}  // namespace
}  // namespace varlen
