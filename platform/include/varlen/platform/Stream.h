// Byte streams: the abstract TStream, files, memory, and an output-only
// stream on a file descriptor (standard output).
//
// Failures are never swallowed. Read, Write and Seek report through their
// results (a short count, -1) and keep the system error in LastError();
// ReadBuffer and WriteBuffer throw. A report run writes through
// WriteBuffer, so a full disk ends it with EWriteError.
//
// A stream object belongs to one thread at a time; separate streams may be
// used from separate threads freely.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "varlen/platform/Exception.h"

namespace varlen {

enum TSeekOrigin : uint8_t { soBeginning = 0, soCurrent, soEnd };

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

// A write that did not take all its bytes. ErrorCode is the errno (0 when
// the stream simply refused, as a read-only one does).
class EWriteError : public EStreamError {
 public:
  EWriteError(std::string message, int errorCode) : EStreamError(std::move(message)), errorCode_(errorCode) {}
  int ErrorCode() const noexcept { return errorCode_; }

 private:
  int errorCode_;
};

// A file that could not be opened, created or closed; names the file.
class EFileStreamError : public EStreamError {
 public:
  EFileStreamError(std::string message, std::string fileName, int errorCode)
      : EStreamError(std::move(message)), fileName_(std::move(fileName)), errorCode_(errorCode) {}
  const std::string& FileName() const noexcept { return fileName_; }
  int ErrorCode() const noexcept { return errorCode_; }

 private:
  std::string fileName_;
  int errorCode_;
};

class EFCreateError : public EFileStreamError {
 public:
  using EFileStreamError::EFileStreamError;
};

class EFOpenError : public EFileStreamError {
 public:
  using EFileStreamError::EFileStreamError;
};

class TStream {
 public:
  virtual ~TStream() = default;

  // Reads up to Count bytes; returns how many were read (0 at the end), or
  // -1 on an error or when the stream cannot be read.
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  // Writes Count bytes; returns how many were taken. Fewer than Count means
  // failure (LastError tells why); nothing is retried behind the caller.
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  // Moves the position; returns the new position, or -1 when the stream
  // cannot seek or the target lies before the start. Seek(0, soCurrent)
  // gives the position even on streams that cannot seek.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  // The size in bytes; -1 when unknown.
  virtual int64_t GetSize();
  // Cuts or extends the stream (new bytes are zero); False when it cannot.
  virtual bool SetSize(int64_t NewSize);
  virtual bool CanSeek() const = 0;
  virtual bool CanRead() const = 0;
  virtual bool CanWrite() const = 0;

  int64_t GetPosition() { return Seek(0, soCurrent); }
  bool SetPosition(int64_t Pos) { return Seek(Pos, soBeginning) == Pos; }

  // Exactly Count bytes or EStreamError.
  void ReadBuffer(void* Buffer, int64_t Count);
  // Exactly Count bytes or EWriteError with the system's reason.
  void WriteBuffer(const void* Buffer, int64_t Count);
  void WriteString(std::string_view Text) { WriteBuffer(Text.data(), static_cast<int64_t>(Text.size())); }
  // Copies Count bytes from Source's position (0: from its start to its
  // end); returns the count. Throws as ReadBuffer and WriteBuffer do.
  int64_t CopyFrom(TStream& Source, int64_t Count);

  // The errno of the last failed operation; 0 when none failed.
  int LastError() const { return lastError_; }
  // A short description of the stream for messages (a file name).
  virtual std::string Describe() const { return "stream"; }

 protected:
  void SetLastError(int code) { lastError_ = code; }

 private:
  int lastError_ = 0;
};

enum TFileMode : uint8_t {
  fmCreate = 0,     // created anew (an existing file is emptied), read and write
  fmOpenRead,       // an existing file, read only
  fmOpenWrite,      // an existing file, write only, from its start
  fmOpenReadWrite,  // an existing file, read and write, from its start
  fmCreateNew,      // a file that must not exist yet (EEXIST otherwise), read and write
};

// A file on disk, unbuffered: every Write goes to the system at once, so an
// error such as a full disk shows at the Write that hit it.
class TFileStream : public TStream {
 public:
  // Throws EFCreateError (fmCreate, fmCreateNew) or EFOpenError, naming the
  // file; a directory is refused with EISDIR. The create modes never follow
  // a symbolic link at FileName (ELOOP): a link planted at a predictable
  // name cannot redirect what is written. New files get 0666 less the umask.
  TFileStream(std::string FileName, TFileMode Mode);
  ~TFileStream() override;  // closes, ignoring errors: call Close to see them
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override;
  bool SetSize(int64_t NewSize) override;
  bool CanSeek() const override { return seekable_; }
  bool CanRead() const override { return mode_ != fmOpenWrite; }
  bool CanWrite() const override { return mode_ != fmOpenRead; }

  // Closes the file; throws EFileStreamError when the system reports an
  // error on close (delayed write errors). Later calls do nothing.
  void Close();
  const std::string& FileName() const { return fileName_; }
  int Handle() const { return fd_; }

 protected:
  std::string Describe() const override { return fileName_; }

 private:
  std::string fileName_;
  TFileMode mode_;
  int fd_ = -1;
  bool seekable_ = true;
};

// A stream in memory. The position may lie beyond the end; a write there
// fills the gap with zeros.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override { return static_cast<int64_t>(data_.size()); }
  bool SetSize(int64_t NewSize) override;
  bool CanSeek() const override { return true; }
  bool CanRead() const override { return true; }
  bool CanWrite() const override { return true; }

  const std::string& Data() const { return data_; }
  void Clear();
  // Replaces the contents with the file's; position 0. Throws EFOpenError
  // or EStreamError.
  void LoadFromFile(const std::string& FileName);
  // Writes the whole contents to a new file. Throws EFCreateError or
  // EWriteError.
  void SaveToFile(const std::string& FileName) const;

 protected:
  std::string Describe() const override { return "memory stream"; }

 private:
  std::string data_;
  int64_t position_ = 0;
};

// Write-only, not seekable stream on a descriptor it does not own, such as
// standard output. GetPosition counts the bytes written; GetSize is -1.
// Writing to a closed pipe raises SIGPIPE as for any program unless the
// application ignores that signal (then Write fails with EPIPE).
class TFdOutputStream : public TStream {
 public:
  explicit TFdOutputStream(int Fd = 1) : fd_(Fd) {}

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  bool CanSeek() const override { return false; }
  bool CanRead() const override { return false; }
  bool CanWrite() const override { return true; }

 protected:
  std::string Describe() const override;

 private:
  int fd_;
  int64_t written_ = 0;
};

}  // namespace varlen
