// The viewer parameter set: values of a new set, Assign, form-file
// streaming, and clearing of removed menus and parent controls.
#include <gtest/gtest.h>

#include <set>

#include "varlen/platform/Streaming.h"
#include "varlen/viewerpar/ViewerPar.h"

namespace varlen {
namespace {

// Every published value changed away from a new set's, and the page range.
void fillChanged(tRepViewerPar& p, TComponent* popup, TComponent* menu, TComponent* parent) {
  // Each value must differ from the one in NewSetValues. AssignCopiesEveryValue checks this for
  // every entry of the property table, so a new published property needs a line here as well.
  p.SetTitle("Quarterly sales");
  p.SetTitlePrintStyle(psTop);
  p.SetViewImages(false);
  p.SetPositionBackground(true);
  p.SetBorderStyle(htFocused);
  // Leaves out fsUnderline, the only style of a new set, so copying has to remove a member as well
  // as add two.
  p.SetHotSpotStyle({fsBold, fsStrikeOut});
  // This colour is streamed as a number, while clMaroon and clWindowText are streamed as names, so
  // the round trip covers both spellings.
  p.SetDefBackground(MakeColor(1, 2, 3));
  p.SetDefFontColor(clMaroon);
  p.SetDefFontName("Liberation Sans");
  p.SetDefFontSize(12);
  p.SetDefHotSpotColor(clWindowText);
  p.SetDefPreFontName("DejaVu Sans Mono");
  p.SetImageCacheCount(0);
  p.SetPopupMenu(popup);
  p.SetMainMenu(menu);
  p.SetMenuDefault(false);
  p.SetWCaption("Sales");
  p.SetWMaximize(false);
  p.SetWWidth(0);
  p.SetWHeight(-1);
  p.SetPrintMarginLeft(1.5);
  p.SetPrintMarginRight(2.25);
  p.SetPrintMarginTop(0.5);
  p.SetPrintMarginBottom(3.0);
  p.SetViewerParent(parent);
  p.SetVisibleButtons({vbPrint, vbNext, vbViewerHelp});
  p.SetCharSet(RUSSIAN_CHARSET);
  // The page range consists of plain members outside the property table. Loops over Properties()
  // miss them, so the tests check them by hand.
  p.FromPage = 3;
  p.ToPage = 7;
}

// A property's value as the table sees it: JSON, or the referenced object.
nlohmann::json valueOf(const tRepViewerPar& p, const PropInfo& info) {
  // A reference is compared by address, so two different components with the same name would not
  // pass as equal.
  if (info.Kind == PropKind::Component) return reinterpret_cast<uintptr_t>(info.GetRef(p));
  return info.Get(p);
}

// The form must stay the first member: the initialisers below it already pass its address as
// owner. The form owns the three components and frees them, so the pointers need no delete.
struct Components {
  TComponent form;
  TComponent* popup = named("PopupMenu1");
  TComponent* menu = named("MainMenu1");
  TComponent* parent = named("Panel1");

  TComponent* named(const std::string& name) {
    auto* c = new TComponent(&form);
    // The name is what a form file stores for a reference, and FindComponent() needs it to find
    // the component again.
    c->SetName(name);
    return c;
  }
};

TEST(ViewerPar, NewSetValues) {
  tRepViewerPar p;
  EXPECT_EQ(p.GetTitle(), "");
  EXPECT_EQ(p.GetTitlePrintStyle(), psNone);
  EXPECT_TRUE(p.GetViewImages());
  EXPECT_FALSE(p.GetPositionBackground());
  EXPECT_EQ(p.GetBorderStyle(), htSingle);
  EXPECT_EQ(p.GetHotSpotStyle(), TFontStyles{fsUnderline});
  // The numbers are spelt out so that a changed constant cannot slip through: 0x80000005 is
  // clWindow and 0x80000008, or 2147483656, is clWindowText, as the colour reading test below
  // confirms.
  EXPECT_EQ(p.GetDefBackground(), 0x80000005u);
  EXPECT_EQ(p.GetDefFontColor(), 0x80000008u);
  EXPECT_EQ(p.GetDefFontName(), "Times New Roman");
  EXPECT_EQ(p.GetDefFontSize(), 10);
  EXPECT_EQ(p.GetDefHotSpotColor(), 0xFF0000u);
  EXPECT_EQ(p.GetDefPreFontName(), "Courier New");
  EXPECT_EQ(p.GetImageCacheCount(), 5);
  EXPECT_EQ(p.GetPopupMenu(), nullptr);
  EXPECT_EQ(p.GetMainMenu(), nullptr);
  EXPECT_TRUE(p.GetMenuDefault());
  EXPECT_EQ(p.GetWCaption(), "");
  EXPECT_TRUE(p.GetWMaximize());
  EXPECT_EQ(p.GetWWidth(), 550);
  EXPECT_EQ(p.GetWHeight(), 400);
  EXPECT_EQ(p.GetPrintMarginLeft(), 1.0);
  EXPECT_EQ(p.GetPrintMarginRight(), 1.0);
  EXPECT_EQ(p.GetPrintMarginTop(), 1.0);
  EXPECT_EQ(p.GetPrintMarginBottom(), 1.0);
  EXPECT_EQ(p.GetViewerParent(), nullptr);
  // Only the Print button shows with default parameters.
  EXPECT_EQ(p.GetVisibleButtons().ToBits(), 0x0001);
  EXPECT_EQ(p.GetCharSet(), DEFAULT_CHARSET);
  EXPECT_EQ(p.FromPage, 1);
  EXPECT_EQ(p.ToPage, 9999);
}

TEST(ViewerPar, PropertyTableInDeclarationOrder) {
  // Names are compared as a vector, so a property that moves fails just like one that is missing.
  // FromPage and ToPage are not in the list because they are not published.
  const std::vector<std::string> expected = {
      "Title",           "TitlePrintStyle",  "ViewImages",      "PositionBackground",
      "BorderStyle",     "HotSpotStyle",     "DefBackground",   "DefFontColor",
      "DefFontName",     "DefFontSize",      "DefHotSpotColor", "DefPreFontName",
      "ImageCacheCount", "PopupMenu",        "MainMenu",        "MenuDefault",
      "WCaption",        "WMaximize",        "WWidth",          "WHeight",
      "PrintMarginLeft", "PrintMarginRight", "PrintMarginTop",  "PrintMarginBottom",
      "ViewerParent",    "VisibleButtons",   "CharSet"};
  std::vector<std::string> names;
  for (const auto& info : tRepViewerPar().Properties()) names.push_back(info.Name);
  EXPECT_EQ(names, expected);
}

TEST(ViewerPar, NewSetWritesOnlyPropertiesWithoutDeclaredDefault) {
  const nlohmann::json j = WriteProperties(tRepViewerPar());
  std::set<std::string> keys;
  for (const auto& [key, value] : j.items()) keys.insert(key);
  // These ten of the 27 properties are written even at the values of a new set, such as the empty
  // Title. The other 17 equal their declared default and are left out.
  const std::set<std::string> expected = {
      "Title",           "BorderStyle",      "DefFontName",    "DefPreFontName",    "WCaption",
      "PrintMarginLeft", "PrintMarginRight", "PrintMarginTop", "PrintMarginBottom", "CharSet"};
  EXPECT_EQ(keys, expected);
  // An enumeration is written by name, the character set as a number.
  EXPECT_EQ(j["BorderStyle"], "htSingle");
  EXPECT_EQ(j["CharSet"], 1);
  EXPECT_EQ(j["PrintMarginTop"], 1.0);
}

TEST(ViewerPar, AssignCopiesEveryValue) {
  Components c;
  tRepViewerPar source;
  fillChanged(source, c.popup, c.menu, c.parent);
  const tRepViewerPar fresh;
  // The fixture must change everything, or a forgotten copy would go unseen.
  for (const auto& info : source.Properties())
    EXPECT_NE(valueOf(source, info), valueOf(fresh, info)) << info.Name << " is not changed by the fixture";

  tRepViewerPar target;
  target.Assign(source);
  for (const auto& info : source.Properties()) EXPECT_EQ(valueOf(target, info), valueOf(source, info)) << info.Name;
  EXPECT_EQ(target.FromPage, 3);
  EXPECT_EQ(target.ToPage, 7);

  // Copying a new set over a changed one shows that empty texts and null references are copied
  // too, not skipped as if they were unset.
  target.Assign(fresh);  // back to the values of a new set
  for (const auto& info : source.Properties()) EXPECT_EQ(valueOf(target, info), valueOf(fresh, info)) << info.Name;
  EXPECT_EQ(target.FromPage, 1);
  EXPECT_EQ(target.ToPage, 9999);
}

TEST(ViewerPar, FormFileRoundTrip) {
  Components c;
  tRepViewerPar source;
  fillChanged(source, c.popup, c.menu, c.parent);
  const nlohmann::json j = WriteProperties(source);
  EXPECT_EQ(j["MainMenu"], "MainMenu1");
  EXPECT_EQ(j["DefFontColor"], "clMaroon");
  EXPECT_EQ(j["DefHotSpotColor"], "clWindowText");
  EXPECT_EQ(j["DefBackground"], MakeColor(1, 2, 3));
  EXPECT_EQ(j["VisibleButtons"], nlohmann::json({"vbPrint", "vbNext", "vbViewerHelp"}));
  EXPECT_EQ(j["HotSpotStyle"], nlohmann::json({"fsBold", "fsStrikeOut"}));

  tRepViewerPar read;
  // Going through dump() and parse() makes the values pass through text, as they would in a file.
  // The callback turns each stored component name back into a pointer on the form.
  ReadProperties(read, nlohmann::json::parse(j.dump()),
                 [&](const std::string& name) { return c.form.FindComponent(name); });
  for (const auto& info : source.Properties()) EXPECT_EQ(valueOf(read, info), valueOf(source, info)) << info.Name;
  // The page range is not published: it stays as a new set has it.
  EXPECT_EQ(read.FromPage, 1);
  EXPECT_EQ(read.ToPage, 9999);
}

TEST(ViewerPar, ValuesBackAtTheirDefaultsAreNotWritten) {
  tRepViewerPar p;
  p.SetWWidth(800);
  p.SetVisibleButtons({});
  nlohmann::json j = WriteProperties(p);
  EXPECT_EQ(j["WWidth"], 800);
  EXPECT_EQ(j["VisibleButtons"], nlohmann::json::array());  // empty differs from [vbPrint]
  // What counts is the value at the time of writing, not whether a setter was called: 800 is
  // written, and 550 set by hand is left out again.
  p.SetWWidth(550);
  p.SetVisibleButtons({vbPrint});
  j = WriteProperties(p);
  EXPECT_FALSE(j.contains("WWidth"));
  EXPECT_FALSE(j.contains("VisibleButtons"));
}

TEST(ViewerPar, ReadsColoursAsNamesOrNumbers) {
  struct Case {
    nlohmann::json value;
    TColor expected;
  };
  // Names are read without regard to case. A negative number is taken modulo 2^32: -2147483643 +
  // 4294967296 = 2147483653, which is 0x80000005.
  const Case cases[] = {
      {"clWindow", clWindow},      {"CLBLUE", clBlue},
      {0x123456, 0x123456},        {-2147483643, clWindow},  // the signed spelling of $80000005
      {2147483656u, clWindowText},
  };
  for (const auto& c : cases) {
    tRepViewerPar p;
    ReadProperties(p, {{"DefBackground", c.value}});
    EXPECT_EQ(p.GetDefBackground(), c.expected) << c.value.dump();
  }
}

TEST(ViewerPar, BadValuesAreReadErrors) {
  // 256 and -1 lie just outside the range of one byte, 0 to 255. An unknown colour name is an
  // error too, unlike an unknown enumeration value, which SettersKeepOnlyKnownValues shows being
  // ignored.
  const nlohmann::json cases[] = {
      {{"DefFontColor", "clNoSuchColour"}},
      {{"CharSet", 256}},
      {{"CharSet", -1}},
      {{"WWidth", "wide"}},
  };
  for (const auto& c : cases) {
    // A new set for each case keeps values read before an exception out of the next one.
    tRepViewerPar p;
    EXPECT_THROW(ReadProperties(p, c), EReadError) << c.dump();
  }
}

TEST(ViewerPar, SettersKeepOnlyKnownValues) {
  tRepViewerPar p;
  p.SetTitlePrintStyle(static_cast<TTitlePrintStyle>(7));
  p.SetBorderStyle(static_cast<THTMLBorderStyle>(3));
  // Unknown bits are dropped and the known ones kept: 0xFFFF becomes 0x0FFF for the twelve buttons
  // and 0x000F for the four font styles. An unknown enumeration number leaves the property as it
  // was.
  p.SetVisibleButtons(TViewerBtnSet::FromBits(0xFFFF));
  p.SetHotSpotStyle(TFontStyles::FromBits(0xFFFF));
  EXPECT_EQ(p.GetTitlePrintStyle(), psNone);
  EXPECT_EQ(p.GetBorderStyle(), htSingle);
  EXPECT_EQ(p.GetVisibleButtons().ToBits(), 0x0FFF);
  EXPECT_EQ(p.GetHotSpotStyle().ToBits(), 0x000F);
  // Unknown enumeration numbers in a form file are ignored the same way.
  ReadProperties(p, {{"TitlePrintStyle", 9}, {"BorderStyle", "htDouble"}});
  EXPECT_EQ(p.GetTitlePrintStyle(), psNone);
  EXPECT_EQ(p.GetBorderStyle(), htSingle);
}

TEST(ViewerPar, ForgetComponentClearsOnlyThatReference) {
  Components c;
  tRepViewerPar p;
  p.SetPopupMenu(c.popup);
  p.SetMainMenu(c.menu);
  p.SetViewerParent(c.menu);  // the same component in two places
  // The result tells whether a reference was cleared. Null and a component the set does not hold
  // both give false.
  EXPECT_FALSE(p.ForgetComponent(nullptr));
  EXPECT_FALSE(p.ForgetComponent(c.parent));
  // One call must clear every property that holds the component, here MainMenu and ViewerParent,
  // since a removal is announced by component and not by property.
  EXPECT_TRUE(p.ForgetComponent(c.menu));
  EXPECT_EQ(p.GetMainMenu(), nullptr);
  EXPECT_EQ(p.GetViewerParent(), nullptr);
  EXPECT_EQ(p.GetPopupMenu(), c.popup);
}

// The owning report's removal notice, as the report wires it.
class OwnerOfSet : public TComponent {
 public:
  using TComponent::TComponent;
  // The set is given its owner, the component that is to receive the removal notices. The base
  // class is built before this member, so the pointer can already be used as a component.
  tRepViewerPar Viewer{this};
  void Notification(TComponent* AComponent, TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    // Notices arrive for other operations as well. Without this condition a component could be
    // forgotten while it still exists.
    if (Operation == TOperation::opRemove) Viewer.ForgetComponent(AComponent);
  }
};

TEST(ViewerPar, DestroyedMenuOnAnotherFormIsForgotten) {
  TComponent reportForm;
  // The form owns the report and deletes it, so the test does not.
  auto* report = new OwnerOfSet(&reportForm);
  {
    TComponent menuForm;  // not the report's owner: only a free notice reaches it
    auto* menu = new TComponent(&menuForm);
    auto* parent = new TComponent(&menuForm);
    // Declared after the form, so it is destroyed first. When the form then deletes its
    // components, the report's set is the one left holding pointers to them.
    tRepViewerPar designed;
    designed.SetMainMenu(menu);
    designed.SetViewerParent(parent);
    report->Viewer.Assign(designed);  // the copy registers the report for notices
    // Without this check the null pointers below would prove nothing, because a failed copy would
    // give them as well.
    ASSERT_EQ(report->Viewer.GetMainMenu(), menu);
  }
  // Both components are gone by now, so the pointers may only be compared, not followed.
  EXPECT_EQ(report->Viewer.GetMainMenu(), nullptr);
  EXPECT_EQ(report->Viewer.GetViewerParent(), nullptr);
}

}  // namespace
}  // namespace varlen
