// Format files as the report editor reads and writes them: the editor mode
// a file's name gives, its counterpart and backup names, safe writes, and
// scratch files in the system's temporary folder.
//
// Names are taken from the last suffix of the file's own name: a "." in a
// folder never counts, so /srv/my.reports/a.htm backs up to
// /srv/my.reports/a.~HT and pairs with /srv/my.reports/a.rtf.
#pragma once

#include <string>
#include <string_view>

namespace varlen::editor {

enum class TEditorMode : unsigned char { Html, Txt, Rtf };

// The suffix of the file's own name after its last "." (without it); empty
// when the name has none.
std::string FileSuffix(const std::string& Path);
// RTF for ".rtf", TXT for ".txt" (any case), HTML for anything else.
TEditorMode ModeOfPath(const std::string& Path);
// The other kind of the same file: .htm in RTF mode, else .rtf; a name
// without a suffix gets one.
std::string CounterpartPath(const std::string& Path, bool RtfMode);
// The backup of Path with the suffix Ext ("~HT", "~TX", "~RT").
std::string BackupPath(const std::string& Path, std::string_view Ext);

struct TWriteResult {
  bool Ok = false;
  std::string Error;          // why the write failed (empty when Ok)
  bool BackupFailed = false;  // the old file could not be kept as its backup
};

// Writes Bytes to Path through a temporary file beside it that replaces
// Path only when completely written and closed (every write, the flush and
// the close are checked). A symbolic link is followed, so the link stays.
// The mode bits of an existing file are kept. With BackupExt not empty an
// existing file is first kept under BackupPath (an older backup goes); a
// failing backup is reported in BackupFailed and the write goes on. On a
// failure Path is untouched and no temporary file remains.
TWriteResult WriteFileSafely(const std::string& Path, std::string_view Bytes, std::string_view BackupExt = {});

// Reads a whole file; false when it cannot be read.
bool ReadWholeFile(const std::string& Path, std::string& Bytes);

// A fresh file of a unique name in the system's temporary folder, ending
// in Suffix (".htm"); removed when the object goes.
class TScratchFile {
 public:
  explicit TScratchFile(std::string_view Suffix);
  ~TScratchFile();
  TScratchFile(const TScratchFile&) = delete;
  TScratchFile& operator=(const TScratchFile&) = delete;
  // Empty when no file could be made.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace varlen::editor
