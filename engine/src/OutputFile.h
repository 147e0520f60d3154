// Output files that appear whole or not at all: written under a temporary
// name in the target's folder (created exclusively, never through a link)
// and renamed over the target on success; and the lock that keeps two runs
// off one output.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "varlen/platform/Exception.h"
#include "varlen/platform/Stream.h"

struct stat;

namespace varlen::detail {

// Another run holds the output; the message names the file and the process.
class EOutputBusy : public Exception {
 public:
  using Exception::Exception;
};

// The advisory lock of an output name for the length of a run. The lock
// file ".NAME.varlen-lock" beside the target holds the owner's process id
// and is removed on release.
class OutputLock {
 public:
  // Throws EOutputBusy when another process holds it, EFCreateError (with
  // the target's name) when the lock file cannot be made.
  explicit OutputLock(const std::string& Target) : OutputLock(Target, nullptr, false) {}
  // The same with what lstat told of Target just before (Exists false: it
  // is not there), for a caller that looked already.
  OutputLock(const std::string& Target, const struct stat* Known, bool Exists);
  ~OutputLock();
  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;

  // The lock file, still held, renamed to a private name beside it, so
  // that its output is free; false (nothing changed) when it cannot be.
  bool Park();
  // The parked (or any held) lock file renamed to Target's lock name, so
  // that it is Target's lock; false (nothing changed) when a lock file is
  // there already or the rename cannot be made. Many files written in turn
  // so use one lock file instead of making and removing one a file, which
  // on ext4 costs more than the file (every new file passes over the
  // recently removed ones).
  bool TakeFor(const std::string& Target, const struct stat* Known = nullptr, bool Exists = false);
  // The held lock file renamed to Target's lock name at once, for a writer
  // that knows its next file: one rename instead of Park and TakeFor.
  // Target is not looked at (TakeFor does that when its file is begun);
  // false (nothing changed) as for TakeFor.
  bool HandTo(const std::string& Target);

 private:
  bool MoveTo(const std::string& Path);

  std::string path_;
  int fd_ = -1;
};

class OutputWriter;

class AtomicOutputFile {
 public:
  // Creates the temporary file; throws EFCreateError naming Target with the
  // system's reason. A target that is a device or a pipe is written
  // directly, as there is nothing to replace. Sync false leaves out the
  // fsync before the rename (the caller makes the files durable itself).
  explicit AtomicOutputFile(std::string Target, bool Sync = true) : AtomicOutputFile(std::move(Target), Sync, nullptr, false) {}
  // Known and Exists as for OutputLock.
  AtomicOutputFile(std::string Target, bool Sync, const struct stat* Known, bool Exists);
  ~AtomicOutputFile();  // discards what was not committed
  AtomicOutputFile(const AtomicOutputFile&) = delete;
  AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

  // Whoever writes, reads or seeks through this stream first waits until
  // the blocks handed over are written, so bytes stay in order.
  TFileStream& Stream() { return *stream_; }
  const std::string& Target() const { return target_; }
  const std::string& TemporaryName() const { return temp_; }
  int Handle() const { return stream_ ? stream_->Handle() : -1; }
  bool Direct() const { return direct_; }
  // Writes the file to disk and closes it; throws EFileStreamError naming
  // the target. Later calls do nothing.
  void Close();
  // Close, then the rename over the target; throws EFileStreamError.
  void Commit();
  // Removes the temporary file; nothing reaches the target.
  void Discard() noexcept;

  // The file written in the place of Target's lock file: ".NAME.varlen-lock"
  // made anew, locked, marked as a file being written (the sticky bit, so
  // that a writer it refuses asks the system who holds it) and renamed over
  // Target, which frees the name; one new name a file instead of two.
  // nullptr when a lock file is there already or it cannot be made so
  // (then lock as usual); throws EOutputBusy when another writer took it
  // first. Known and Exists as for OutputLock.
  static std::unique_ptr<AtomicOutputFile> InPlaceOfLock(const std::string& Target, bool Sync, const struct stat* Known,
                                                         bool Exists);

  // Writing on a thread of the file's own, while the caller goes on. Only
  // a temporary file can (a device or a pipe is written by the caller).
  bool CanHand() const { return writer_ != nullptr; }
  // Gives Block to the writer thread, to be written after the blocks given
  // before, and leaves an empty buffer in Block (no copy is made); waits
  // while a block is still waiting for the thread. Returns 0, or the errno
  // of a write that failed: then Block is not taken, and nothing more is
  // written until Retry or Abandon.
  int Hand(std::string& Block);
  // Waits until every block handed over is written; 0 or, as Hand, the
  // errno of the write that failed.
  int Drain();
  // After a failure: the thread goes on from the first byte not written.
  void Retry();
  // After a failure: the blocks not written are dropped; the file keeps
  // what was written.
  void Abandon();

 private:
  AtomicOutputFile() = default;

  std::string target_, temp_;
  int lockFd_ = -1;    // written in the lock's place: the lock, held to the end
  unsigned mode_ = 0;  // then its mode once renamed
  std::unique_ptr<TFileStream> stream_;
  std::unique_ptr<OutputWriter> writer_;  // after stream_: its thread ends before the stream goes
  bool sync_ = true;
  bool direct_ = false;
  bool closed_ = false;
  bool done_ = false;
};

// Writes Bytes as the whole new content of Target, the same way.
void WriteFileWhole(const std::string& Target, std::string_view Bytes);

// Removes temporary files of Target that processes now gone left behind.
void RemoveStaleTemporaries(const std::string& Target) noexcept;
// The same for every output in Folder, in one pass over it.
void RemoveStaleTemporariesIn(const std::string& Folder) noexcept;

// "File: reason" for messages.
std::string FileAndReason(const std::string& File, int ErrorCode);

}  // namespace varlen::detail
