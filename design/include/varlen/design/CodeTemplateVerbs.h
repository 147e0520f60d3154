// The component editor's verbs "Code template from Format File" and
// "Varlen Expert ...": handlers written into the form's unit through the
// designer and the editor bridge.
#pragma once

#include <string>
#include <vector>

#include "varlen/design/CodeTemplate.h"

class QWidget;

namespace varlen {

class TFormDesigner;
class TVarlen;
class TVarlenEditor;

// Creates each handler through the designer, assigns it to its event of
// Report and puts its lines into the unit (one undoable edit). A handler
// the designer cannot make, or whose body is not found, is said and
// skipped. Returns the names of the handlers that got their lines.
std::vector<std::string> PutHandlers(TFormDesigner& Designer, TVarlen& Report,
                                     const std::vector<THandlerCode>& Handlers);

// The unit of the designer's current file (its name with ".cpp").
std::string UnitFileOf(const TFormDesigner& Designer);

// Verb 5: the line handlers of the format file's fields.
void EditWizardForm(TVarlenEditor& Editor);
// Verb 4: the report expert, then its format file, page sizes and handlers.
void EditWizardBde(TVarlenEditor& Editor, QWidget* Parent = nullptr);

}  // namespace varlen
