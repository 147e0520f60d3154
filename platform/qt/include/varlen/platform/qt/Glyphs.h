// The bitmap resources of buttons, by name ("VARLEN_Print", "VARLEN_Cancel").
// The images are this project's own drawings (resources/glyphs).
#pragma once

#include <QPixmap>

#include <string_view>

namespace varlen {

// The bitmap of a resource name; a null pixmap for an unknown name. Needs a
// QGuiApplication.
QPixmap LoadGlyph(std::string_view Name);
// How many images the bitmap of Name holds side by side (2 for the page
// arrows and Cancel, 1 for the others, 0 for an unknown name).
int GlyphImageCount(std::string_view Name);

}  // namespace varlen
