/*
 * Makes the report component and its three viewers creatable by class name through factories that
 * take the owner, and lists the same four names under "Varlen"; a class added to one list needs
 * its entry in the other.
 */
#include "varlen/viewers/VarlenRegister.h"

#include "varlen/engine/Varlen.h"
#include "varlen/platform/Registry.h"
#include "varlen/viewers/RptHTMLViewer.h"
#include "varlen/viewers/RptRTFViewer.h"
#include "varlen/viewers/RptTXTViewer.h"

namespace varlen {

void VarlenRegister() {
  RegisterClass("TVarlen", [](TComponent* owner) { return new TVarlen(owner); });
  RegisterClass("TrptHTMLViewer", [](TComponent* owner) { return new TrptHTMLViewer(owner); });
  RegisterClass("TrptRTFViewer", [](TComponent* owner) { return new TrptRTFViewer(owner); });
  RegisterClass("TrptTXTViewer", [](TComponent* owner) { return new TrptTXTViewer(owner); });
  RegisterComponents("Varlen", {"TVarlen", "TrptHTMLViewer", "TrptRTFViewer", "TrptTXTViewer"});
}

}  // namespace varlen
