// Colours: system colours resolved for display, and colour identifiers as
// form files and the designer write them.
#include "varlen/viewerpar/ViewerTypes.h"

#include <array>
#include <cctype>
#include <cstdio>

namespace varlen {

namespace {

// A light desktop scheme, by system colour index: headless programs have no
// desktop to ask, and a fixed scheme shows a report the same everywhere.
constexpr std::array<TColor, 25> systemColors = {
    MakeColor(200, 200, 200),  // clScrollBar
    MakeColor(0, 0, 0),        // clBackground
    MakeColor(153, 180, 209),  // clActiveCaption
    MakeColor(191, 205, 219),  // clInactiveCaption
    MakeColor(240, 240, 240),  // clMenu
    MakeColor(255, 255, 255),  // clWindow
    MakeColor(100, 100, 100),  // clWindowFrame
    MakeColor(0, 0, 0),        // clMenuText
    MakeColor(0, 0, 0),        // clWindowText
    MakeColor(0, 0, 0),        // clCaptionText
    MakeColor(180, 180, 180),  // clActiveBorder
    MakeColor(244, 247, 252),  // clInactiveBorder
    MakeColor(171, 171, 171),  // clAppWorkSpace
    MakeColor(0, 120, 215),    // clHighlight
    MakeColor(255, 255, 255),  // clHighlightText
    MakeColor(240, 240, 240),  // clBtnFace
    MakeColor(160, 160, 160),  // clBtnShadow
    MakeColor(109, 109, 109),  // clGrayText
    MakeColor(0, 0, 0),        // clBtnText
    MakeColor(0, 0, 0),        // clInactiveCaptionText
    MakeColor(255, 255, 255),  // clBtnHighlight
    MakeColor(105, 105, 105),  // cl3DDkShadow
    MakeColor(227, 227, 227),  // cl3DLight
    MakeColor(0, 0, 0),        // clInfoText
    MakeColor(255, 255, 225),  // clInfoBk
};

// Pairs a colour value with its identifier; one table of these serves both directions, so a name
// added there can be written and read back alike.
struct ColorIdent {
  TColor Color;
  // Views a string literal, so it stays valid for the whole run and ColorToIdent can hand it out
  // without copying.
  std::string_view Ident;
};

// Searched from the top by both lookups, so if two entries shared a value or a name, the earlier
// one would win.
constexpr ColorIdent colorIdents[] = {
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clNone, "clNone"},
    {clDefault, "clDefault"},
    {clScrollBar, "clScrollBar"},
    {clBackground, "clBackground"},
    {clActiveCaption, "clActiveCaption"},
    {clInactiveCaption, "clInactiveCaption"},
    {clMenu, "clMenu"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clMenuText, "clMenuText"},
    {clWindowText, "clWindowText"},
    {clCaptionText, "clCaptionText"},
    {clActiveBorder, "clActiveBorder"},
    {clInactiveBorder, "clInactiveBorder"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clBtnFace, "clBtnFace"},
    {clBtnShadow, "clBtnShadow"},
    {clGrayText, "clGrayText"},
    {clBtnText, "clBtnText"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clBtnHighlight, "clBtnHighlight"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clInfoText, "clInfoText"},
    {clInfoBk, "clInfoBk"},
};

// Compares byte by byte through the C locale's tolower, with no trimming: "CLRED" equals "clRed",
// but "clRed " does not.
bool equalsNoCase(std::string_view a, std::string_view b) {
  // Must come before the loop, which indexes b by the length of a.
  if (a.size() != b.size()) return false;
  // The casts matter because tolower is undefined for negative values other than EOF, which a
  // plain char above 127 can be.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

// An ordinary colour keeps its low 24 bits; a system colour uses those bits as an index into
// systemColors, so the order of that table is part of the lookup.
TColor ColorToRGB(TColor Color) {
  if (!IsSystemColor(Color)) return Color & 0x00FFFFFFu;
  const TColor index = Color & 0x00FFFFFFu;
  // The 25 entries cover indexes 0 to 24; a system colour with index 25 or more becomes clBlack
  // instead of reading past the table.
  return index < systemColors.size() ? systemColors[index] : clBlack;
}

// Resolves system colours first, so the result is always a literal "#rrggbb" and never a name.
std::string ColorToHtml(TColor Color) {
  const TColor rgb = ColorToRGB(Color);
  // Exactly fits "#", six hex digits and the terminating null.
  char buf[8];
  // Red sits in the lowest byte while HTML wants it first, so the bytes are written from low to
  // high: 0x00D77800 gives "#0078d7". Masking each to 8 bits keeps it at two digits.
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", static_cast<unsigned>(rgb & 0xFF),
                static_cast<unsigned>((rgb >> 8) & 0xFF), static_cast<unsigned>((rgb >> 16) & 0xFF));
  return buf;
}

// Matches the exact value without resolving it, so a system colour keeps its own name even where
// its RGB equals a plain colour.
std::optional<std::string_view> ColorToIdent(TColor Color) {
  for (const auto& c : colorIdents)
    if (c.Color == Color) return c.Ident;
  return std::nullopt;
}

// Accepts any letter case but only whole identifiers; an unknown or empty name gives nullopt,
// which callers can tell apart from every real colour.
std::optional<TColor> IdentToColor(std::string_view Ident) {
  for (const auto& c : colorIdents)
    if (equalsNoCase(c.Ident, Ident)) return c.Color;
  return std::nullopt;
}

}  // namespace varlen
