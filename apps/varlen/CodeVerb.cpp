// varlen code: a form unit whose handlers fill a template's fields.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Verb.h"
#include "varlen/design/CodeTemplate.h"
#include "varlen/design/CppText.h"
#include "varlen/design/ReportExpert.h"
#include "varlen/platform/Exception.h"

namespace varlen::cli {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, the same as an empty file. Binary mode keeps
// the line ends as they are.
std::string ReadIfThere(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int WriteCode(const std::string& file, const std::string& format, const std::string& component,
              const std::string& outDir) {
  // Both name checks come before any file is touched, so a refused name leaves the folder as it
  // was.
  if (!IsPlainCppIdentifier(component))
    throw CLI::ValidationError("--component", "\"" + component + "\" is no C++ identifier (or is a keyword)");
  TUnitOutline outline;
  if (component == outline.ClassName)
    throw CLI::ValidationError("--component", "\"" + component + "\" is the name of the unit's class");
  TTemplateFields fields;
  // A template that does not load ends the run before the output folder is made.
  if (!LoadTemplateFields(AbsolutePath(file), format, fields)) return kExitFailed;
  outline.Component = component;
  outline.Handlers = TemplateHandlers(component, fields);
  const std::string dir = AbsolutePath(outDir);
  fs::create_directories(dir);
  const std::string header = dir + "/" + outline.BaseName + ".h", source = dir + "/" + outline.BaseName + ".cpp";
  // Both old texts are read before either file is written, since WriteUnit works out the new
  // header and source together from them.
  const TUnitFiles unit = WriteUnit(outline, {ReadIfThere(header), ReadIfThere(source)});
  WriteFileWithBackup(header, unit.Header);
  WriteFileWithBackup(source, unit.Source);
  // The paths are printed only once both files are written, one per line, header first.
  std::printf("%s\n%s\n", header.c_str(), source.c_str());
  return kExitOk;
}

RegisterVerb codeVerb(70, [](CLI::App& app, int* exitCode) {
  auto* cmd = app.add_subcommand("code", "Write a form unit (Form1.h, Form1.cpp) whose handlers fill the fields of "
                                         "a template, ready to complete; a new run replaces the generated lines");
  // The option values live on the heap because this function returns before the command line is
  // parsed. The callback captures the pointers by value and so keeps the strings alive until it
  // runs; plain locals captured by reference would dangle.
  auto file = std::make_shared<std::string>();
  auto format = std::make_shared<std::string>("*");
  auto component = std::make_shared<std::string>("Report1");
  auto out = std::make_shared<std::string>();
  cmd->add_option("TEMPLATE", *file, "The template (HTML, RTF or TXT format file)")->required();
  cmd->add_option("--format", *format, "Name of the format inside the file; \"*\" takes the first")
      ->capture_default_str();
  cmd->add_option("--component", *component, "Name of the report in the unit (a C++ identifier)")
      ->capture_default_str();
  cmd->add_option("--out", *out, "Folder of the unit (made when missing)")->required();
  cmd->callback([=] { *exitCode = WriteCode(*file, *format, *component, *out); });
});

}  // namespace
}  // namespace varlen::cli
