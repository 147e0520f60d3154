// The editor bridge: a read-only stream and a line list over a source
// buffer of the designer, reached only through a reader that copies
// characters from a position and an undoable writer. Characters are the
// bytes of the buffer's UTF-8 text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "varlen/platform/Stream.h"

class QTextDocument;

namespace varlen {

class TEditReader {
 public:
  virtual ~TEditReader() = default;
  // Copies up to Count characters from Position; how many were copied, 0 at
  // or past the end.
  virtual int GetText(int Position, char* Buffer, int Count) = 0;
};

// Positioned at the start of the buffer; its changes form one undo step,
// which ends when the writer is released.
class TEditWriter {
 public:
  virtual ~TEditWriter() = default;
  // Deletes from the writer's position up to Position.
  virtual void DeleteTo(int Position) = 0;
  // Inserts Text at the writer's position, which moves past it.
  virtual void Insert(const char* Text) = 0;
};

// A source buffer as the bridge sees it.
class TEditorInterface {
 public:
  virtual ~TEditorInterface() = default;
  virtual std::unique_ptr<TEditReader> CreateReader() = 0;
  virtual std::unique_ptr<TEditWriter> CreateUndoableWriter() = 0;
};

// A buffer of the designer: the bridge's operations plus what the designer
// itself needs (the whole text, undo).
class TSourceBuffer : public TEditorInterface {
 public:
  virtual std::string GetText() const = 0;
  // Replaces the text without an undo step (a file was loaded).
  virtual void SetText(const std::string& Text) = 0;
  virtual bool Undo() = 0;
  virtual int UndoSteps() const = 0;
  // Changed since loaded or saved.
  virtual bool GetModified() const { return modified_; }
  virtual void SetModified(bool Value) { modified_ = Value; }

 protected:
  bool modified_ = false;
};

// A buffer in memory, without Qt.
class TStringSourceBuffer : public TSourceBuffer {
 public:
  explicit TStringSourceBuffer(std::string Text = {}) : text_(std::move(Text)) {}
  std::unique_ptr<TEditReader> CreateReader() override;
  std::unique_ptr<TEditWriter> CreateUndoableWriter() override;
  std::string GetText() const override { return text_; }
  void SetText(const std::string& Text) override;
  bool Undo() override;
  int UndoSteps() const override { return static_cast<int>(undo_.size()); }
  // Every GetText request of its readers (position, count asked), for tests.
  std::vector<std::pair<int, int>> Requests;

 private:
  friend class StringWriter;
  friend class StringReader;
  std::string text_;
  std::vector<std::string> undo_;
};

// A buffer on a QTextDocument (shown in the source pane); one writer is
// one edit block of the document.
std::unique_ptr<TSourceBuffer> CreateTextDocumentBuffer(QTextDocument* Document);

class TEditReaderStream : public TStream {
 public:
  explicit TEditReaderStream(TEditorInterface& Editor);
  ~TEditReaderStream() override;

  int64_t Read(void* Buffer, int64_t Count) override;
  // Throws EStreamError: the stream is read-only.
  int64_t Write(const void* Buffer, int64_t Count) override;
  // Throws EStreamError for an origin other than the three.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  // Found by halving the first position that delivers no character.
  int64_t GetSize() override;
  bool CanSeek() const override { return true; }
  bool CanRead() const override { return true; }
  bool CanWrite() const override { return false; }

  static constexpr int kChunk = 31744;

 private:
  int32_t size_ = -1;
  int32_t position_ = 0;
  std::unique_ptr<TEditReader> reader_;
};

// Lines of a buffer; after a load each line's object is its starting
// offset in the buffer.
class TEditorStrings {
 public:
  TEditorStrings() = default;

  const std::string& Get(int Index) const { return lines_.at(static_cast<size_t>(Index)).first; }
  int GetCount() const { return static_cast<int>(lines_.size()); }
  int GetObject(int Index) const { return lines_.at(static_cast<size_t>(Index)).second; }
  void Put(int Index, const std::string& S) { lines_.at(static_cast<size_t>(Index)).first = S; }
  void PutObject(int Index, int Offset) { lines_.at(static_cast<size_t>(Index)).second = Offset; }
  void Clear() { lines_.clear(); }
  void Delete(int Index);
  void Insert(int Index, const std::string& S);
  void Add(const std::string& S) { Insert(GetCount(), S); }
  // The lines, each followed by a line end.
  std::string Text() const;

  void LoadFromEditor(TEditorInterface& Editor);
  // Replaces the whole buffer with Text() in one undo step.
  void SaveToEditor(TEditorInterface& Editor);
  int LoadedSize() const { return size_; }

 private:
  std::vector<std::pair<std::string, int>> lines_;
  int32_t size_ = 0;
};

}  // namespace varlen
