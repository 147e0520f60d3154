// Small value types shared by the report, its viewers and the HTML display:
// languages, toolbar buttons, title print styles, border styles, font styles,
// colours and font character sets. Ordinals are the stored values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "varlen/platform/SmallSet.h"

namespace varlen {

enum TRepLanguage : uint8_t {
  laEnglish = 0,
  laGerman = 1,
  laItalian = 2,
  laFrench = 3,
  laSpanish = 4,
  laRussian = 5,
  laLithuanian = 6,
};
inline constexpr int RepLanguageCount = 7;

enum TViewerBtn : uint8_t {
  vbPrint = 0,
  vbPrintSetup = 1,
  vbMargins = 2,
  vbFirst = 3,
  vbPrior = 4,
  vbNext = 5,
  vbLast = 6,
  vbPageNumber = 7,
  vbStorage = 8,
  vbViewerBack = 9,
  vbViewerForward = 10,
  vbViewerHelp = 11,
};
inline constexpr int ViewerBtnCount = 12;
using TViewerBtnSet = SmallSet<TViewerBtn>;

enum TTitlePrintStyle : uint8_t { psBottom = 0, psNone = 1, psTop = 2 };

// Border of the HTML display control.
enum THTMLBorderStyle : uint8_t { htFocused = 0, htNone = 1, htSingle = 2 };

enum TFontStyle : uint8_t { fsBold = 0, fsItalic = 1, fsUnderline = 2, fsStrikeOut = 3 };
using TFontStyles = SmallSet<TFontStyle>;

// --- Colours -------------------------------------------------------------
// A colour is $00BBGGRR (red in the low byte). With the high bit set the low
// byte names a system colour instead (clWindow = $80000005), which
// ColorToRGB resolves for display.
using TColor = uint32_t;

inline constexpr TColor clSystemColor = 0x80000000u;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
// "No colour" and "the control's own colour": they have no RGB value.
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

inline constexpr TColor clScrollBar = clSystemColor | 0;
inline constexpr TColor clBackground = clSystemColor | 1;
inline constexpr TColor clActiveCaption = clSystemColor | 2;
inline constexpr TColor clInactiveCaption = clSystemColor | 3;
inline constexpr TColor clMenu = clSystemColor | 4;
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowFrame = clSystemColor | 6;
inline constexpr TColor clMenuText = clSystemColor | 7;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clCaptionText = clSystemColor | 9;
inline constexpr TColor clActiveBorder = clSystemColor | 10;
inline constexpr TColor clInactiveBorder = clSystemColor | 11;
inline constexpr TColor clAppWorkSpace = clSystemColor | 12;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnShadow = clSystemColor | 16;
inline constexpr TColor clGrayText = clSystemColor | 17;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clInactiveCaptionText = clSystemColor | 19;
inline constexpr TColor clBtnHighlight = clSystemColor | 20;
inline constexpr TColor cl3DDkShadow = clSystemColor | 21;
inline constexpr TColor cl3DLight = clSystemColor | 22;
inline constexpr TColor clInfoText = clSystemColor | 23;
inline constexpr TColor clInfoBk = clSystemColor | 24;

constexpr TColor MakeColor(uint8_t Red, uint8_t Green, uint8_t Blue) {
  return static_cast<TColor>(Red) | (static_cast<TColor>(Green) << 8) | (static_cast<TColor>(Blue) << 16);
}
constexpr bool IsSystemColor(TColor Color) { return (Color & 0xFF000000u) == clSystemColor; }

// The $00BBGGRR value to paint with. System colours resolve to a light
// desktop scheme (window white, window text black); an unknown system index
// gives black. Every other value, clNone and clDefault too, gives its low
// 24 bits, so callers that treat those two specially test for them first.
TColor ColorToRGB(TColor Color);

// "#rrggbb" of ColorToRGB(Color), as HTML and the display toolkit read it.
std::string ColorToHtml(TColor Color);

// The identifier of a named colour ("clWindow", "clBlue"); none for others.
std::optional<std::string_view> ColorToIdent(TColor Color);
// A colour from its identifier, case-insensitively; none for an unknown one.
std::optional<TColor> IdentToColor(std::string_view Ident);

// --- Font character sets -------------------------------------------------
using TFontCharset = uint8_t;

inline constexpr TFontCharset ANSI_CHARSET = 0;
inline constexpr TFontCharset DEFAULT_CHARSET = 1;
inline constexpr TFontCharset SYMBOL_CHARSET = 2;
inline constexpr TFontCharset MAC_CHARSET = 77;
inline constexpr TFontCharset SHIFTJIS_CHARSET = 128;
inline constexpr TFontCharset HANGEUL_CHARSET = 129;
inline constexpr TFontCharset JOHAB_CHARSET = 130;
inline constexpr TFontCharset GB2312_CHARSET = 134;
inline constexpr TFontCharset CHINESEBIG5_CHARSET = 136;
inline constexpr TFontCharset GREEK_CHARSET = 161;
inline constexpr TFontCharset TURKISH_CHARSET = 162;
inline constexpr TFontCharset VIETNAMESE_CHARSET = 163;
inline constexpr TFontCharset HEBREW_CHARSET = 177;
inline constexpr TFontCharset ARABIC_CHARSET = 178;
inline constexpr TFontCharset BALTIC_CHARSET = 186;
inline constexpr TFontCharset RUSSIAN_CHARSET = 204;
inline constexpr TFontCharset THAI_CHARSET = 222;
inline constexpr TFontCharset EASTEUROPE_CHARSET = 238;
inline constexpr TFontCharset OEM_CHARSET = 255;

}  // namespace varlen
