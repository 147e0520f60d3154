// The reader stream and the line list of the editor bridge, and the buffer
// in memory.
#include "varlen/design/EditorBridge.h"

#include <algorithm>
#include <cstring>

namespace varlen {

// Serves the buffer's current text, not a copy, so the buffer must outlive the reader.
class StringReader : public TEditReader {
 public:
  explicit StringReader(TStringSourceBuffer& b) : b_(b) {}
  int GetText(int Position, char* Buffer, int Count) override {
    // Logged before the checks, so requests that return nothing are recorded too.
    b_.Requests.emplace_back(Position, Count);
    // The negative test comes first: cast to size_t, a negative position would become a huge one.
    if (Position < 0 || Count <= 0 || static_cast<size_t>(Position) >= b_.text_.size()) return 0;
    const size_t n = std::min(static_cast<size_t>(Count), b_.text_.size() - static_cast<size_t>(Position));
    std::memcpy(Buffer, b_.text_.data() + Position, n);
    return static_cast<int>(n);
  }

 private:
  TStringSourceBuffer& b_;
};

// Edits go straight into the buffer's text. The destructor then files the text from before as one
// undo step, however many calls were made, so Undo sees the edit only once the writer is gone.
class StringWriter : public TEditWriter {
 public:
  explicit StringWriter(TStringSourceBuffer& b) : b_(b), before_(b.text_) {}
  ~StringWriter() override {
    // A writer that changed nothing leaves no undo step and does not mark the buffer modified.
    if (changed_) {
      b_.undo_.push_back(std::move(before_));
      b_.SetModified(true);
    }
  }
  void DeleteTo(int Position) override {
    const size_t to = std::min(static_cast<size_t>(std::max(Position, 0)), b_.text_.size());
    if (to <= at_) return;
    // at_ stays put, since the text behind the gap moves up to it. With at_ 0, DeleteTo(4) on
    // "abcdef" leaves "ef", and an Insert then lands before the "e".
    b_.text_.erase(at_, to - at_);
    changed_ = true;
  }
  void Insert(const char* Text) override {
    const size_t n = std::strlen(Text);
    b_.text_.insert(std::min(at_, b_.text_.size()), Text, n);
    at_ += n;
    changed_ |= n > 0;
  }

 private:
  TStringSourceBuffer& b_;
  std::string before_;
  size_t at_ = 0;
  bool changed_ = false;
};

std::unique_ptr<TEditReader> TStringSourceBuffer::CreateReader() { return std::make_unique<StringReader>(*this); }
std::unique_ptr<TEditWriter> TStringSourceBuffer::CreateUndoableWriter() { return std::make_unique<StringWriter>(*this); }

void TStringSourceBuffer::SetText(const std::string& Text) {
  text_ = Text;
  // The saved steps belong to the replaced text, so they go with it.
  undo_.clear();
}

bool TStringSourceBuffer::Undo() {
  if (undo_.empty()) return false;
  text_ = std::move(undo_.back());
  undo_.pop_back();
  return true;
}

// --- TEditReaderStream -------------------------------------------------------

TEditReaderStream::TEditReaderStream(TEditorInterface& Editor) : reader_(Editor.CreateReader()) {}

TEditReaderStream::~TEditReaderStream() = default;

// May return less than Count, since it stops when the reader has no more to give.
int64_t TEditReaderStream::Read(void* Buffer, int64_t Count) {
  char* to = static_cast<char*>(Buffer);
  int64_t remaining = Count, total = 0;
  while (remaining > 0) {
    const int asked = static_cast<int>(std::min<int64_t>(remaining, kChunk));
    const int got = reader_->GetText(position_, to, asked);
    if (got <= 0) break;  // the buffer has ended
    position_ += got;
    to += got;
    total += got;
    remaining -= got;
    // A short answer means the end was reached, so the size is known without the search in
    // GetSize. An answer of 0 sets nothing, as position_ may lie beyond the end.
    if (size_ < 0 && got < asked) size_ = position_;
  }
  return total;
}

int64_t TEditReaderStream::Write(const void*, int64_t) { throw EStreamError("Attempt to write to readonly stream!"); }

int64_t TEditReaderStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  switch (static_cast<int>(Origin)) {
    case soBeginning:
      position_ = static_cast<int32_t>(Offset);
      break;
    case soCurrent:
      position_ = static_cast<int32_t>(position_ + Offset);
      break;
    case soEnd:
      // Offset is added here too, so a negative one moves back from the end.
      position_ = static_cast<int32_t>(GetSize() + Offset);
      break;
    default:
      throw EStreamError("Invalid seek origin, " + std::to_string(static_cast<int>(Origin)));
  }
  return position_;
}

// The reader can't tell its size, so it is found by halving: positions below low can be read,
// those above high can't. For 5 bytes, position 4 answers and 5 does not, which leaves low at 5.
// The result is kept, so later changes to the buffer are not noticed.
int64_t TEditReaderStream::GetSize() {
  if (size_ >= 0) return size_;
  // 64 bits are needed because low + high can exceed the 32-bit range.
  int64_t low = 0, high = 2147483647;
  char c;
  while (high >= low) {
    const int64_t middle = (low + high) / 2;
    if (reader_->GetText(static_cast<int>(middle), &c, 1) == 1)
      low = middle + 1;
    else
      high = middle - 1;
  }
  size_ = static_cast<int32_t>(low);
  return size_;
}

// --- TEditorStrings ------------------------------------------------------------

void TEditorStrings::Delete(int Index) { lines_.erase(lines_.begin() + Index); }

// An index out of range is moved to the nearest end. The 0 stands where loaded lines carry their
// offset in the text.
void TEditorStrings::Insert(int Index, const std::string& S) {
  lines_.insert(lines_.begin() + std::clamp(Index, 0, GetCount()), {S, 0});
}

std::string TEditorStrings::Text() const {
  std::string out;
  for (const auto& l : lines_) {
    out += l.first;
    out += '\n';  // source files on this system end their lines with LF
  }
  return out;
}

void TEditorStrings::LoadFromEditor(TEditorInterface& Editor) {
  TEditReaderStream reader(Editor);
  const int64_t size = reader.GetSize();
  std::string text(static_cast<size_t>(size), '\0');
  // Cut to what was really read, so no padding zeros end up in the lines.
  text.resize(static_cast<size_t>(reader.Read(text.data(), size)));
  // Kept for SaveToEditor, which deletes exactly this much.
  size_ = static_cast<int32_t>(reader.GetSize());

  lines_.clear();
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    lines_.emplace_back(text.substr(at, end - at), static_cast<int>(at));
    at = end;
    // CR LF, a lone CR and a lone LF each count as one break. "a\r\n\r\nb" gives "a" at 0, an
    // empty line at 3 and "b" at 5.
    if (at < text.size() && text[at] == '\r') ++at;
    if (at < text.size() && text[at] == '\n') ++at;
  }
}

// Relies on size_ from LoadFromEditor, so load from the same editor first. Deleting before
// inserting keeps the new text out of the deleted range.
void TEditorStrings::SaveToEditor(TEditorInterface& Editor) {
  auto writer = Editor.CreateUndoableWriter();
  // The whole buffer goes: what was loaded is all replaced.
  writer->DeleteTo(size_);
  writer->Insert(Text().c_str());
}

}  // namespace varlen
