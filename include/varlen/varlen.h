// The run-time API of Varlen in one header: the report component with its
// field lists and collaborator contracts, the calculator, the viewer
// parameters and language tables, and the platform services.
#pragma once

#include "varlen/engine/Contracts.h"
#include "varlen/engine/FieldList.h"
#include "varlen/engine/LineList.h"
#include "varlen/engine/StrUtils.h"
#include "varlen/engine/Types.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/Component.h"
#include "varlen/platform/Exception.h"
#include "varlen/platform/IniFile.h"
#include "varlen/platform/MessageDialog.h"
#include "varlen/platform/Printers.h"
#include "varlen/platform/Registry.h"
#include "varlen/platform/Stream.h"
#include "varlen/platform/Streaming.h"
#include "varlen/viewerpar/CodePage.h"
#include "varlen/viewerpar/LanguageTables.h"
#include "varlen/viewerpar/ViewerPar.h"
