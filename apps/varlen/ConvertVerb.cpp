// varlen convert: an RTF format file into an HTML format file, as the
// report editor's RTF-to-HTML conversion writes it (no window needed).
#if __has_include(<varlen/editor/RtfSection.h>)

#include <sys/stat.h>

#include <cstdio>

#include "Verb.h"
#include "varlen/editor/EditorText.h"
#include "varlen/editor/FormatFiles.h"
#include "varlen/editor/RtfSection.h"
#include "varlen/engine/OutputFiles.h"
#include "varlen/platform/Exception.h"
#include "varlen/platform/rtf/RtfReader.h"

namespace varlen::cli {
namespace {

struct ConvertArgs {
  std::string input;
  std::string output;
  std::string format = "*";
};

int Convert(const ConvertArgs& a) {
  // Another kind of template would convert into empty levels.
  std::string bytes;
  if (editor::ModeOfPath(a.input) != editor::TEditorMode::Rtf || !editor::ReadWholeFile(AbsolutePath(a.input), bytes) ||
      !LooksLikeRtf(bytes)) {
    std::fprintf(stderr, "varlen convert: %s is no RTF template (an .rtf file of rich text)\n", a.input.c_str());
    return kExitFailed;
  }
  std::string html;
  if (!editor::ConvertRtfFileToHtml(AbsolutePath(a.input), a.format, html)) return kExitFailed;
  const std::string out = AbsolutePath(a.output);
  try {
    // Onto an existing template only the converted section changes, and the
    // old file is kept as its backup. A link at the name is replaced, never
    // written through (nor merged with what it points at).
    std::string previous;
    struct stat st {};
    if (::lstat(out.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
      if (!editor::ReadWholeFile(out, previous)) throw Exception("cannot read " + out);
    }
    TOutputFile::WriteWhole(out, editor::SectionMergedInto(previous, html));
    // The backup only once the new file is in place: a refused or failed
    // write leaves the folder as it was.
    if (!previous.empty()) {
      try {
        TOutputFile::WriteWhole(editor::BackupPath(out, "~HT"), previous);
      } catch (const Exception& e) {
        std::fprintf(stderr, "varlen convert: warning: the old file was not kept as its backup: %s\n",
                     e.Message().c_str());
      }
    }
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
