// Code page conversions for display and single-byte output, and colours
// resolved for display.
#include <gtest/gtest.h>

#include "varlen/platform/Exception.h"
#include "varlen/viewerpar/CodePage.h"
#include "varlen/viewerpar/ViewerTypes.h"

namespace varlen {
namespace {

// With the default charset, valid UTF-8 sequences are kept and each remaining byte is read as
// 1252, even within one text. A charset with a code page of its own is decoded by that page alone:
// C3 A9 is "é" by default but "Ã©" as ANSI.
TEST(CodePage, DecodeForDisplay) {
  struct Case {
    const char* name;
    std::string bytes;
    TFontCharset charSet;
    std::string expected;
  };
  // "\x65" stands for a plain "e", because a hex escape would swallow a following "e" as another
  // digit. EF BF BD is U+FFFD, the mark for a byte the code page does not define. The invalid
  // sequences fall back byte by byte: E2 82 lacks its third byte and gives "â" and "‚", and ED A0
  // 80 gives "í", a no-break space and "€".
  const Case cases[] = {
      {"ascii", "Total 12.50", DEFAULT_CHARSET, "Total 12.50"},
      {"utf8 kept", "Grüße €", DEFAULT_CHARSET, "Grüße €"},
      {"1252 bytes", "Gr\xFC\xDF\x65 \x80", DEFAULT_CHARSET, "Grüße €"},
      {"mixed in one text", "caf\xC3\xA9 caf\xE9", DEFAULT_CHARSET, "café café"},
      {"cut-off sequence at the end", "x\xE2\x82", DEFAULT_CHARSET, "xâ‚"},
      {"overlong form", "\xC0\x80", DEFAULT_CHARSET, "À€"},
      {"surrogate", "\xED\xA0\x80", DEFAULT_CHARSET, "í\xC2\xA0€"},
      {"1252 hole", "a\x81z", DEFAULT_CHARSET, "a\xEF\xBF\xBDz"},
      {"unknown charset reads as default", "\xE9", 5, "é"},
      {"symbol reads as default", "\xE9", SYMBOL_CHARSET, "é"},
      {"ansi is 1252 only", "\xC3\xA9", ANSI_CHARSET, "Ã©"},
      {"russian 1251", "\xCF\xE5\xF7\xE0\xF2\xFC", RUSSIAN_CHARSET, "Печать"},
      {"1251 hole", "\x98", RUSSIAN_CHARSET, "\xEF\xBF\xBD"},
      {"baltic 1257", "\xDEiniara\xF0tis", BALTIC_CHARSET, "Žiniaraštis"},
      {"east europe 1250", "\xF5", EASTEUROPE_CHARSET, "ő"},
      {"shift-jis pair", "\x82\xA0", SHIFTJIS_CHARSET, "あ"},
      {"shift-jis cut off", "a\x82", SHIFTJIS_CHARSET, "a\xEF\xBF\xBD"},
      {"empty", "", RUSSIAN_CHARSET, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeForDisplay(c.bytes, c.charSet), c.expected) << c.name;
}

// Guards against a fixed buffer in the conversion. "Отчёт " is 11 bytes in UTF-8 but 6 in code
// page 1251, so 55000 bytes shrink to 30000 and have to come back unchanged.
TEST(CodePage, LongTextsConvertWhole) {
  std::string utf8;
  for (int i = 0; i < 5000; ++i) utf8 += "Отчёт ";
  const std::string bytes = EncodeForLanguage(utf8, laRussian);
  EXPECT_EQ(bytes.size(), 5000u * 6);
  EXPECT_EQ(DecodeForDisplay(bytes, RUSSIAN_CHARSET), utf8);
}

TEST(CodePage, EncodeMarksWhatTheCodePageLacks) {
  // Six letters take twelve bytes in UTF-8 and give six marks: characters are counted, not bytes.
  EXPECT_EQ(EncodeForLanguage("Печать", laEnglish), "??????");
  EXPECT_EQ(EncodeForLanguage("Grüße", laGerman), "Gr\xFC\xDF\x65");
  EXPECT_EQ(EncodeForLanguage("ž€", laLithuanian), "\xFE\x80");
  EXPECT_EQ(EncodeForLanguage("a\xFFz", laGerman), "a?z");    // not UTF-8
  EXPECT_EQ(EncodeForLanguage("a\xD0", laRussian), "a?");     // cut off at the end
  EXPECT_EQ(EncodeForLanguage("a日b", laLithuanian), "a?b");  // one mark per character
}

TEST(CodePage, LanguagesAndCharsets) {
  struct Case {
    TRepLanguage language;
    int codePage;
    TFontCharset charSet;
  };
  const Case cases[] = {{laEnglish, 1252, ANSI_CHARSET},     {laGerman, 1252, ANSI_CHARSET},
                        {laItalian, 1252, ANSI_CHARSET},     {laFrench, 1252, ANSI_CHARSET},
                        {laSpanish, 1252, ANSI_CHARSET},     {laRussian, 1251, RUSSIAN_CHARSET},
                        {laLithuanian, 1257, BALTIC_CHARSET}};
  for (const auto& c : cases) {
    EXPECT_EQ(CodePageOfLanguage(c.language), c.codePage);
    EXPECT_EQ(CharsetOfLanguage(c.language), c.charSet);
    EXPECT_EQ(CodePageOfCharset(c.charSet), c.codePage);
  }
  // 0 means that the charset names no single code page. The next test skips it, and
  // DecodeFromCodePage refuses it.
  EXPECT_EQ(CodePageOfCharset(DEFAULT_CHARSET), 0);
}

// Tries all 256 values instead of a list, so a charset that gains a code page later is covered
// without a change here.
TEST(CodePage, EveryCharsetWithACodePageIsAvailable) {
  for (int cs = 0; cs < 256; ++cs) {
    const int cp = CodePageOfCharset(static_cast<TFontCharset>(cs));
    if (cp == 0) continue;
    EXPECT_NO_THROW(DecodeFromCodePage("A", cp)) << "charset " << cs;
  }
}

TEST(CodePage, UnknownCodePagesThrow) {
  EXPECT_THROW(EncodeToCodePage("a", 99999), Exception);
  EXPECT_THROW(DecodeFromCodePage("a", 0), Exception);
}

TEST(Colors, ResolvedForDisplay) {
  struct Case {
    TColor color;
    TColor rgb;
    const char* html;
  };
  // A TColor keeps red in the lowest byte, while HTML writes red first: 0x563412 becomes
  // "#123456", and clBlue, 0xFF0000, becomes "#0000ff". An index without a system colour resolves
  // to black, clNone to white.
  const Case cases[] = {
      {clWindow, clWhite, "#ffffff"},
      {clWindowText, clBlack, "#000000"},
      {clBlue, 0xFF0000, "#0000ff"},
      {MakeColor(0x12, 0x34, 0x56), 0x563412, "#123456"},
      {clSystemColor | 200, clBlack, "#000000"},  // no such system colour
      {clNone, 0xFFFFFF, "#ffffff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ColorToRGB(c.color), c.rgb) << std::hex << c.color;
    EXPECT_EQ(ColorToHtml(c.color), c.html) << std::hex << c.color;
  }
  // Fixes the numeric values themselves, a high bit plus the index 5 or 8; the table above would
  // still pass if they moved.
  EXPECT_EQ(clWindow, 0x80000005u);
  EXPECT_EQ(clWindowText, 0x80000008u);
}

// Names are matched without regard to case but need their "cl" prefix. A colour without a name
// gives nullopt rather than a number as text.
TEST(Colors, Identifiers) {
  EXPECT_EQ(ColorToIdent(clWindow), "clWindow");
  EXPECT_EQ(ColorToIdent(clInfoBk), "clInfoBk");
  EXPECT_EQ(ColorToIdent(MakeColor(1, 2, 3)), std::nullopt);
  EXPECT_EQ(IdentToColor("clwindowtext"), clWindowText);
  EXPECT_EQ(IdentToColor("clFuchsia"), clFuchsia);
  EXPECT_EQ(IdentToColor("Window"), std::nullopt);
}

}  // namespace
}  // namespace varlen
