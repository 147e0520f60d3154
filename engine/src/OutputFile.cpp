// Output files written whole: a temporary file beside the target, renamed
// over it on success; the output lock; the process's table of temporary
// files that a signal handler removes.
#include "OutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "varlen/engine/OutputFiles.h"
#include "varlen/platform/Printable.h"
#include "varlen/platform/Threads.h"

namespace varlen {
namespace {

// A fixed table, so that a signal handler can walk it without locks or
// allocation. A slot is 0 free, 1 being changed, 2 live. Room for a burst
// on its most jobs, each with a temporary file and a lock; the states lie
// together, so that a walk touches little memory, and a path's page only
// when it is used.
constexpr int kSlots = 2 * 1024 + 64;
std::atomic<int> g_states[kSlots];
bool g_folders[kSlots];  // the slot names a temporary folder
char g_paths[kSlots][PATH_MAX];
std::atomic<int> g_top{0};  // slots above were never used: walks stop here
std::atomic<bool> g_echo{false};

constexpr std::string_view kTempTag = ".varlen-";  // .NAME.varlen-PID-RANDOM
constexpr std::string_view kLockTag = ".varlen-lock";

struct SplitPath {
  std::string dir, base;
};

SplitPath Split(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string Join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

std::string RandomSuffix() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[8] = {};
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    static std::atomic<unsigned> counter{0};
    const unsigned n = counter++ ^ static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(time(nullptr));
    std::memcpy(bytes, &n, sizeof n);
  }
  std::string s;
  for (unsigned char b : bytes) s += kChars[b % (sizeof kChars - 1)];
  return s;
}

// Threads between creating a file and registering it, and whether the
// process is removing its files on the way out.
std::atomic<int> g_registering{0};
std::atomic<bool> g_ending{false};

// A signal between creating a file and registering it would leave the file
// behind: the terminating signals wait while one is in scope, and a handler
// on another thread waits until the file is registered. Once the files are
// being removed, a thread that would make one stops here for good.
class BlockTerminatingSignals {
 public:
  BlockTerminatingSignals() {
    sigset_t terminating;
    sigemptyset(&terminating);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&terminating, sig);
    ::pthread_sigmask(SIG_BLOCK, &terminating, &previous_);
    ++g_registering;
    if (g_ending) {
      --g_registering;
      for (;;) ::pause();
    }
  }
  ~BlockTerminatingSignals() {
    --g_registering;
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  BlockTerminatingSignals(const BlockTerminatingSignals&) = delete;
  BlockTerminatingSignals& operator=(const BlockTerminatingSignals&) = delete;

 private:
  sigset_t previous_;
};

bool Register(const std::string& Path, bool Folder) noexcept {
  if (Path.size() >= PATH_MAX) return false;
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (!g_states[i].compare_exchange_strong(expected, 1)) continue;
    std::memcpy(g_paths[i], Path.c_str(), Path.size() + 1);
    g_folders[i] = Folder;
    for (int top = g_top.load(); top < i + 1 && !g_top.compare_exchange_weak(top, i + 1);) {
    }
    g_states[i].store(2, std::memory_order_release);
    return true;
  }
  return false;
}

// The files in a folder, then the folder; only system calls, for a signal
// handler.
void RemoveFolder(const char* path) noexcept {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    alignas(8) char buffer[4096];
    for (;;) {
      const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        struct Entry {
          uint64_t ino;
          int64_t off;
          unsigned short reclen;
          unsigned char type;
          char name[1];
        };
        const auto* e = reinterpret_cast<const Entry*>(buffer + at);
        const bool dots = e->name[0] == '.' && (e->name[1] == 0 || (e->name[1] == '.' && e->name[2] == 0));
        if (!dots) ::unlinkat(fd, e->name, 0);
        at += e->reclen;
      }
    }
    ::close(fd);
  }
  ::rmdir(path);
}

}  // namespace

bool RegisterTemporaryFile(const std::string& Path) noexcept { return Register(Path, false); }
bool RegisterTemporaryFolder(const std::string& Path) noexcept { return Register(Path, true); }
void UnregisterTemporaryFolder(const std::string& Path) noexcept { UnregisterTemporaryFile(Path); }

void UnregisterTemporaryFile(const std::string& Path) noexcept {
  for (int i = 0, top = g_top.load(); i < top; ++i) {
    int expected = 2;
    if (!g_states[i].compare_exchange_strong(expected, 1)) continue;
    g_states[i].store(Path == g_paths[i] ? 0 : 2, std::memory_order_release);
  }
}

void RemoveTemporaryOutputs() noexcept {
  g_ending = true;
  while (g_registering > 0) ::sched_yield();
  // Files first: a folder goes once what is in it has gone.
  const int top = g_top.load();
  for (int i = 0; i < top; ++i)
    if (g_states[i].load(std::memory_order_acquire) == 2 && !g_folders[i]) ::unlink(g_paths[i]);
  for (int i = 0; i < top; ++i)
    if (g_states[i].load(std::memory_order_acquire) == 2 && g_folders[i]) RemoveFolder(g_paths[i]);
}

void SetMessagePageEcho(bool Echo) noexcept { g_echo = Echo; }
bool GetMessagePageEcho() noexcept { return g_echo; }

namespace detail {

std::string FileAndReason(const std::string& File, int ErrorCode) {
  return File + ": " + (ErrorCode ? std::strerror(ErrorCode) : "the write was refused");
}

// --- OutputLock

namespace {

// What lstat tells of Path, or what the caller learnt from it just before.
bool LookAt(const std::string& Path, const struct stat* Known, bool Exists, struct stat& st) {
  if (!Known) return ::lstat(Path.c_str(), &st) == 0;
  if (Exists) st = *Known;
  return Exists;
}

std::string LockName(const std::string& Target) {
  const SplitPath p = Split(Target);
  return Join(p.dir, "." + p.base + std::string(kLockTag));
}

bool WrittenInPlace(const struct stat& st) { return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode); }

// The process that holds a flock on the file of st, from the system's table
// of locks ("1: FLOCK  ADVISORY  WRITE 1234 fd:01:5678 0 EOF"); "" when not
// found.
std::string FlockHolder(const struct stat& st) {
  FILE* table = std::fopen("/proc/locks", "re");
  if (!table) return {};
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::string holder;
  char line[256];
  while (holder.empty() && std::fgets(line, sizeof line, table)) {
    char type[16], file[64];
    long pid = 0;
    if (std::strstr(line, "->") == nullptr &&  // one waiting for it
        std::sscanf(line, "%*d: %15s %*s %*s %ld %63s", type, &pid, file) == 3 && std::strcmp(type, "FLOCK") == 0 &&
        std::strcmp(file, wanted) == 0 && pid > 0)
      holder = std::to_string(pid);
  }
  std::fclose(table);
  return holder;
}

// Who holds the lock file fd: the process id it wrote into it, or for a
// file written in the lock's place (or a lock its holder has only just
// taken) the system's table of locks; "" when not known.
std::string Holder(int fd) {
  for (int wait = 0; wait < 20; ++wait) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    if (st.st_size > 0 && (st.st_mode & S_ISVTX) == 0) {
      char pid[32] = {};
      const ssize_t n = ::pread(fd, pid, sizeof pid - 1, 0);
      std::string owner = n > 0 ? std::string(pid, static_cast<size_t>(n)) : std::string();
      while (!owner.empty() && (owner.back() == '\n' || owner.back() == ' ')) owner.pop_back();
      return owner;
    }
    if (std::string owner = FlockHolder(st); !owner.empty() || st.st_size > 0) return owner;
    ::usleep(1000);  // its id comes next
  }
  return {};
}

// The same; false when the holder has let go of it meanwhile (then fd
// holds it).
bool HolderOf(int fd, std::string& owner) {
  owner = Holder(fd);
  return !owner.empty() || ::flock(fd, LOCK_EX | LOCK_NB) != 0;
}

// True when the file open at fd is still the one at Path.
bool StillAt(int fd, const std::string& Path) {
  struct stat held {}, now {};
  return ::fstat(fd, &held) == 0 && ::lstat(Path.c_str(), &now) == 0 && held.st_ino == now.st_ino &&
         held.st_dev == now.st_dev;
}

}  // namespace

OutputLock::OutputLock(const std::string& Target, const struct stat* Known, bool Exists) {
  struct stat st {};
  // A device or a pipe is written in place, and no lock file belongs
  // beside it (in /dev).
  if (LookAt(Target, Known, Exists, st) && WrittenInPlace(st)) return;
  path_ = LockName(Target);
  auto createFailed = [&](int code) {
    const std::string reason = code == ELOOP ? "its lock file " + path_ + " is a symbolic link" : std::strerror(code);
    throw EFCreateError(Target + ": " + reason, Target, code);
  };
  const BlockTerminatingSignals untilRegistered;
  for (int attempt = 0; attempt < 20; ++attempt) {
    int fd;
    do {
      fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) createFailed(errno);
    // The process id is written into the lock: a file planted there under
    // another name (a hard link) or something that is not a file would be
    // written through.
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
      const int code = errno;
      ::close(fd);
      createFailed(code);
    }
    if (S_ISREG(opened.st_mode) && opened.st_nlink == 0) {  // the holder before us removed it: again
      ::close(fd);
      continue;
    }
    if (!S_ISREG(opened.st_mode) || opened.st_nlink != 1) {
      ::close(fd);
      const std::string why = !S_ISREG(opened.st_mode) ? " is not a regular file"
                                                       : " has another name (a hard link), which is not written through";
      throw EFCreateError(Target + ": its lock file " + path_ + why, Target, EPERM);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int code = errno;
      if (code != EWOULDBLOCK) {
        ::close(fd);
        createFailed(code);
      }
      // Removed by its holder, or renamed over its target (a file written
      // in the lock's place) since we opened it: the name is free again.
      if (!StillAt(fd, path_)) {
        ::close(fd);
        continue;
      }
      std::string owner;
      if (!HolderOf(fd, owner)) {  // it has just ended: again
        ::close(fd);
        continue;
      }
      ::close(fd);
      throw EOutputBusy(Target + " is being written by another run" +
                        (owner.empty() ? std::string() : " (process " + Printable(owner) + ")") + "; try again when it ends");
    }
    // The holder before us may have removed the file after we opened it:
    // only a lock on the file that is still there counts.
    struct stat held {};
    if (!StillAt(fd, path_) || ::fstat(fd, &held) != 0) {
      ::close(fd);
      continue;
    }
    fd_ = fd;
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Cut only a lock that a killed run left: ext4 writes a file that was
    // cut to nothing out to disk when it is closed, which cost a burst
    // most of its time.
    if ((held.st_size == 0 || ::ftruncate(fd_, 0) == 0) && ::pwrite(fd_, pid.data(), pid.size(), 0) < 0) {
      // The id is only for the message of a second run.
    }
    RegisterTemporaryFile(path_);
    return;
  }
  createFailed(EAGAIN);
}

bool OutputLock::MoveTo(const std::string& Path) {
  if (fd_ < 0) return false;
  const BlockTerminatingSignals untilRegistered;
  if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, Path.c_str(), RENAME_NOREPLACE) != 0) return false;
  UnregisterTemporaryFile(path_);
  path_ = Path;
  RegisterTemporaryFile(path_);
  return true;
}

bool OutputLock::Park() {
  if (fd_ < 0) return false;
  const SplitPath p = Split(path_);
  // Named as a temporary file, which the next writer in the folder removes
  // when the process is gone.
  for (int attempt = 0; attempt < 10; ++attempt)
    if (MoveTo(Join(p.dir, ".lock" + std::string(kTempTag) + std::to_string(::getpid()) + "-" + RandomSuffix())))
      return true;
  return false;
}

bool OutputLock::TakeFor(const std::string& Target, const struct stat* Known, bool Exists) {
  struct stat st {};
  if (LookAt(Target, Known, Exists, st) && WrittenInPlace(st)) return false;  // no lock beside a device
  const std::string name = LockName(Target);
  return (fd_ >= 0 && path_ == name) || MoveTo(name);  // handed on to it already
}

bool OutputLock::HandTo(const std::string& Target) {
  const std::string name = LockName(Target);
  return path_ != name && MoveTo(name);
}

OutputLock::~OutputLock() {
  if (fd_ < 0) return;
  const BlockTerminatingSignals untilRemoved;  // not left behind between the two
  UnregisterTemporaryFile(path_);
  ::unlink(path_.c_str());  // while still held, so no one takes a lock on a removed file
  ::close(fd_);
}

// --- OutputWriter

// The thread that writes a temporary file's blocks in the order they were
// handed over. A failed write stops it at the first byte not written until
// the caller, told by Hand or Drain, has it go on or drop the rest.
class OutputWriter {
 public:
  // Blocks waiting behind the one being written: none, so the caller fills
  // one block while the last is written, and two are in memory (a third
  // gained nothing measurable and cost a block of memory).
  static constexpr size_t kWaiting = 0;

  ~OutputWriter() { Stop(); }

  void Attach(TFileStream* Stream) { stream_ = Stream; }

  int Hand(std::string& block) {
    std::unique_lock lock(m_);
    idle_.wait(lock, [&] { return queue_.size() <= kWaiting || error_ != 0; });
    if (error_) return error_;
    if (stop_) return EBADF;  // closed
    if (!thread_.joinable()) {
      // The terminating signals stay with the run's thread, whose handler
      // removes the temporaries; the new thread inherits the mask.
      const BlockTerminatingSignals inherited;
      thread_ = StartThread("the thread that writes " + (stream_ ? stream_->FileName() : std::string("a report")),
                            [this] { Loop(); });
    }
    std::string next;
    if (!spare_.empty()) {
      next.swap(spare_.back());
      spare_.pop_back();
    }
    queue_.push_back(std::move(block));
    block.swap(next);
    wake_.notify_one();
    return 0;
  }

  // Also what the stream waits for before another use.
  int Drain() {
    std::unique_lock lock(m_);
    idle_.wait(lock, [&] { return queue_.empty() || error_ != 0; });
    return error_;
  }

  void Retry() {
    std::lock_guard lock(m_);
    error_ = 0;
    wake_.notify_one();
  }

  void Abandon() {
    std::unique_lock lock(m_);
    idle_.wait(lock, [&] { return !busy_; });
    queue_.clear();
    done_ = 0;
    error_ = 0;
  }

  // Ends the thread; what was not written is dropped.
  void Stop() noexcept {
    {
      std::lock_guard lock(m_);
      stop_ = true;
      wake_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
    queue_.clear();
    spare_.clear();
    error_ = 0;
  }

 private:
  void Loop() {
    std::unique_lock lock(m_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || (!queue_.empty() && error_ == 0); });
      if (stop_) return;
      // A deque keeps its elements in place while the caller appends.
      const std::string& block = queue_.front();
      const size_t from = done_;
      busy_ = true;
      lock.unlock();
      const int64_t rest = static_cast<int64_t>(block.size() - from);
      const int64_t n = stream_->TFileStream::Write(block.data() + from, rest);
      const int code = n < rest ? (stream_->LastError() ? stream_->LastError() : EIO) : 0;
      // The disk starts on it now rather than in the fsync at the end,
      // which then finds little left to wait for.
      if (!code) ::sync_file_range(stream_->Handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
      lock.lock();
      busy_ = false;
      if (code) {
        done_ = from + static_cast<size_t>(std::max<int64_t>(n, 0));
        error_ = code;
      } else {
        done_ = 0;
        spare_.push_back(std::move(queue_.front()));
        spare_.back().clear();
        queue_.pop_front();
      }
      idle_.notify_all();
    }
  }

  TFileStream* stream_ = nullptr;
  std::mutex m_;
  std::condition_variable wake_;  // the thread waits for work
  std::condition_variable idle_;  // the caller waits for room or the end
  std::deque<std::string> queue_;  // the front is being written
  std::vector<std::string> spare_;  // written blocks, their memory kept
  size_t done_ = 0;                // bytes of the front already written
  int error_ = 0;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;
};

namespace {

// The temporary file as the rest of the run sees it: every use waits for
// the writer thread first.
class OrderedFileStream final : public TFileStream {
 public:
  OrderedFileStream(std::string FileName, std::string Target, OutputWriter& Writer)
      : TFileStream(std::move(FileName), fmCreateNew), target_(std::move(Target)), writer_(Writer) {}
  // Messages name the file the user asked for, not the temporary one.
  std::string Describe() const override { return target_; }
  int64_t Read(void* Buffer, int64_t Count) override {
    writer_.Drain();
    return TFileStream::Read(Buffer, Count);
  }
  int64_t Write(const void* Buffer, int64_t Count) override {
    writer_.Drain();
    return TFileStream::Write(Buffer, Count);
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    writer_.Drain();
    return TFileStream::Seek(Offset, Origin);
  }
  int64_t GetSize() override {
    writer_.Drain();
    return TFileStream::GetSize();
  }
  bool SetSize(int64_t NewSize) override {
    writer_.Drain();
    return TFileStream::SetSize(NewSize);
  }

 private:
  std::string target_;
  OutputWriter& writer_;
};

}  // namespace

// --- AtomicOutputFile

AtomicOutputFile::AtomicOutputFile(std::string Target, bool Sync, const struct stat* Known, bool Exists)
    : target_(std::move(Target)), sync_(Sync) {
  struct stat st {};
  const bool exists = LookAt(target_, Known, Exists, st);
  if (exists && WrittenInPlace(st)) {
    // /dev/null, a pipe: written in place.
    direct_ = true;
    try {
      stream_ = std::make_unique<TFileStream>(target_, fmOpenWrite);
    } catch (const EFileStreamError& e) {
      throw EFCreateError(FileAndReason(target_, e.ErrorCode()), target_, e.ErrorCode());
    }
    return;
  }
  const SplitPath p = Split(target_);
  const std::string prefix = Join(p.dir, "." + p.base + std::string(kTempTag) + std::to_string(::getpid()) + "-");
  auto writer = std::make_unique<OutputWriter>();
  const BlockTerminatingSignals untilRegistered;
  for (int attempt = 0;; ++attempt) {
    temp_ = prefix + RandomSuffix();
    try {
      stream_ = std::make_unique<OrderedFileStream>(temp_, target_, *writer);
      break;
    } catch (const EFileStreamError& e) {
      // Taken (by chance or by a planted file or link): another name.
      if ((e.ErrorCode() == EEXIST || e.ErrorCode() == ELOOP) && attempt < 100) continue;
      temp_.clear();
      throw EFCreateError(FileAndReason(target_, e.ErrorCode()), target_, e.ErrorCode());
    }
  }
  RegisterTemporaryFile(temp_);
  writer->Attach(stream_.get());
  writer_ = std::move(writer);
  // The new report keeps the permissions the old one had.
  if (exists && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) ::fchmod(stream_->Handle(), st.st_mode & 07777);
}

AtomicOutputFile::~AtomicOutputFile() { Discard(); }

void AtomicOutputFile::Close() {
  if (closed_) return;
  closed_ = true;
  // A failure nobody was asked about still fails the file.
  int code = writer_ ? writer_->Drain() : 0;
  if (writer_) writer_->Stop();
  if (!code && !direct_ && sync_ && ::fsync(stream_->Handle()) != 0 && errno != EINVAL) code = errno;
  try {
    stream_->Close();
  } catch (const EFileStreamError& e) {
    if (!code) code = e.ErrorCode();
  }
  if (code) throw EFileStreamError(FileAndReason(target_, code), target_, code);
}

std::unique_ptr<AtomicOutputFile> AtomicOutputFile::InPlaceOfLock(const std::string& Target, bool Sync,
                                                                   const struct stat* Known, bool Exists) {
  struct stat st {};
  const bool exists = LookAt(Target, Known, Exists, st);
  if (exists && WrittenInPlace(st)) return nullptr;
  std::unique_ptr<AtomicOutputFile> file(new AtomicOutputFile());
  file->target_ = Target;
  file->sync_ = Sync;
  auto writer = std::make_unique<OutputWriter>();
  const BlockTerminatingSignals untilRegistered;
  try {
    file->stream_ = std::make_unique<OrderedFileStream>(LockName(Target), Target, *writer);
  } catch (const EFileStreamError&) {
    return nullptr;  // a lock file is there, or the usual way says why not
  }
  // The lock is taken on a second open of the file, so that the file can
  // be closed (and its errors seen) before the rename, the lock after it.
  const std::string name = LockName(Target);
  const int fd = file->stream_->Handle();
  struct stat made {}, second {};
  const int lockFd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  const bool same = lockFd >= 0 && ::fstat(fd, &made) == 0 && ::fstat(lockFd, &second) == 0 &&
                    made.st_ino == second.st_ino && made.st_dev == second.st_dev;
  const bool locked = same && ::flock(lockFd, LOCK_EX | LOCK_NB) == 0;
  const bool busy = same && !locked && errno == EWOULDBLOCK;
  if (locked && ::fchmod(fd, (made.st_mode & 07777) | S_ISVTX) == 0) {
    file->temp_ = name;
    file->lockFd_ = lockFd;
    // The new report keeps the permissions the old one had.
    file->mode_ = exists && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() ? st.st_mode & 07777 : made.st_mode & 07777;
    RegisterTemporaryFile(name);
    writer->Attach(file->stream_.get());
    file->writer_ = std::move(writer);
    return file;
  }
  // Another writer opened it first and holds it as its lock, or took its
  // name: it is theirs.
  std::string owner;
  const bool held = busy && HolderOf(lockFd, owner);  // else it has just ended: the usual way
  if (lockFd >= 0) ::close(lockFd);
  file->closed_ = file->done_ = true;
  file->stream_.reset();
  if (held)
    throw EOutputBusy(Target + " is being written by another run" +
                      (owner.empty() ? std::string() : " (process " + Printable(owner) + ")") + "; try again when it ends");
  return nullptr;
}

void AtomicOutputFile::Commit() {
  if (done_) return;
  Close();
  done_ = true;
  if (direct_) return;
  if (lockFd_ >= 0) {
    int code = 0;
    {
      // The name freed by the rename may be another writer's lock file at
      // once: it is not removed on a signal.
      const BlockTerminatingSignals untilUnregistered;
      if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        code = errno;
        ::unlink(temp_.c_str());
      }
      UnregisterTemporaryFile(temp_);
    }
    if (!code) ::fchmod(lockFd_, mode_);  // no longer being written
    ::close(lockFd_);
    lockFd_ = -1;
    if (code) throw EFileStreamError(FileAndReason(target_, code), target_, code);
    return;
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int code = errno;
    ::unlink(temp_.c_str());
    UnregisterTemporaryFile(temp_);
    throw EFileStreamError(FileAndReason(target_, code), target_, code);
  }
  UnregisterTemporaryFile(temp_);
}

void AtomicOutputFile::Discard() noexcept {
  if (done_) return;
  done_ = true;
  closed_ = true;
  if (writer_) writer_->Stop();
  try {
    if (stream_) stream_->Close();
  } catch (const Exception&) {
  }
  if (direct_) return;
  if (lockFd_ < 0) {
    ::unlink(temp_.c_str());
    UnregisterTemporaryFile(temp_);
    return;
  }
  {
    const BlockTerminatingSignals untilUnregistered;  // as in Commit
    ::unlink(temp_.c_str());  // while it is held, so no one takes a lock on a removed file
    UnregisterTemporaryFile(temp_);
  }
  ::close(lockFd_);
  lockFd_ = -1;
}

int AtomicOutputFile::Hand(std::string& Block) { return writer_->Hand(Block); }
int AtomicOutputFile::Drain() { return writer_ ? writer_->Drain() : 0; }
void AtomicOutputFile::Retry() {
  if (writer_) writer_->Retry();
}
void AtomicOutputFile::Abandon() {
  if (writer_) writer_->Abandon();
}

void WriteFileWhole(const std::string& Target, std::string_view Bytes) { TOutputFile::WriteWhole(Target, Bytes); }

namespace {

// ".NAME.varlen-PID-RANDOM" of a process that is gone, owned by us: what a
// killed writer left. NAME is the target's, or any when Base is empty.
bool IsStaleTemporary(std::string_view name, const std::string& Base) {
  size_t at;
  if (!Base.empty()) {
    const std::string prefix = "." + Base + std::string(kTempTag);
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    at = prefix.size();
  } else {
    const size_t tag = name.rfind(kTempTag);
    if (name.size() < 2 || name[0] != '.' || tag == std::string_view::npos || tag < 2) return false;
    at = tag + kTempTag.size();
  }
  const std::string_view rest = name.substr(at);
  const size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 10) return false;
  if (rest.substr(0, dash).find_first_not_of("0123456789") != std::string_view::npos) return false;
  const long pid = std::strtol(std::string(rest.substr(0, dash)).c_str(), nullptr, 10);
  return pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// A lock file in which a killed writer was writing its file (marked with
// the sticky bit), owned by us: removed unless someone holds it, while we
// hold it, so no one takes a lock on a removed file.
void RemoveLeftInLock(const std::string& Path) noexcept {
  const int fd = ::open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_ISVTX) != 0 && st.st_uid == ::geteuid() &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0 && StillAt(fd, Path))
    ::unlink(Path.c_str());
  ::close(fd);
}

void RemoveStale(const std::string& Dir, const std::string& Base) noexcept {
  DIR* dir = ::opendir(Dir.c_str());
  if (!dir) return;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name.size() > kLockTag.size() + 1 && name[0] == '.' && name.ends_with(kLockTag) &&
        (Base.empty() || name.substr(1, name.size() - 1 - kLockTag.size()) == Base)) {
      RemoveLeftInLock(Join(Dir, e->d_name));
      continue;
    }
    if (!IsStaleTemporary(e->d_name, Base)) continue;
    const std::string path = Join(Dir, e->d_name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) ::unlink(path.c_str());
  }
  ::closedir(dir);
}

}  // namespace

void RemoveStaleTemporaries(const std::string& Target) noexcept {
  const SplitPath p = Split(Target);
  RemoveStale(p.dir, p.base);
}

void RemoveStaleTemporariesIn(const std::string& Folder) noexcept { RemoveStale(Folder, std::string()); }

}  // namespace detail

// --- TOutputFile

TOutputFile::TOutputFile(const std::string& Target, Settings Settings) : TOutputFile(Target, Settings, nullptr) {}

TOutputFile::TOutputFile(const std::string& Target, Settings Settings, TOutputFile& Previous)
    : TOutputFile(Target, Settings, &Previous) {}

TOutputFile::TOutputFile(const std::string& Target, Settings Settings, TOutputFile* Previous)
    : target_(Target), handOn_(Settings.HandOnLock) {
  // One look at the name serves the lock and the file: each look is a
  // search of the folder, which in a burst's folder of many reports costs.
  struct stat st {};
  const bool exists = ::lstat(target_.c_str(), &st) == 0;
  // Renamed over, a folder would fail only at the end; removed, it would be
  // lost.
  if (exists && S_ISDIR(st.st_mode)) throw EFCreateError(detail::FileAndReason(target_, EISDIR), target_, EISDIR);
  if (Settings.LockIsTheFile && !(Previous && Previous->lock_)) {
    file_ = detail::AtomicOutputFile::InPlaceOfLock(target_, Settings.Sync, &st, exists);
    if (file_) {
      if (Settings.RemoveStale) detail::RemoveStaleTemporaries(target_);
      return;
    }
  }
  if (Previous && Previous->lock_ && Previous->lock_->TakeFor(target_, &st, exists)) lock_ = std::move(Previous->lock_);
  if (Previous) Previous->lock_.reset();
  if (!lock_) lock_ = std::make_unique<detail::OutputLock>(target_, &st, exists);
  if (Settings.RemoveStale) detail::RemoveStaleTemporaries(target_);
  file_ = std::make_unique<detail::AtomicOutputFile>(target_, Settings.Sync, &st, exists);
}

TOutputFile::~TOutputFile() {
  Discard();
  lock_.reset();
}

TStream& TOutputFile::Stream() { return file_->Stream(); }
int TOutputFile::Handle() const { return file_ ? file_->Handle() : -1; }
bool TOutputFile::Direct() const { return file_ && file_->Direct(); }
std::string TOutputFile::TemporaryName() const { return file_ ? file_->TemporaryName() : std::string(); }

void TOutputFile::Commit(const std::string& NextTarget) {
  next_ = NextTarget;
  Commit();
}

void TOutputFile::Discard(const std::string& NextTarget) noexcept {
  next_ = NextTarget;
  Discard();
}

void TOutputFile::CommitHolding() {
  if (!file_) return;
  try {
    file_->Commit();
  } catch (...) {
    file_.reset();
    throw;
  }
  file_.reset();
}

void TOutputFile::DiscardHolding() noexcept { file_.reset(); }

void TOutputFile::Release(const std::string& NextTarget) noexcept {
  next_ = NextTarget;
  Discard();
}

void TOutputFile::Commit() {
  if (!file_) return;
  try {
    CommitHolding();
  } catch (...) {
    Release();
    throw;
  }
  Release();
}

void TOutputFile::Discard() noexcept {
  file_.reset();  // removes the temporary file
  Release();
}

void TOutputFile::Release() noexcept {
  std::string next;
  next.swap(next_);
  if (lock_ && handOn_ && ((!next.empty() && lock_->HandTo(next)) || lock_->Park())) return;
  lock_.reset();
}

void TOutputFile::RemoveStaleIn(const std::string& Folder) noexcept { detail::RemoveStaleTemporariesIn(Folder); }

void TOutputFile::WriteWhole(const std::string& Target, std::string_view Bytes) {
  TOutputFile file(Target);
  try {
    file.Stream().WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  } catch (const EWriteError& e) {
    throw EFileStreamError(detail::FileAndReason(Target, e.ErrorCode()), Target, e.ErrorCode());
  }
  file.Commit();
}

}  // namespace varlen
