// The editor bridge over both buffers the designer has: the one in memory
// and the one on a QTextDocument (the source pane's).
#include <gtest/gtest.h>

#include <QTextDocument>

#include <memory>
#include <string>

#include "../platform_qt/GuiTestEnv.h"
#include "varlen/design/EditorBridge.h"

namespace varlen {
namespace {

// The parameter of the suite: document chooses the buffer on a QTextDocument over the one in
// memory, and name becomes the suffix of the test's name.
struct BufferKind {
  const char* name;
  bool document;
};

// Runs each TEST_P once per kind of buffer, so both must behave alike. Make builds the buffer for
// the current parameter and fills it; the fixture owns it, and the tests hold only a reference.
class BridgeTest : public ::testing::TestWithParam<BufferKind> {
 protected:
  void SetUp() override { guitest::App(); }
  TSourceBuffer& Make(const std::string& text) {
    if (GetParam().document) {
      doc_ = std::make_unique<QTextDocument>();
      buffer_ = CreateTextDocumentBuffer(doc_.get());
    } else {
      buffer_ = std::make_unique<TStringSourceBuffer>();
    }
    // Setting the first text must not count as an undo step; the save test expects exactly one
    // step after its own change.
    buffer_->SetText(text);
    return *buffer_;
  }
  // Declared before buffer_, so it is destroyed after it: the buffer works on this document
  // through a plain pointer.
  std::unique_ptr<QTextDocument> doc_;
  std::unique_ptr<TSourceBuffer> buffer_;
};

TEST_P(BridgeTest, EmptyBufferHasSizeZeroAndNoLines) {
  TSourceBuffer& b = Make("");
  TEditReaderStream s(b);
  EXPECT_EQ(s.GetSize(), 0);
  char c;
  EXPECT_EQ(s.Read(&c, 1), 0);
  TEditorStrings lines;
  lines.LoadFromEditor(b);
  EXPECT_EQ(lines.GetCount(), 0);
}

TEST_P(BridgeTest, LinesCarryTheirOffsetsAndTheLastLineNeedsNoLineEnd) {
  // Ü takes two bytes: offsets count characters of the buffer's text.
  TSourceBuffer& b = Make("int a;\n\nÜber();\nlast");
  TEditorStrings lines;
  lines.LoadFromEditor(b);
  ASSERT_EQ(lines.GetCount(), 4);
  EXPECT_EQ(lines.Get(3), "last");
  const int offsets[] = {0, 7, 8, 17};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(lines.GetObject(i), offsets[i]) << i;
  EXPECT_EQ(lines.LoadedSize(), 21);
}

TEST_P(BridgeTest, ReadAfterTheEndReturnsZero) {
  TSourceBuffer& b = Make("abc");
  TEditReaderStream s(b);
  char buf[8];
  EXPECT_EQ(s.Read(buf, 8), 3);
  EXPECT_EQ(s.Read(buf, 8), 0);
  // Seeking past the end is allowed and returns the position asked for; only the read there yields
  // nothing. From the end, -1 gives 3 - 1 = 2, the place of 'c'.
  EXPECT_EQ(s.Seek(10, soBeginning), 10);
  EXPECT_EQ(s.Read(buf, 8), 0);
  EXPECT_EQ(s.Seek(-1, soEnd), 2);
  EXPECT_EQ(s.Read(buf, 8), 1);
  EXPECT_EQ(buf[0], 'c');
}

TEST_P(BridgeTest, SaveReplacesTheWholeBufferInOneUndoStep) {
  const std::string unit = "void f() {\n}";  // ends in "}" without a line end
  TSourceBuffer& b = Make(unit);
  TEditorStrings lines;
  lines.LoadFromEditor(b);
  lines.Insert(1, "  g();");
  lines.SaveToEditor(b);
  // Saving ends every line, so the last "}" gains a line end it did not have. The undo below must
  // take that away as well.
  EXPECT_EQ(b.GetText(), "void f() {\n  g();\n}\n");
  EXPECT_EQ(b.UndoSteps(), 1);
  ASSERT_TRUE(b.Undo());
  EXPECT_EQ(b.GetText(), unit);
  EXPECT_FALSE(b.Undo());
}

TEST_P(BridgeTest, ClearedListEmptiesTheBuffer) {
  TSourceBuffer& b = Make("a\nb\n");
  TEditorStrings lines;
  lines.LoadFromEditor(b);
  lines.Clear();
  lines.SaveToEditor(b);
  // A list without lines saves as no text at all, not as a single line end.
  EXPECT_EQ(b.GetText(), "");
}

TEST_P(BridgeTest, CarriageReturnsEndLinesToo) {
  // A unit last saved on another system.
  TSourceBuffer& b = Make("ab\r\ncd\r\n");
  TEditorStrings lines;
  lines.LoadFromEditor(b);
  ASSERT_EQ(lines.GetCount(), 2);
  EXPECT_EQ(lines.Get(1), "cd");
  lines.Add("ef");
  lines.SaveToEditor(b);
  EXPECT_EQ(b.GetText(), "ab\ncd\nef\n");
}

INSTANTIATE_TEST_SUITE_P(Buffers, BridgeTest, ::testing::Values(BufferKind{"memory", false}, BufferKind{"document", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// How many characters each request asked for, the one-character probes of
// the size search left out.
std::vector<int> BigRequests(const TStringSourceBuffer& b) {
  std::vector<int> out;
  // A real read of one character is dropped too, so a test that uses this needs a last piece
  // longer than one.
  for (const auto& [pos, count] : b.Requests)
    if (count > 1) out.push_back(count);
  return out;
}

TEST(EditReaderStream, ReadsInRequestsOf31744Characters) {
  for (const int size : {31744, 31745}) {
    TStringSourceBuffer b(std::string(static_cast<size_t>(size), 'x'));
    TEditReaderStream s(b);
    std::string out(static_cast<size_t>(size), '\0');
    EXPECT_EQ(s.Read(out.data(), size), size);
    const std::vector<int> expected = size == 31744 ? std::vector<int>{31744} : std::vector<int>{31744, 1};
    // Checked before GetSize, whose search would add its own probes to Requests. One character
    // over the limit costs a second request: 31745 = 31744 + 1.
    EXPECT_EQ(b.Requests.size(), expected.size()) << size;
    EXPECT_EQ(s.GetSize(), size);
  }
}

TEST(EditReaderStream, LoadFindsTheSizeByHalvingThenReadsOnce) {
  // The text is 31745 + 2 = 31747 long, which leaves 3 for the second read. The second line starts
  // after the 31745 letters and their line end, at 31746.
  TStringSourceBuffer b(std::string(31745, 'y') + "\nz");
  TEditorStrings lines;
  lines.LoadFromEditor(b);
  EXPECT_EQ(lines.LoadedSize(), 31747);
  EXPECT_EQ(BigRequests(b), (std::vector<int>{31744, 3}));
  EXPECT_LE(b.Requests.size(), 34u);  // 31 probes and the two reads
  EXPECT_EQ(lines.GetObject(1), 31746);
}

TEST(EditReaderStream, RefusesWritesAndUnknownOrigins) {
  TStringSourceBuffer b("abc");
  TEditReaderStream s(b);
  try {
    s.Write("x", 1);
    // Reached only if the write went through without an exception.
    FAIL();
  } catch (const EStreamError& e) {
    EXPECT_EQ(e.Message(), "Attempt to write to readonly stream!");
  }
  try {
    s.Seek(0, static_cast<TSeekOrigin>(7));
    FAIL();
  } catch (const EStreamError& e) {
    EXPECT_EQ(e.Message(), "Invalid seek origin, 7");
  }
  EXPECT_FALSE(s.CanWrite());
}

TEST(EditorStrings, CarriageReturnLineEndsCountInOffsets) {
  TStringSourceBuffer b("ab\r\ncd\ref\n");
  TEditorStrings lines;
  lines.LoadFromEditor(b);
  ASSERT_EQ(lines.GetCount(), 3);
  // The pair after "ab" counts as two characters, so "cd" starts at 4; the lone carriage return
  // counts as one, so "ef" starts at 4 + 3 = 7. Saving turns both kinds into plain line feeds.
  EXPECT_EQ(lines.GetObject(1), 4);
  EXPECT_EQ(lines.GetObject(2), 7);
  lines.SaveToEditor(b);
  EXPECT_EQ(b.GetText(), "ab\ncd\nef\n");
}

}  // namespace
}  // namespace varlen
