// libcups, opened when the printers are first asked for or a job is opened.
#pragma once

#include <cups/cups.h>  // before pwg.h, which needs its API macros
#include <cups/pwg.h>

#include <string>

#include "varlen/platform/SharedLibrary.h"

#define VARLEN_CUPS_FUNCTIONS(X)                                                                                 \
  X(cupsCancelJob2) X(cupsCreateJob) X(cupsDoRequest) X(cupsEncryption) X(cupsFinishDocument) X(cupsFreeDests) \
  X(cupsGetDefault2) X(cupsGetNamedDest) X(cupsLastError) X(cupsLastErrorString) X(cupsServer)                  \
  X(cupsSetServer) X(cupsStartDocument) X(cupsUser) X(cupsWriteRequestData) X(httpAddrFreeList)                 \
  X(httpAddrGetList) X(httpAddrLength) X(httpClose) X(httpConnect2) X(httpError) X(httpGetStatus)               \
  X(httpSetTimeout) X(httpStatus) X(ippAddString) X(ippAddStrings) X(ippDelete) X(ippFirstAttribute)            \
  X(ippGetGroupTag) X(ippGetName) X(ippGetString) X(ippNewRequest) X(ippNextAttribute) X(ippPort)              \
  X(pwgMediaForLegacy) X(pwgMediaForPPD) X(pwgMediaForPWG)

namespace varlen {

struct CupsFunctions {
  VARLEN_CUPS_FUNCTIONS(VARLEN_LIBRARY_POINTER)
};

// nullptr when libcups cannot be loaded (Why, when given, says why).
const CupsFunctions* Cups(std::string* Why = nullptr);

}  // namespace varlen
