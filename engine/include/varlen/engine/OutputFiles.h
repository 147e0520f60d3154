// How a run's output files meet the process: a run writes each file under a
// temporary name in the target's folder and renames it over the target
// only when it succeeds, so a failed or interrupted run leaves the previous
// report as it was. A program that ends on a signal removes the temporary
// files first (RemoveTemporaryOutputs from its handler); what a killed
// process leaves is removed by the next run to the same output.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace varlen {

class TStream;
namespace detail {
class OutputLock;
class AtomicOutputFile;
}  // namespace detail

// The one way an output file is written (a run's own files, a run into an
// exact name, each report of a burst, PDF files, converted templates,
// text printed into a file):
// - under the output's lock, ".NAME.varlen-lock" beside it: a second
//   writer of the name is refused with a message naming the process that
//   writes it; a link or another name planted at the lock is refused, never
//   written through;
// - into a temporary file beside the target, created exclusively and never
//   through a link; every write is checked;
// - Commit writes the file to disk (fsync, unless Sync is off) and renames
//   it over the target, which a link at the name does not redirect.
// Anything else (an exception, a return without Commit, a terminating
// signal) leaves the previous file byte for byte and nothing beside it;
// what a killed writer left is removed by the next writer of the name. A
// device, a pipe or a socket at the name is written in place.
class TOutputFile {
 public:
  struct Settings {
    bool Sync = true;         // fsync before the rename
    bool RemoveStale = true;  // look for what killed writers left of this name
    // Commit and Discard keep the lock file under a private name for the
    // next file of the same writer (the constructor with Previous); it
    // goes with this object.
    bool HandOnLock = false;
    // The lock file itself is written and renamed over the target (when it
    // can be made anew; else as above): one new name a file instead of
    // two. A writer it refuses learns the process from the system's table
    // of locks.
    bool LockIsTheFile = false;
  };
  // Throws Exception: the name is a folder, another run holds the lock, the
  // lock or the temporary file cannot be made (EFCreateError, naming Target).
  explicit TOutputFile(const std::string& Target) : TOutputFile(Target, Settings{}) {}
  TOutputFile(const std::string& Target, Settings Settings);
  // The next file of a writer of many in turn (a burst's job): the lock
  // file Previous kept is renamed to Target's lock, where no lock file is,
  // instead of one removed and one made a file, which on ext4 costs more
  // than a small file (every new file passes over the recently removed
  // ones). Previous holds no lock afterwards.
  TOutputFile(const std::string& Target, Settings Settings, TOutputFile& Previous);
  ~TOutputFile();  // discards what was not committed
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  // The temporary file (or the device); its messages name the target.
  TStream& Stream();
  // The descriptor of the temporary file, for a writer that can only open a
  // name ("/proc/self/fd/N" names this very file whatever is done to its
  // name meanwhile).
  int Handle() const;
  const std::string& Target() const { return target_; }
  // Its name ("" for a device): for such a writer where /proc is missing.
  std::string TemporaryName() const;
  // True when the name is a device or a pipe written in place.
  bool Direct() const;
  // Closes the file and renames it over the target; throws
  // EFileStreamError "Target: reason" and then leaves the target as it was.
  // Later calls do nothing.
  void Commit();
  // Removes the temporary file and releases the lock; nothing reaches the
  // target.
  void Discard() noexcept;
  // The same for a writer with HandOnLock that knows the name of its next
  // file: the lock file goes straight to NextTarget's lock, one rename
  // instead of two, and this name is free as with the others. A writer of
  // NextTarget is refused from then on.
  void Commit(const std::string& NextTarget);
  void Discard(const std::string& NextTarget) noexcept;
  // The same as Commit and Discard, but the name stays locked (a writer of
  // it is still refused) until Release hands the lock file on: for a writer
  // with HandOnLock that learns the name of its next file later.
  void CommitHolding();
  void DiscardHolding() noexcept;
  void Release(const std::string& NextTarget) noexcept;

  // Bytes as the whole new content of Target.
  static void WriteWhole(const std::string& Target, std::string_view Bytes);
  // What killed writers left of any output in Folder, in one pass over it
  // (for a writer of many files there, which then leaves RemoveStale off).
  static void RemoveStaleIn(const std::string& Folder) noexcept;

 private:
  TOutputFile(const std::string& Target, Settings Settings, TOutputFile* Previous);
  void Release() noexcept;

  std::string target_;
  std::string next_;  // where Release hands the lock on to
  bool handOn_ = false;
  std::unique_ptr<detail::OutputLock> lock_;
  std::unique_ptr<detail::AtomicOutputFile> file_;
};

// Unlinks every temporary output file and output lock of this process, and
// removes its temporary folders. Async-signal-safe: for signal handlers and
// for the quick ways out (_exit on a closed pipe). It waits for the threads
// that are making such a file, and a thread that would make one afterwards
// waits for the process to end.
void RemoveTemporaryOutputs() noexcept;

// Adds a temporary file of the program's own to the files that
// RemoveTemporaryOutputs removes; false when the table is full.
bool RegisterTemporaryFile(const std::string& Path) noexcept;
void UnregisterTemporaryFile(const std::string& Path) noexcept;
// The same for a private temporary folder: RemoveTemporaryOutputs removes
// the files in it, then the folder (folders inside it are not looked into).
bool RegisterTemporaryFolder(const std::string& Path) noexcept;
void UnregisterTemporaryFolder(const std::string& Path) noexcept;

// Writes Bytes as the whole new content of Target the same way: the old
// file stays until the new one is complete. Throws EFileStreamError naming
// Target (EFCreateError when it cannot be made).
void WriteOutputWhole(const std::string& Target, std::string_view Bytes);

// When set, a message that a run writes as an HTML page into the report
// (prMsgToHtml) is also written to standard error, so that a command line
// sees why the run failed. Off by default.
void SetMessagePageEcho(bool Echo) noexcept;
bool GetMessagePageEcho() noexcept;

}  // namespace varlen
