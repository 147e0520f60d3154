// Glyph lookup in the compiled-in resources.
#include "varlen/platform/qt/Glyphs.h"

#include <QFile>
#include <QString>

#include <array>

// Resources of a static library are registered by hand (outside any namespace).
static void InitGlyphResources() { Q_INIT_RESOURCE(glyphs); }

namespace varlen {
namespace {

struct GlyphInfo {
  std::string_view Name;
  int Images;
};

// Names are matched exactly, case included. The number is the count of pictures in the glyph, 2
// where there is more than the normal one.
constexpr std::array<GlyphInfo, 12> kGlyphs{{
    {"VARLEN_Print", 1}, {"VARLEN_PrintSetup", 1}, {"VARLEN_Margins", 1}, {"VARLEN_First", 2},
    {"VARLEN_Prior", 2}, {"VARLEN_Next", 2}, {"VARLEN_Last", 2}, {"VARLEN_Mapi", 1},
    {"VARLEN_Back", 1}, {"VARLEN_Forward", 1}, {"VARLEN_Help", 1}, {"VARLEN_Cancel", 2},
}};

}  // namespace

QPixmap LoadGlyph(std::string_view Name) {
  // The static's initialiser registers the resources once, before the first lookup needs them.
  static const bool registered = (InitGlyphResources(), true);
  (void)registered;
  // An unknown name gives a null pixmap, for which GlyphIcon returns an empty icon.
  if (GlyphImageCount(Name) == 0) return {};
  QPixmap pixmap;
  // The format is named because the resource path has no extension.
  pixmap.load(QStringLiteral(":/glyphs/") + QString::fromLatin1(Name.data(), static_cast<qsizetype>(Name.size())),
              "XPM");
  return pixmap;
}

int GlyphImageCount(std::string_view Name) {
  for (const GlyphInfo& g : kGlyphs)
    if (g.Name == Name) return g.Images;
  return 0;
}

}  // namespace varlen
