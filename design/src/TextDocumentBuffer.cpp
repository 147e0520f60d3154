// The bridge's buffer on a QTextDocument: positions are bytes of the
// document's UTF-8 text, taken when the reader or writer is made.
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstring>

#include "varlen/design/EditorBridge.h"

namespace varlen {
namespace {

// Reads from a copy of the text, so edits made after its creation do not show in it.
class DocReader : public TEditReader {
 public:
  explicit DocReader(QTextDocument* d) : text_(d->toPlainText().toUtf8()) {}
  int GetText(int Position, char* Buffer, int Count) override {
    // Zero means nothing is left. Otherwise up to Count bytes are copied without a closing null,
    // and a chunk may end inside a multi-byte character.
    if (Position < 0 || Count <= 0 || Position >= text_.size()) return 0;
    const int n = std::min<int>(Count, static_cast<int>(text_.size()) - Position);
    std::memcpy(Buffer, text_.constData() + Position, static_cast<size_t>(n));
    return n;
  }

 private:
  QByteArray text_;
};

// Edits from front to back. cursor_ (in characters) and atBytes_ (in bytes of text_) mark the same
// place and must move together. The edit block lasts as long as the writer, which makes its
// changes one undo command.
class DocWriter : public TEditWriter {
 public:
  explicit DocWriter(QTextDocument* d) : cursor_(d), text_(d->toPlainText().toUtf8()) {
    cursor_.beginEditBlock();
  }
  ~DocWriter() override { cursor_.endEditBlock(); }
  void DeleteTo(int Position) override {
    // A position behind the current place deletes nothing, and one past the end stops at the end.
    // Positions count in the text as edited so far: after Insert("abc") at the start, DeleteTo(5)
    // removes two bytes.
    const int bytes = std::clamp(Position, atBytes_, static_cast<int>(text_.size()));
    // The cursor steps in UTF-16 units, not bytes: "é" is two bytes but one step.
    const int chars = static_cast<int>(QString::fromUtf8(text_.constData() + atBytes_, bytes - atBytes_).size());
    cursor_.setPosition(cursor_.position() + chars, QTextCursor::KeepAnchor);
    cursor_.removeSelectedText();
    text_.remove(atBytes_, bytes - atBytes_);
  }
  void Insert(const char* Text) override {
    const QString s = QString::fromUtf8(Text);
    cursor_.insertText(s);
    const int n = static_cast<int>(std::strlen(Text));
    text_.insert(atBytes_, Text, n);
    atBytes_ += n;
  }

 private:
  QTextCursor cursor_;
  QByteArray text_;
  int atBytes_ = 0;
};

class DocBuffer : public TSourceBuffer {
 public:
  // The document counts its undo commands, not its steps (a block holds
  // several): the steps are counted as they are added.
  explicit DocBuffer(QTextDocument* d) : doc_(d) {
    added_ = QObject::connect(doc_, &QTextDocument::undoCommandAdded, [this] { ++steps_; });
    available_ = QObject::connect(doc_, &QTextDocument::undoAvailable, [this](bool a) {
      // No undo left, whether used up or cleared by SetText, brings the count back to zero.
      if (!a) steps_ = 0;
    });
  }
  ~DocBuffer() override {
    // The lambdas hold this buffer's address, so they must be cut off before it goes; the document
    // can live longer.
    QObject::disconnect(added_);
    QObject::disconnect(available_);
  }
  bool GetModified() const override { return doc_->isModified(); }
  void SetModified(bool Value) override { doc_->setModified(Value); }
  std::unique_ptr<TEditReader> CreateReader() override { return std::make_unique<DocReader>(doc_); }
  std::unique_ptr<TEditWriter> CreateUndoableWriter() override { return std::make_unique<DocWriter>(doc_); }
  std::string GetText() const override { return doc_->toPlainText().toStdString(); }
  void SetText(const std::string& Text) override {
    doc_->setPlainText(QString::fromStdString(Text));  // clears the undo stack
    doc_->setModified(false);
  }
  bool Undo() override {
    if (!doc_->isUndoAvailable()) return false;
    doc_->undo();
    // undo() may already have reset the count through undoAvailable, hence the test against going
    // below zero.
    if (steps_ > 0) --steps_;
    return true;
  }
  int UndoSteps() const override { return steps_; }

 private:
  QTextDocument* doc_;
  int steps_ = 0;
  QMetaObject::Connection added_, available_;
};

}  // namespace

std::unique_ptr<TSourceBuffer> CreateTextDocumentBuffer(QTextDocument* Document) {
  return std::make_unique<DocBuffer>(Document);
}

}  // namespace varlen
