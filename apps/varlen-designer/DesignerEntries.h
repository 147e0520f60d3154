// The tools the designer's component editor opens: the report editor, the
// report expert and the code templates.
#pragma once

namespace varlen {

// Sets the entries of the report's component editor (the verbs "Varlen
// Editor", "Varlen Expert ..." and "Code template from Format File").
void InstallDesignerEntries();

}  // namespace varlen
