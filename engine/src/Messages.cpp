// rptMessageDlg: every message of the engine, as a dialog or, for HTML
// reports with prMsgToHtml during a run, as a small HTML page in the output
// (so an unattended run never blocks on a dialog).
#include <cstdio>
#include <memory>

#include "FileNames.h"
#include "OutputFile.h"
#include "ReportState.h"
#include "varlen/engine/OutputFiles.h"
#include "varlen/engine/Varlen.h"
#include "varlen/platform/HtmlEntities.h"
#include "varlen/platform/Stream.h"

namespace varlen {
namespace {

const char* const kKindSigns[] = {
    "<center><h1><font color=\"yellow\">?</font></h1></center>",
    "<center><h1><font color=\"red\">Stop</font></h1></center>",
    "<center><h1><font color=\"blue\">i</font></h1></center>",
    "<center><h1><font color=\"green\">?</font></h1></center>",
    "<br><br>",
};

std::string MessagePage(const std::string& Msg, TMsgDlgType DlgType) {
  std::string page = kKindSigns[DlgType <= mtCustom ? DlgType : mtCustom];
  page += "\r\n<br><center><table border><tr><td bgcolor=\"SILVER\"><h5>";
  page += EscapeHtml(Msg);  // a file name in a message must not become markup
  page += "</h5></td></tr></table></center><br>\r\n";
  return page;
}

}  // namespace

uint16_t TVarlen::rptMessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons) {
  // Outside a run the file named by PrnFile is the finished report the user
  // may be looking at: only a run may write its message page there.
  const std::string formatExt = detail::ExtractFileExt(formatFile_[0]);
  if (!options_.Contains(prMsgToHtml) || !d_->running ||
      detail::UpperCase(formatExt).find(".HTM") == std::string::npos)
    return static_cast<uint16_t>(MessageDlg(Msg, DlgType, Buttons, 0));

  prnFile_ = detail::ChangeFileExt(prnFile_, formatExt);
  if (GetMessagePageEcho()) {
    static const char* const kinds[] = {"Warning: ", "Error: ", "Information: ", "Confirmation: ", ""};
    std::fprintf(stderr, "%s%s\n", kinds[DlgType <= mtCustom ? DlgType : mtCustom], Msg.c_str());
    std::fflush(stderr);
  }
  const std::string page = MessagePage(Msg, DlgType);
  try {
    if (TStream* s = d_->runStream) {
      // What the application wrote before the run stays intact.
      s->Seek(d_->runStreamStart, soBeginning);
      s->WriteString(page);
    } else if (TStream* out = d_->mainOutput) {
      // Into the report, which keeps it if the run still succeeds; a failing
      // run puts its pages in the report's place.
      d_->messagePages += page;
      out->Seek(0, soEnd);
      if (std::string* pending = d_->mainPending; pending && !pending->empty()) {
        out->WriteString(*pending);
        pending->clear();
      }
      out->WriteString(page);
    } else {
      // The page replaces the report, whole: never a report cut short with
      // the page after it, never half a page.
      detail::WriteFileWhole(prnFile_, page);
    }
  } catch (const Exception&) {
    // The page is lost; there is nobody left to tell.
  }
  return 0;
}

}  // namespace varlen

namespace varlen {

void TVarlen::SetProgressCaption(const std::string& Value) {
  ProgressWindow* w = d_->progress.get();
  if (!w || !w->GetVisible()) {
    d_->progressCaption.clear();
    return;
  }
  if (w->GetCaption() == Value) return;
  w->SetCaption(Value);
  d_->progressCaption = Value;
}

const std::string& TVarlen::GetProgressCaption() const { return d_->progressCaption; }

bool TVarlen::GetProgressVisible() const { return d_->progress && d_->progress->GetVisible(); }

void TVarlen::SetProgressVisible(bool Value) {
  if (d_->progress) d_->progress->SetVisible(Value);
}

}  // namespace varlen
