// The run-time API of Varlen in one header: the report component with its
// field lists and collaborator contracts, the calculator, the data sets
// (SQLite, CSV) with the binding that feeds a report from one, the viewer
// parameters, language tables and code pages, and the platform services.
// The viewer windows (Qt) and the mail storage have headers of their own:
// varlen/viewers/..., varlen/mail/MapiStorage.h.
//
// Link Varlen::varlen, or the components' libraries (find_package(Varlen
// COMPONENTS engine data calc): Varlen::varlen_engine, Varlen::varlen_data,
// Varlen::varlen_calc).
#pragma once

#include "varlen/calc/Calc.h"
#include "varlen/calc/RptCalculator.h"
#include "varlen/data/Burst.h"
#include "varlen/data/CsvDataSet.h"
#include "varlen/data/DataFiles.h"
#include "varlen/data/DataSet.h"
#include "varlen/data/DataSetBinding.h"
#include "varlen/data/SQLiteDataSet.h"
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
#include "varlen/viewerpar/ViewerEvents.h"
#include "varlen/viewerpar/ViewerPar.h"
#include "varlen/viewerpar/ViewerTypes.h"
