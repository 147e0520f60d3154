// Registration of the report component and the three viewers: creatable by
// name (form files) and listed on the palette page "Varlen".
#pragma once

namespace varlen {

// TVarlen, TrptHTMLViewer, TrptRTFViewer and TrptTXTViewer, in this order.
// Calling it again changes nothing.
void VarlenRegister();

}  // namespace varlen
