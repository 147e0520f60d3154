// File-name helpers with the report's rules: an extension is taken from the
// file's own name, never from a dot in a directory.
#pragma once

#include <string>

namespace varlen::detail {

// The part after the last "/".
std::string ExtractFileName(const std::string& Path);
// ".ext" from the last dot of the file's name; empty when it has none.
std::string ExtractFileExt(const std::string& Path);
// Path with its extension (if any) replaced by Ext (which carries its dot).
std::string ChangeFileExt(const std::string& Path, const std::string& Ext);
bool FileExists(const std::string& Path);
std::string UpperCase(std::string s);

// The kind of a template (and of its output), from the file's own name:
// ".RTF" anywhere in it makes RTF, else ".TXT" text, else HTML.
struct TemplateKind {
  bool rtf = false;
  bool txt = false;
};
TemplateKind TemplateKindOf(const std::string& Path);
std::string LowerCase(std::string s);

}  // namespace varlen::detail
