// The viewer parameter set: values of a new set, Assign, removal of
// referenced components, and the property table that form files use.
#include "varlen/viewerpar/ViewerPar.h"

#include "varlen/platform/Streaming.h"

namespace varlen {

namespace {

using P = tRepViewerPar;
using nlohmann::json;

// Mask for SetHotSpotStyle. A style added to TFontStyle must be added here as well, or the setter
// would drop it.
constexpr TFontStyles allFontStyles{fsBold, fsItalic, fsUnderline, fsStrikeOut};
// One bit for each ordinal: with twelve buttons this is 4096 - 1 = 4095, bits 0 to 11. It depends
// on ViewerBtnCount, so a button added without raising that count would be filtered out by
// SetVisibleButtons.
constexpr TViewerBtnSet::Bits allButtonBits = (1u << ViewerBtnCount) - 1;

// Named colours are written by name, as the designer shows them; others as
// their number.
json colorToJson(TColor c) {
  // The identifier is copied into a std::string so that the JSON value owns its text. 0xFF0000 is
  // written as "clBlue", while 0x123456, which has no name, becomes the number 1193046.
  if (auto ident = ColorToIdent(c)) return std::string(*ident);
  return c;
}

// Accepts both forms that colorToJson writes, and negative numbers too. The property name serves
// only the error text. An unknown identifier raises EReadError and leaves the property untouched,
// because the setter runs after the conversion.
TColor colorFromJson(const json& v, const std::string& property) {
  if (v.is_string()) {
    if (auto c = IdentToColor(v.get<std::string>())) return *c;
    throw EReadError("Unknown colour for " + property + ": " + v.get<std::string>());
  }
  // Must be tried before the signed form: clWindow written as 2147483653 is too large for int32_t.
  // The JSON parser stores non-negative integers as unsigned, so negative ones are left for the
  // last line.
  if (v.is_number_unsigned()) return static_cast<TColor>(v.get<uint64_t>());
  // Signed 32-bit spellings of the system colours (-2147483643 is clWindow).
  return static_cast<TColor>(static_cast<uint32_t>(v.get<int32_t>()));
}

// Puts the colour conversions between the typed accessors and JSON. The default goes through the
// same colorToJson as the value, so both have the same spelling. The name is captured by value
// because the lambda lives on in the table after this call has returned.
template <class Get, class Set>
PropInfo colorProp(const std::string& name, Get get, Set set, TColor def) {
  return props::Make<P>(
      name, PropKind::Color, [get](const P& o) { return colorToJson(get(o)); },
      [set, name](P& o, const json& v) { set(o, colorFromJson(v, name)); }, colorToJson(def));
}

// The getter is passed on as it is, since a bool converts to JSON by itself. On reading, get<bool>
// throws for anything but a JSON boolean, so 0 and 1 are not accepted.
template <class Get, class Set>
PropInfo boolProp(const std::string& name, Get get, Set set, bool def) {
  return props::Make<P>(
      name, PropKind::Boolean, get, [set](P& o, const json& v) { set(o, v.get<bool>()); }, json(def));
}

// No range is checked here or in the integer setters it serves; zero and negative sizes get
// through, and for the window size they have a meaning.
template <class Get, class Set>
PropInfo intProp(const std::string& name, Get get, Set set, int def) {
  return props::Make<P>(
      name, PropKind::Integer, get, [set](P& o, const json& v) { set(o, v.get<int>()); }, json(def));
}

// "none" declared default: always written.
template <class Get, class Set>
PropInfo stringProp(const std::string& name, Get get, Set set) {
  return props::Make<P>(name, PropKind::String, get, [set](P& o, const json& v) { set(o, v.get<std::string>()); });
}

// Declares no default, as with strings, so a margin is written even while it still has its initial
// 1.0. A whole number such as 1 is accepted on reading.
template <class Get, class Set>
PropInfo doubleProp(const std::string& name, Get get, Set set) {
  return props::Make<P>(name, PropKind::Double, get, [set](P& o, const json& v) { set(o, v.get<double>()); });
}

// Pairs each property name with accessors that take the set as an argument, so one table serves
// all sets. Loading goes through the public setters and thus through their filters. The defaults
// given here must equal the member initialisers in the class: a value left out of a form file
// keeps whatever a new set starts with. FromPage and ToPage are not listed, so form files do not
// carry them.
PropertyTable buildTable() {
  PropertyTable t;
  t.push_back(stringProp(
      "Title", [](const P& o) { return o.GetTitle(); }, [](P& o, std::string v) { o.SetTitle(v); }));
  // The names stand in ordinal order, since their position gives the value: "psNone" is second and
  // psNone is 1.
  t.push_back(props::Enum<P, TTitlePrintStyle>(
      "TitlePrintStyle", {"psBottom", "psNone", "psTop"}, [](const P& o) { return o.GetTitlePrintStyle(); },
      [](P& o, TTitlePrintStyle v) { o.SetTitlePrintStyle(v); }, psNone));
  t.push_back(boolProp(
      "ViewImages", [](const P& o) { return o.GetViewImages(); }, [](P& o, bool v) { o.SetViewImages(v); }, true));
  t.push_back(boolProp(
      "PositionBackground", [](const P& o) { return o.GetPositionBackground(); },
      [](P& o, bool v) { o.SetPositionBackground(v); }, false));
  // No default is declared, although a new set starts with htSingle.
  t.push_back(props::Enum<P, THTMLBorderStyle>(
      "BorderStyle", {"htFocused", "htNone", "htSingle"}, [](const P& o) { return o.GetBorderStyle(); },
      [](P& o, THTMLBorderStyle v) { o.SetBorderStyle(v); }, std::nullopt));
  t.push_back(props::SetOf<P, TFontStyle>(
      "HotSpotStyle", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"},
      [](const P& o) { return o.GetHotSpotStyle(); }, [](P& o, TFontStyles v) { o.SetHotSpotStyle(v); },
      TFontStyles{fsUnderline}));
  t.push_back(colorProp(
      "DefBackground", [](const P& o) { return o.GetDefBackground(); }, [](P& o, TColor v) { o.SetDefBackground(v); },
      clWindow));
  t.push_back(colorProp(
      "DefFontColor", [](const P& o) { return o.GetDefFontColor(); }, [](P& o, TColor v) { o.SetDefFontColor(v); },
      clWindowText));
  t.push_back(stringProp(
      "DefFontName", [](const P& o) { return o.GetDefFontName(); }, [](P& o, std::string v) { o.SetDefFontName(v); }));
  t.push_back(intProp(
      "DefFontSize", [](const P& o) { return o.GetDefFontSize(); }, [](P& o, int v) { o.SetDefFontSize(v); }, 10));
  t.push_back(colorProp(
      "DefHotSpotColor", [](const P& o) { return o.GetDefHotSpotColor(); },
      [](P& o, TColor v) { o.SetDefHotSpotColor(v); }, clBlue));
  t.push_back(stringProp(
      "DefPreFontName", [](const P& o) { return o.GetDefPreFontName(); },
      [](P& o, std::string v) { o.SetDefPreFontName(v); }));
  t.push_back(intProp(
      "ImageCacheCount", [](const P& o) { return o.GetImageCacheCount(); },
      [](P& o, int v) { o.SetImageCacheCount(v); }, 5));
  // Reading a reference ends in SetPopupMenu, so a menu linked by a form file is watched just like
  // one set in code.
  t.push_back(props::Ref<P>(
      "PopupMenu", [](const P& o) { return o.GetPopupMenu(); }, [](P& o, TComponent* c) { o.SetPopupMenu(c); }));
  t.push_back(props::Ref<P>(
      "MainMenu", [](const P& o) { return o.GetMainMenu(); }, [](P& o, TComponent* c) { o.SetMainMenu(c); }));
  t.push_back(boolProp(
      "MenuDefault", [](const P& o) { return o.GetMenuDefault(); }, [](P& o, bool v) { o.SetMenuDefault(v); }, true));
  t.push_back(stringProp(
      "WCaption", [](const P& o) { return o.GetWCaption(); }, [](P& o, std::string v) { o.SetWCaption(v); }));
  t.push_back(boolProp(
      "WMaximize", [](const P& o) { return o.GetWMaximize(); }, [](P& o, bool v) { o.SetWMaximize(v); }, true));
  t.push_back(intProp(
      "WWidth", [](const P& o) { return o.GetWWidth(); }, [](P& o, int v) { o.SetWWidth(v); }, 550));
  t.push_back(intProp(
      "WHeight", [](const P& o) { return o.GetWHeight(); }, [](P& o, int v) { o.SetWHeight(v); }, 400));
  t.push_back(doubleProp(
      "PrintMarginLeft", [](const P& o) { return o.GetPrintMarginLeft(); },
      [](P& o, double v) { o.SetPrintMarginLeft(v); }));
  t.push_back(doubleProp(
      "PrintMarginRight", [](const P& o) { return o.GetPrintMarginRight(); },
      [](P& o, double v) { o.SetPrintMarginRight(v); }));
  t.push_back(doubleProp(
      "PrintMarginTop", [](const P& o) { return o.GetPrintMarginTop(); },
      [](P& o, double v) { o.SetPrintMarginTop(v); }));
  t.push_back(doubleProp(
      "PrintMarginBottom", [](const P& o) { return o.GetPrintMarginBottom(); },
      [](P& o, double v) { o.SetPrintMarginBottom(v); }));
  t.push_back(props::Ref<P>(
      "ViewerParent", [](const P& o) { return o.GetViewerParent(); },
      [](P& o, TComponent* c) { o.SetViewerParent(c); }));
  // Position is the ordinal here too, from vbPrint (0) to vbViewerHelp (11). A new button needs
  // its name at the matching place.
  t.push_back(props::SetOf<P, TViewerBtn>(
      "VisibleButtons",
      {"vbPrint", "vbPrintSetup", "vbMargins", "vbFirst", "vbPrior", "vbNext", "vbLast", "vbPageNumber", "vbStorage",
       "vbViewerBack", "vbViewerForward", "vbViewerHelp"},
      [](const P& o) { return o.GetVisibleButtons(); }, [](P& o, TViewerBtnSet v) { o.SetVisibleButtons(v); },
      TViewerBtnSet{vbPrint}));
  t.push_back(props::Make<P>(
      "CharSet", PropKind::Integer, [](const P& o) { return static_cast<int>(o.GetCharSet()); },
      [](P& o, const json& v) {
        // Read as int so that the range can be tested before narrowing; 256 cast directly to the
        // 8-bit type would turn into 0, which is ANSI_CHARSET.
        const int n = v.get<int>();
        if (n < 0 || n > 255) throw EReadError("CharSet out of range: " + std::to_string(n));
        o.SetCharSet(static_cast<TFontCharset>(n));
      }));
  return t;
}

}  // namespace

// Nothing is registered yet, as a new set refers to no component. The target is passed on later by
// Watch, so it must still exist whenever a reference is set.
tRepViewerPar::tRepViewerPar(TComponent* NotifyTarget) : notifyTarget_(NotifyTarget) {}

// The table is built on the first call and then shared by all sets; C++ makes this initialisation
// happen once even when threads race for it.
const PropertyTable& tRepViewerPar::Properties() const {
  static const PropertyTable table = buildTable();
  return table;
}

void tRepViewerPar::Assign(const tRepViewerPar& Source) {
  if (&Source == this) return;
  title_ = Source.title_;
  titlePrintStyle_ = Source.titlePrintStyle_;
  viewImages_ = Source.viewImages_;
  positionBackground_ = Source.positionBackground_;
  borderStyle_ = Source.borderStyle_;
  // Filtered values can be copied directly, because Source got them through its own setters or
  // initialisers.
  hotSpotStyle_ = Source.hotSpotStyle_;
  defBackground_ = Source.defBackground_;
  defFontColor_ = Source.defFontColor_;
  defFontName_ = Source.defFontName_;
  defFontSize_ = Source.defFontSize_;
  defHotSpotColor_ = Source.defHotSpotColor_;
  defPreFontName_ = Source.defPreFontName_;
  imageCacheCount_ = Source.imageCacheCount_;
  // The references go through the setters so that this set's own target is registered for them. A
  // bare pointer copy would leave the target without notice when the menu is destroyed. A null in
  // Source clears the reference here.
  SetPopupMenu(Source.popupMenu_);
  SetMainMenu(Source.mainMenu_);
  menuDefault_ = Source.menuDefault_;
  wCaption_ = Source.wCaption_;
  wMaximize_ = Source.wMaximize_;
  wWidth_ = Source.wWidth_;
  wHeight_ = Source.wHeight_;
  printMarginLeft_ = Source.printMarginLeft_;
  printMarginRight_ = Source.printMarginRight_;
  printMarginTop_ = Source.printMarginTop_;
  printMarginBottom_ = Source.printMarginBottom_;
  SetViewerParent(Source.viewerParent_);
  visibleButtons_ = Source.visibleButtons_;
  charSet_ = Source.charSet_;
  FromPage = Source.FromPage;
  ToPage = Source.ToPage;
}

// Compares addresses and never looks into the component, so it can be called while that component
// is being destroyed.
bool tRepViewerPar::ForgetComponent(const TComponent* AComponent) {
  // Without this test a null argument would match the empty references and report one as cleared.
  if (!AComponent) return false;
  bool cleared = false;
  // The loop goes on after a match, since the same component may be held in more than one place. A
  // new reference member has to be added to this list, or it would dangle after its component is
  // gone.
  for (TComponent** ref : {&popupMenu_, &mainMenu_, &viewerParent_}) {
    if (*ref != AComponent) continue;
    *ref = nullptr;
    cleared = true;
  }
  return cleared;
}

// The type is unsigned, so the upper bound is enough: 3 leaves the old style in place. The test
// relies on psTop being the last value.
void tRepViewerPar::SetTitlePrintStyle(TTitlePrintStyle Value) {
  if (Value <= psTop) titlePrintStyle_ = Value;
}

void tRepViewerPar::SetBorderStyle(THTMLBorderStyle Value) {
  if (Value <= htSingle) borderStyle_ = Value;
}

// The product of two sets is their intersection, so unknown members vanish and the known ones are
// kept.
void tRepViewerPar::SetHotSpotStyle(TFontStyles Value) { hotSpotStyle_ = Value * allFontStyles; }

void tRepViewerPar::SetVisibleButtons(TViewerBtnSet Value) {
  // Works on the raw bits: 4097, which is vbPrint plus an unknown bit 12, masked with 4095 leaves
  // 1, vbPrint alone. The cast restores the set's bit type after the arithmetic.
  visibleButtons_ = TViewerBtnSet::FromBits(static_cast<TViewerBtnSet::Bits>(Value.ToBits() & allButtonBits));
}

// Null is allowed and simply clears the reference. The former menu is not unregistered.
void tRepViewerPar::SetPopupMenu(TComponent* Value) {
  popupMenu_ = Value;
  Watch(Value);
}

void tRepViewerPar::SetMainMenu(TComponent* Value) {
  mainMenu_ = Value;
  Watch(Value);
}

void tRepViewerPar::SetViewerParent(TComponent* Value) {
  viewerParent_ = Value;
  Watch(Value);
}

// A component replaced later stays watched: the target may refer to it for
// its own reasons, and one notice too many costs nothing.
void tRepViewerPar::Watch(TComponent* AComponent) {
  // Without a target the set gets no notice by itself; its user must then call ForgetComponent
  // before a referenced component goes away.
  if (notifyTarget_ && AComponent) AComponent->FreeNotification(notifyTarget_);
}

}  // namespace varlen
