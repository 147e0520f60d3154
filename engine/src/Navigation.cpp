// Moving the viewer between the output files of a multi-level report: the
// main file PRX.htm, then PRX.h04 ... PRX.h13 for the sum levels.
#include <sys/stat.h>

#include <cmath>

#include "ReportState.h"
#include "varlen/engine/Varlen.h"

namespace varlen {
namespace {

// Finds a neighbouring report file by rebuilding names from all but the last two characters of a
// starting file and matching modification times, then loads it into the viewer and searches it if
// a non-blank text is given. LoadNext and LoadPrior start from the file on view, LoadLast from the
// main file; without a viewer nothing is loaded.
enum class Direction { Next, Prior, Last };

bool ModificationTime(const std::string& path, double& days) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // In days, so the 2e-5 limit in Neighbour comes to 2e-5 * 86400 = 1.728 seconds.
  days = (static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9) / 86400.0;
  return true;
}

// The neighbour of file F among the files of the same run (written within
// about 1.7 seconds of it); empty when there is none.
std::string Neighbour(const std::string& f, const std::string& mainFile, Direction dir) {
  double t = 0;
  if (f.size() < 5 || !ModificationTime(f, t)) return {};
  const std::string tail = f.substr(f.size() - 2);
  int n = 0;
  const bool numeric = tail[0] >= '0' && tail[0] <= '9' && tail[1] >= '0' && tail[1] <= '9';
  if (numeric) {
    n = (tail[0] - '0') * 10 + (tail[1] - '0');
    n += dir == Direction::Prior ? -1 : 1;
  } else {
    // A tail that is not two digits counts as the main file: nothing comes before it, and the
    // search forward starts at 04, so PRX.htm tries PRX.h04 first.
    if (dir == Direction::Prior) return {};
    n = 4;
  }
  const std::string base = f.substr(0, f.size() - 2);
  const int step = dir == Direction::Prior ? -1 : 1;
  std::string found;
  for (; n >= 3 && n <= 14; n += step) {
    std::string candidate = base;
    if (n == 3)
      candidate += mainFile.size() >= 2 ? mainFile.substr(mainFile.size() - 2) : "TM";
    else if (n < 10)
      candidate += "0" + std::to_string(n);
    else
      candidate += std::to_string(n);
    double ct = 0;
    // A missing or mistimed candidate is skipped without ending the search: with 05 absent, Next
    // from 04 can still reach 06. Last runs on through 14 and keeps the highest match.
    if (!ModificationTime(candidate, ct) || std::fabs(ct - t) >= 2e-5) continue;
    found = candidate;
    if (dir != Direction::Last) break;
  }
  return found;
}

}  // namespace

void TVarlen::LoadFirst(const std::string& FindText, bool Option) {
  if (!viewerExt_) return;
  LoadFromFile(prnFile_);
  if (FindText.find_first_not_of(' ') != std::string::npos) Find(FindText, Option);
}

static bool LoadNeighbour(TVarlen& r, const std::string& file, const std::string& findText, bool option) {
  // True tells that a file was loaded, not that the text was found in it.
  if (file.empty()) return false;
  r.LoadFromFile(file);
  if (findText.find_first_not_of(' ') != std::string::npos) r.Find(findText, option);
  return true;
}

bool TVarlen::LoadLast(const std::string& FindText, bool Option) {
  if (!viewerExt_) return false;
  return LoadNeighbour(*this, Neighbour(prnFile_, prnFile_, Direction::Last), FindText, Option);
}

bool TVarlen::LoadNext(const std::string& FindText, bool Option) {
  if (!viewerExt_) return false;
  return LoadNeighbour(*this, Neighbour(viewerExt_->CurrentFile(), prnFile_, Direction::Next), FindText, Option);
}

bool TVarlen::LoadPrior(const std::string& FindText, bool Option) {
  if (!viewerExt_) return false;
  return LoadNeighbour(*this, Neighbour(viewerExt_->CurrentFile(), prnFile_, Direction::Prior), FindText, Option);
}

}  // namespace varlen
