// An HTML document cut into sections for display: the head, then the body
// in chunks that start at every PAGE element (a page break) and, inside a
// long page, at a safe place (a top-level table row or a block outside
// tables) once a chunk has grown past its size. Any run of chunks can be
// shown on its own: each chunk knows the elements open where it starts,
// and is emitted as "close them, marker, reopen them, own text".
//
// Also found in one pass: the title, the named anchors, the forms and their
// controls (which the emitted text shows as clickable images), and the
// plain text of each chunk for finding and copying.
//
// The scanner is forgiving, as browsers are: unknown elements are kept as
// they are, end tags without a start are ignored, a tag without its ">"
// runs to the end of the text. Comments, SCRIPT and STYLE content are
// skipped. The text is UTF-8 (decoded from the file's character set first);
// its line ends are read as LF, whatever the file wrote (CR LF, CR).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "varlen/platform/HtmlEntities.h"  // DecodeHtmlEntities

namespace varlen {

struct HtmlFormControl {
  enum Kind : uint8_t { CheckBox, Radio, Submit, Reset, Text, Password, Hidden, Image, Button, Other };
  Kind ControlKind = Other;
  std::string Name;
  std::string Value;    // the VALUE attribute ("on" for a check box without one)
  bool Checked = false;  // as the page sets it
  int Form = -1;         // index into Forms(); -1 outside a form
  int Chunk = 0;
};

struct HtmlForm {
  std::string Action, Target, EncType, Method;
};

struct HtmlChunk {
  // A piece of the chunk's text replaced when it is emitted.
  struct Edit {
    size_t Begin = 0;
    size_t End = 0;
    int Control = -1;  // the form control shown here; -1 drops the text
  };
  size_t Begin = 0;  // the chunk's own text: Text()[Begin, End)
  size_t End = 0;
  bool PageStart = false;  // follows a PAGE element
  int Page = 1;            // page number, from 1
  std::string Reopen;      // start tags of the elements open at Begin, outermost first
  std::string Close;       // the end tags that close them, innermost first
  // Where the outermost table open at Begin starts (its start tag), so that
  // the pieces of one table cut apart can be given the same columns; npos
  // when no table is open there.
  size_t OpenTable = std::string::npos;
  std::vector<Edit> Edits;
};

class HtmlSource {
 public:
  static constexpr size_t kDefaultChunkBytes = 16 * 1024;

  // An empty document: one empty chunk, one page.
  HtmlSource();
  explicit HtmlSource(std::string Utf8, size_t ChunkBytes = kDefaultChunkBytes);

  const std::string& Text() const { return text_; }
  // Everything before the body's content (the BODY start tag included).
  std::string_view Head() const { return std::string_view(text_).substr(0, bodyBegin_); }
  // The TITLE element's text, entities decoded and blanks collapsed.
  const std::string& Title() const { return title_; }

  const std::vector<HtmlChunk>& Chunks() const { return chunks_; }
  int ChunkCount() const { return static_cast<int>(chunks_.size()); }
  // 1 + the number of PAGE elements.
  int PageCount() const { return pages_; }
  // The first chunk of a page (1-based); -1 outside 1..PageCount().
  int ChunkOfPage(int Page) const;
  // The bytes a chunk's own text takes.
  size_t ChunkBytes(int Chunk) const;

  // Named anchors (A NAME, A ID) in document order, with their chunk.
  const std::vector<std::pair<std::string, int>>& Anchors() const { return anchors_; }
  // The chunk of a named anchor (exact match first, then without regard to
  // case); -1 when there is none.
  int ChunkOfAnchor(std::string_view Name) const;

  const std::vector<HtmlFormControl>& Controls() const { return controls_; }
  const std::vector<HtmlForm>& Forms() const { return forms_; }

  // The marker anchor name of a chunk: the emitted text starts each chunk
  // with a small paragraph holding this anchor.
  static std::string MarkerName(int Chunk);
  // The chunk of a marker name; -1 for other names.
  static int ChunkOfMarker(std::string_view Name);

  struct EmitOptions {
    // The HTML that stands for a form control (by index into Controls()).
    std::function<std::string(int Control)> RenderControl;
    // Page-start chunks after the first emitted one break the printed page.
    bool PageBreaks = false;
  };
  // The head and the chunks First..Last (clamped), ready for the display.
  std::string Emit(int First, int Last, const EmitOptions& Options) const;

  // The plain text of a chunk: blocks and table rows end in "\n", table
  // cells of a row are separated by "\x1F", runs of blanks are one blank,
  // entities are decoded (a non-breaking space stays U+00A0).
  std::string PlainText(int Chunk) const;

 private:
  void Scan(size_t ChunkBytes);

  std::string text_;
  size_t bodyBegin_ = 0;
  std::string title_;
  std::vector<HtmlChunk> chunks_;
  int pages_ = 1;
  std::vector<std::pair<std::string, int>> anchors_;
  std::vector<HtmlFormControl> controls_;
  std::vector<HtmlForm> forms_;
};

}  // namespace varlen
