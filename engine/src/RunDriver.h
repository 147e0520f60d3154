// The run: records through the events, levels in order, group changes,
// automatic sums, page counting and breaks, output files, the second parse.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "varlen/engine/LineList.h"
#include "varlen/engine/Types.h"

namespace varlen {
class TVarlen;
class TStream;
class TFileStream;
namespace detail {

struct ReportState;
class SecondParse;
class AtomicOutputFile;
class OutputLock;

// Where an output level's lines go: a file (or the run's stream for the main
// output) and the lines of the current page not yet written. The file is
// written under a temporary name until the run succeeds.
struct Target {
  std::string fileName;
  std::unique_ptr<AtomicOutputFile> file;
  // The page's lines while they stand one below the other: one text, and
  // where each line ends.
  std::string page;
  std::vector<size_t> pageEnds;
  // The page's lines one by one, for lines cut, trimmed or put beside
  // others: the first `used` are live, the rest keep their space for the
  // next page. While page holds lines, none are here.
  std::vector<std::string> buffer;
  size_t used = 0;
  bool active = false;
  // Flushed pages not yet written: they leave in writes of kWriteSize or
  // more, and before anything outside the run could look at the output.
  std::string pending;

  size_t Rows() const { return used + pageEnds.size(); }
  // The page's lines into buffer, one by one.
  void SplitPage() {
    size_t from = 0;
    for (const size_t end : pageEnds) {
      if (used == buffer.size()) buffer.emplace_back();
      buffer[used++].assign(page, from, end - from);
      from = end;
    }
    page.clear();
    pageEnds.clear();
  }
  // The page's lines appended to Out; the page is empty then.
  void TakePage(std::string& Out) {
    Out += page;
    page.clear();
    pageEnds.clear();
    for (size_t i = 0; i < used; ++i) Out += buffer[i];
    used = 0;
  }
};

class RunDriver {
 public:
  RunDriver(TVarlen& report, TStream* stream, bool load);
  ~RunDriver();
  RunDriver(const RunDriver&) = delete;
  RunDriver& operator=(const RunDriver&) = delete;

  bool Run();

 private:
  bool Setup();
  bool RecordLoop();
  bool ReportEnd();
  void EndProcedure();
  bool LoadTemplates();
  bool CreateTargets();
  // Last: no later target reads the lines, so their texts may be taken.
  void Write(EilPlist& lines, int level, bool last = true);
  // A page break of the level before lines are written (false: stopped).
  bool PageBreak(int level);
  // Lines onto the level's page, with no break before them.
  void Put(EilPlist& lines, int level, bool last);
  void WriteAll(EilPlist& lines);
  bool Flush(int level);
  bool FlushAll();
  // Writes the pending pages of every target (false: the user abandoned).
  bool WritePending();
  bool WritePending(int level);
  bool CloseFiles();
  bool CommitFiles();
  void DiscardFiles();
  void KeepStoppedReport();
  // The markers of a report that gets no second parse without the token.
  bool RestoreMarkers();
  // The main file's temporary through Parse into the file's name.
  bool ParseMainFile(SecondParse& parse);
  void ReplaceByMessages();
  void AutoSums();
  void TellStoppedSums();
  bool ProgressStop();
  std::string Describe(const std::exception* e) const;

  TVarlen& r_;
  ReportState& d_;
  TStream* stream_;
  bool load_;
  std::array<Target, 16> targets_;
  uint32_t activeLevels_ = 0;  // bit L: targets_[L].active
  std::unique_ptr<OutputLock> lock_;
  // What the main file has received: bytes, whether any of them could be
  // part of a second-parse marker, and its last bytes.
  int64_t mainWritten_ = 0;
  bool mainMarked_ = false;
  std::string mainTail_;
  std::string marker_;
  char markerKey_ = 0;
  int savedPgSize_ = 0, savedFirstPgSize_ = 0;
  bool sizesSaved_ = false;
  bool orientationSaved_ = false;
  bool landscape_ = false;
  std::string scratch_;
};

// The second parse over a finished report: markers of "&" fields get the
// fields' values in place of their runs. HTML and TXT lose the markers; RTF
// keeps them as an ignorable control word. Works in blocks; a marker cut
// by a block end is still filled.
class SecondParse {
 public:
  // Restore: no field is filled; the markers only lose the run's token.
  SecondParse(TVarlen& report, bool rtf, bool restore = false) : r_(report), rtf_(rtf), restore_(restore) {}
  // Writes the parsed Source as the whole new Target; throws
  // EFileStreamError naming Target when it cannot.
  void File(const std::string& source, const std::string& target);
  // Rewrites a stream from position start; false when it cannot be read
  // and positioned (then nothing changes).
  bool Stream(TStream& stream, int64_t start);
  // Parses Text, the end of an output from offset Start on in which no
  // marker starts before Start, into Out.
  void Whole(std::string&& Text, int64_t Start, std::string& Out);
  // The marker of a second-parse field, and its byte that the text of a
  // report seldom holds.
  std::string Marker() const;
  char KeyByte() const;

 private:
  // Processes carry, the input from carryStart on, appending to out; keeps
  // an unfinished marker in carry.
  void Process(std::string& carry, int64_t& carryStart, std::string& out, bool atEnd);
  TVarlen& r_;
  bool rtf_;
  bool restore_;
};

}  // namespace detail
}  // namespace varlen
