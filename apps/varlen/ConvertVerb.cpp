// varlen convert: an RTF format file into an HTML format file, as the
// report editor's RTF-to-HTML conversion writes it (no window needed).
#if __has_include(<varlen/editor/RtfSection.h>)

#include <cstdio>

#include "Verb.h"
#include "varlen/editor/FormatFiles.h"
#include "varlen/editor/RtfSection.h"
#include "varlen/engine/OutputFiles.h"
#include "varlen/platform/Exception.h"

namespace varlen::cli {
namespace {

struct ConvertArgs {
  std::string input;
  std::string output;
  std::string format = "*";
};

int Convert(const ConvertArgs& a) {
  std::string html;
  if (!editor::ConvertRtfFileToHtml(AbsolutePath(a.input), a.format, html)) return kExitFailed;
  try {
    // As every output: a link at the name is replaced, never written through.
    TOutputFile::WriteWhole(AbsolutePath(a.output), html);
  } catch (const Exception& e) {
    std::fprintf(stderr, "varlen convert: %s\n", e.Message().c_str());
    return kExitFailed;
  }
  return kExitOk;
}

RegisterVerb convertVerb(56, [](CLI::App& app, int* exitCode) {
  auto* cmd = app.add_subcommand("convert", "Convert an RTF template into an HTML template with the same fields");
  auto a = std::make_shared<ConvertArgs>();
  cmd->add_option("IN", a->input, "The RTF template")->required()->check(CLI::ExistingFile);
  cmd->add_option("OUT", a->output, "The HTML template to write")->required();
  cmd->add_option("--format", a->format, "The format section to convert (default: the first)");
  cmd->callback([=] { *exitCode = Convert(*a); });
});

}  // namespace
}  // namespace varlen::cli

#endif  // the editor is built
