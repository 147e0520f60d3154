// Streams on files, memory and output descriptors, on the POSIX calls
// directly so that every system error reaches the caller unchanged.
#include "varlen/platform/Stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

namespace varlen {
namespace {

// Code 0 means a stream took less than it was given without reporting a system error; strerror
// would turn that into a text that sounds like success.
std::string SystemText(int code) { return code ? std::strerror(code) : "refused by the stream"; }

// write() until all is taken or an error other than EINTR.
int64_t WriteAll(int fd, const void* buffer, int64_t count, int& error) {
  const char* p = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    // A write may take only part. If 4 of 10 bytes go out, the next round offers the remaining 6.
    ssize_t n = ::write(fd, p + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      // The count already written is returned beside the error, so callers can tell how far the
      // data got.
      return done;
    }
    if (n == 0) {  // should not happen for regular files; do not spin
      error = EIO;
      return done;
    }
    done += n;
  }
  return done;
}

}  // namespace

// Measures by seeking to the end, then returns to the old position so that the next read or write
// is not disturbed. Gives -1 for a stream that cannot seek.
int64_t TStream::GetSize() {
  if (!CanSeek()) return -1;
  const int64_t pos = Seek(0, soCurrent);
  const int64_t end = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return end;
}

// Resizing is refused unless a stream overrides this.
bool TStream::SetSize(int64_t) { return false; }

// All or an exception: short reads are continued until Count bytes are in. After a throw, the
// bytes read so far are already in Buffer and the stream has moved past them.
void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  if (Count <= 0) return;
  char* p = static_cast<char*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    int64_t n = Read(p + done, Count - done);
    if (n < 0) throw EStreamError("Stream read error on " + Describe() + ": " + SystemText(LastError()));
    if (n == 0) throw EStreamError("Stream read error on " + Describe() + ": end of data");
    done += n;
  }
}

// Makes one Write call and treats a short count as failure, so a Write override must itself
// continue after partial writes.
void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  if (Count <= 0) return;
  if (Write(Buffer, Count) != Count)
    throw EWriteError("Stream write error on " + Describe() + ": " + SystemText(LastError()), LastError());
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  // Zero means the whole source from its start; a positive Count copies from the source's present
  // position.
  if (Count == 0) {
    if (!Source.SetPosition(0)) throw EStreamError("Cannot rewind " + Source.Describe());
    const int64_t size = Source.GetSize();
    if (size < 0) throw EStreamError("Size of " + Source.Describe() + " unknown");
    Count = size;
  }
  // Copies in pieces of at most 64 KiB: 150000 bytes go as 65536, 65536 and 18928. An empty source
  // gives an empty buffer and the loop does not run.
  std::vector<char> buffer(static_cast<size_t>(std::min<int64_t>(Count, 64 * 1024)));
  int64_t left = Count;
  while (left > 0) {
    const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(buffer.size()));
    Source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return Count;
}

// --- TFileStream

TFileStream::TFileStream(std::string FileName, TFileMode Mode) : fileName_(std::move(FileName)), mode_(Mode) {
  int flags = O_CLOEXEC;
  switch (Mode) {
    // Truncates an existing file, but refuses a symbolic link as the last part of the path.
    case fmCreate: flags |= O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW; break;
    // O_EXCL makes the open fail if the name already exists, so an existing file is never touched.
    case fmCreateNew: flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW; break;
    case fmOpenRead: flags |= O_RDONLY; break;
    case fmOpenWrite: flags |= O_WRONLY; break;
    case fmOpenReadWrite: flags |= O_RDWR; break;
  }
  const bool creating = Mode == fmCreate || Mode == fmCreateNew;
  // Does not return. The mode decides the exception type, and the system code goes along for the
  // caller.
  auto fail = [&](int code) {
    std::string text = std::string(creating ? "Cannot create file \"" : "Cannot open file \"") + fileName_ +
                       "\": " + (creating && code == ELOOP ? "it is a symbolic link, which is not followed"
                                                              : std::strerror(code));
    if (creating) throw EFCreateError(text, fileName_, code);
    throw EFOpenError(text, fileName_, code);
  };
  do {
    // The process umask takes bits away from 0666.
    fd_ = ::open(fileName_.c_str(), flags, 0666);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) fail(errno);
  // A file this open made is a new regular file: nothing to ask (a burst
  // makes one a report).
  if (Mode == fmCreateNew) {
    seekable_ = true;
    return;
  }
  struct stat st {};
  // A directory can be opened for reading, so it is turned down here. The descriptor is closed by
  // hand because the destructor does not run when a constructor throws.
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    fail(EISDIR);
  }
  // Pipes and the like refuse lseek, which marks the stream as not seekable.
  seekable_ = ::lseek(fd_, 0, SEEK_CUR) != -1;
}

// An error from this close is lost; call Close first where it matters.
TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

void TFileStream::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  // Cleared before closing, so that neither a second Close nor the destructor after a throw closes
  // a number the system may have given to another file.
  fd_ = -1;
  // EINTR is not treated as an error and close is not repeated: on Linux the descriptor is already
  // released by then.
  if (::close(fd) != 0 && errno != EINTR) {
    const int code = errno;
    SetLastError(code);
    throw EFileStreamError("Cannot close file \"" + fileName_ + "\": " + std::strerror(code), fileName_, code);
  }
}

// Returns 0 at the end of data, -1 on error, and may give fewer bytes than asked; ReadBuffer is
// the call that insists on all of them.
int64_t TFileStream::Read(void* Buffer, int64_t Count) {
  if (fd_ < 0 || !CanRead()) {
    SetLastError(EBADF);
    return -1;
  }
  if (Count <= 0) return 0;
  for (;;) {
    ssize_t n = ::read(fd_, Buffer, static_cast<size_t>(Count));
    if (n >= 0) return n;
    if (errno != EINTR) {
      SetLastError(errno);
      return -1;
    }
  }
}

// Failure shows as a count below Count, with the reason in LastError, and never as a negative
// result.
int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  if (fd_ < 0 || !CanWrite()) {
    SetLastError(EBADF);
    return 0;
  }
  int error = 0;
  int64_t n = WriteAll(fd_, Buffer, Count, error);
  if (error) SetLastError(error);
  return n;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  if (fd_ < 0) {
    SetLastError(EBADF);
    return -1;
  }
  const int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fd_, static_cast<off_t>(Offset), whence);
  if (r < 0) {
    SetLastError(errno);
    return -1;
  }
  return r;
}

int64_t TFileStream::GetSize() {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  // A regular file's size comes from fstat, without moving the position; other kinds go through
  // the seeking version.
  if (S_ISREG(st.st_mode)) return st.st_size;
  return TStream::GetSize();
}

bool TFileStream::SetSize(int64_t NewSize) {
  if (fd_ < 0 || NewSize < 0 || !CanWrite()) return false;
  if (::ftruncate(fd_, static_cast<off_t>(NewSize)) != 0) {
    SetLastError(errno);
    return false;
  }
  // ftruncate leaves the position alone. After cutting to 200 with the position at 500, it is
  // pulled back to 200, so the next write leaves no gap.
  if (Seek(0, soCurrent) > NewSize) Seek(NewSize, soBeginning);
  return true;
}

// --- TMemoryStream

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  const int64_t size = static_cast<int64_t>(data_.size());
  // The position may lie beyond the end, since Seek allows it; that reads as end of data.
  if (Count <= 0 || position_ >= size) return 0;
  const int64_t n = std::min(Count, size - position_);
  std::memcpy(Buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  // Written as a subtraction because position_ + Count could itself overflow.
  if (position_ > std::numeric_limits<int64_t>::max() - Count) {
    SetLastError(EFBIG);
    return 0;
  }
  const int64_t end = position_ + Count;
  try {
    // Grows only when needed and fills any gap with zero bytes: with 3 bytes held and the position
    // at 5, writing 2 gives 7, bytes 3 and 4 being zero. If growing fails, data and position are
    // unchanged.
    if (end > static_cast<int64_t>(data_.size())) data_.resize(static_cast<size_t>(end), '\0');
  } catch (const std::length_error&) {
    SetLastError(EFBIG);
    return 0;
  } catch (const std::bad_alloc&) {
    SetLastError(ENOMEM);
    return 0;
  }
  std::memcpy(data_.data() + position_, Buffer, static_cast<size_t>(Count));
  position_ = end;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? position_ : static_cast<int64_t>(data_.size());
  // The base is never negative, so adding a negative Offset cannot overflow and only the sign
  // needs checking: with 10 bytes, -3 from the end gives 7, -11 is refused.
  if ((Offset < 0 && base + Offset < 0) || (Offset > 0 && base > std::numeric_limits<int64_t>::max() - Offset)) {
    SetLastError(EINVAL);
    return -1;
  }
  position_ = base + Offset;
  return position_;
}

bool TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) return false;
  try {
    data_.resize(static_cast<size_t>(NewSize), '\0');
  } catch (const std::exception&) {
    SetLastError(ENOMEM);
    return false;
  }
  if (position_ > NewSize) position_ = NewSize;
  return true;
}

void TMemoryStream::Clear() {
  data_.clear();
  data_.shrink_to_fit();
  position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream file(FileName, fmOpenRead);
  // Collected apart from data_, so a failed read leaves the stream's old content and position in
  // place.
  std::string data;
  char buffer[64 * 1024];
  // Reads until the end rather than asking for a size, so sources without a known size work too.
  for (;;) {
    int64_t n = file.Read(buffer, sizeof buffer);
    if (n < 0) throw EStreamError("Stream read error on " + FileName + ": " + std::strerror(file.LastError()));
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  data_ = std::move(data);
  position_ = 0;
}

// Writes all the data from the beginning, whatever the current position is.
void TMemoryStream::SaveToFile(const std::string& FileName) const {
  TFileStream file(FileName, fmCreate);
  file.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
  // Closed explicitly so that an error on closing throws; the destructor would swallow it.
  file.Close();
}

// --- TFdOutputStream

int64_t TFdOutputStream::Read(void*, int64_t) {
  SetLastError(EBADF);
  return -1;
}

int64_t TFdOutputStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  int error = 0;
  int64_t n = WriteAll(fd_, Buffer, Count, error);
  // Counts partial writes too, so the position matches what the descriptor really took.
  written_ += n;
  if (error) SetLastError(error);
  return n;
}

int64_t TFdOutputStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  // The one seek that is answered: asking for the position, which is the number of bytes written
  // through this object.
  if (Offset == 0 && Origin == soCurrent) return written_;
  SetLastError(ESPIPE);
  return -1;
}

std::string TFdOutputStream::Describe() const { return fd_ == 1 ? "standard output" : "descriptor " + std::to_string(fd_); }

}  // namespace varlen
