// The clipboard's text, as UTF-8. Needs a QGuiApplication; within one
// process under the offscreen platform it works as on a desktop.
#pragma once

#include <string>
#include <string_view>

namespace varlen {

// The plain text on the clipboard; "" when it holds none.
std::string GetClipboardText();
void SetClipboardText(std::string_view Utf8);

}  // namespace varlen
