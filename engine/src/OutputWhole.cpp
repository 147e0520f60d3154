// Whole-file output for the program's own files (a burst's manifest).
#include "OutputFile.h"
#include "varlen/engine/OutputFiles.h"

namespace varlen {

void WriteOutputWhole(const std::string& Target, std::string_view Bytes) { detail::WriteFileWhole(Target, Bytes); }

}  // namespace varlen
