// File names, safe writes and scratch files of the report editor.
#include "varlen/editor/FormatFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "varlen/engine/OutputFiles.h"

namespace varlen::editor {
namespace {

// Index of the "." that starts the suffix of the file's own name, or npos.
size_t SuffixDot(const std::string& Path) {
  const size_t slash = Path.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = Path.find_last_of('.');
  // A dot in a directory name is no suffix: in "/a.b/list" the dot is at 2 and the name starts at
  // 5.
  if (dot == std::string::npos || dot < nameStart) return std::string::npos;
  return dot;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Reads errno, so it must be called right after the failed call, before another one can change it.
std::string ErrnoText(const std::string& What, const std::string& Path) {
  return What + " " + Path + ": " + std::strerror(errno);
}

bool WriteAll(int Fd, std::string_view Bytes) {
  size_t done = 0;
  while (done < Bytes.size()) {
    // write may take fewer bytes than asked for or be interrupted by a signal; the loop continues
    // from what is done.
    const ssize_t n = ::write(Fd, Bytes.data() + done, Bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Keeps Target as Backup: a hard link where the file system has them, else
// a copy.
bool KeepBackup(const std::string& Target, const std::string& Backup) {
  // link refuses an existing name, so the previous backup goes first. One that does not exist is
  // no failure.
  if (::unlink(Backup.c_str()) != 0 && errno != ENOENT) return false;
  // The link keeps the old contents because the later rename gives Target a new file instead of
  // writing into the old one.
  if (::link(Target.c_str(), Backup.c_str()) == 0) return true;
  std::error_code ec;
  return std::filesystem::copy_file(Target, Backup, std::filesystem::copy_options::overwrite_existing, ec) && !ec;
}

}  // namespace

std::string FileSuffix(const std::string& Path) {
  const size_t dot = SuffixDot(Path);
  return dot == std::string::npos ? std::string() : Path.substr(dot + 1);
}

TEditorMode ModeOfPath(const std::string& Path) {
  const std::string s = Upper(FileSuffix(Path));
  if (s == "RTF") return TEditorMode::Rtf;
  if (s == "TXT") return TEditorMode::Txt;
  // Other suffixes, and names without one, count as HTML.
  return TEditorMode::Html;
}

// RtfMode tells the mode of Path itself: "list.rtf" with true gives "list.htm", and "list" with
// false gives "list.rtf".
std::string CounterpartPath(const std::string& Path, bool RtfMode) {
  const size_t dot = SuffixDot(Path);
  const std::string stem = dot == std::string::npos ? Path + "." : Path.substr(0, dot + 1);
  return stem + (RtfMode ? "htm" : "rtf");
}

std::string BackupPath(const std::string& Path, std::string_view Ext) {
  const size_t dot = SuffixDot(Path);
  const std::string stem = dot == std::string::npos ? Path + "." : Path.substr(0, dot + 1);
  return stem + std::string(Ext);
}

TWriteResult WriteFileSafely(const std::string& Path, std::string_view Bytes, std::string_view BackupExt) {
  TWriteResult r;
  if (Path.empty()) {
    r.Error = "No file name";
    return r;
  }
  // Through a symbolic link to the file it names, so that the link stays.
  std::string target = Path;
  char resolved[PATH_MAX];
  struct stat linkInfo {};
  if (::lstat(Path.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode) && ::realpath(Path.c_str(), resolved))
    target = resolved;
  struct stat info {};
  const bool exists = ::stat(target.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) {
    r.Error = "Not a regular file: " + target;
    return r;
  }
  // Replacing needs only the folder: a file the user could not open for
  // writing (read-only, another's) is not replaced behind its back.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    r.Error = ErrnoText("Cannot write", target);
    return r;
  }
  const size_t slash = target.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temp = dir + "/." + name + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    r.Error = ErrnoText("Cannot create a file in", dir);
    return r;
  }
  RegisterTemporaryFile(temp);  // a signal removes it too
  bool ok = WriteAll(fd, Bytes);
  if (!ok) r.Error = ErrnoText("Cannot write", temp);
  // The new file is the old one's: same owner and group (or no save), then
  // the same mode (a change of owner may clear the set-id bits).
  struct stat made {};
  if (ok && exists && ::fstat(fd, &made) == 0 && (made.st_uid != info.st_uid || made.st_gid != info.st_gid) &&
      ::fchown(fd, made.st_uid != info.st_uid ? info.st_uid : static_cast<uid_t>(-1),
               made.st_gid != info.st_gid ? info.st_gid : static_cast<gid_t>(-1)) != 0) {
    ok = false;
    r.Error = ErrnoText("Cannot keep the owner and group of", target);
  }
  if (ok && ::fchmod(fd, exists ? (info.st_mode & 07777) : 0644) != 0) {
    ok = false;
    r.Error = ErrnoText("Cannot set the mode of", temp);
  }
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    r.Error = ErrnoText("Cannot write", temp);
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    r.Error = ErrnoText("Cannot close", temp);
  }
  if (ok && exists && !BackupExt.empty()) r.BackupFailed = !KeepBackup(target, BackupPath(target, BackupExt));
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    r.Error = ErrnoText("Cannot replace", target);
  }
  if (!ok) ::unlink(temp.c_str());
  UnregisterTemporaryFile(temp);
  r.Ok = ok;
  return r;
}

bool ReadWholeFile(const std::string& Path, std::string& Bytes) {
  // Binary mode keeps line ends and code page bytes as they are. An empty file is read with
  // success and leaves Bytes empty.
  std::ifstream in(Path, std::ios::binary);
  if (!in) return false;
  Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

TScratchFile::TScratchFile(std::string_view Suffix) {
  std::error_code ec;
  std::string dir = std::filesystem::temp_directory_path(ec).string();
  if (ec || dir.empty()) dir = "/tmp";
  std::string name = dir + "/varlen-edit-XXXXXX" + std::string(Suffix);
  const int fd = ::mkstemps(name.data(), static_cast<int>(Suffix.size()));
  if (fd < 0) return;
  ::close(fd);
  path_ = name;
  RegisterTemporaryFile(path_);
}

TScratchFile::~TScratchFile() {
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  UnregisterTemporaryFile(path_);
}

}  // namespace varlen::editor
