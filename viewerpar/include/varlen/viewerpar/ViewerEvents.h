// The events of the HTML display control that a report hands to its viewer.
// The canvas and bitmap are the display layer's own types, opaque here.
#pragma once

#include <functional>
#include <string>

#include "varlen/platform/Component.h"

namespace varlen {

class TStream;
class TCanvas;
class TBitmap;

using THotSpotEvent = std::function<void(TObject* Sender, const std::string& SRC)>;
using THotSpotClickEvent = std::function<void(TObject* Sender, const std::string& SRC, bool& Handled)>;
using TGetImageEvent = std::function<void(TObject* Sender, const std::string& SRC, TStream*& Stream)>;
using TGetBitmapEvent =
    std::function<void(TObject* Sender, const std::string& SRC, TBitmap*& Bitmap, uint32_t& Color)>;
using TFormSubmitEvent =
    std::function<void(TObject* Sender, const std::string& Action, const std::string& Target,
                       const std::string& EncType, const std::string& Method, const TStringList& Results)>;
using TPagePrinted = std::function<void(TObject* Sender, TCanvas* Canvas, int NumPage, int W, int H,
                                        bool& StopPrinting)>;

// A form control of the shown page, as GetFormControlList reports it.
struct TFormControl {
  enum Kind : uint8_t { CheckBox, Radio, Edit, Other };
  Kind ControlKind = Other;
  std::string Name;
  bool Checked = false;
};
using TFormControlList = std::vector<TFormControl>;

}  // namespace varlen
