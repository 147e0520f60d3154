// The writer's RTF as a word processor reads it: LibreOffice converts
// documents that this writer wrote to RTF and to plain text, and both must
// keep the text and the character formatting (font, size, bold, italic,
// underline, strike, colour). Runs where soffice is installed (the
// project's install script installs it), in VARLEN_RTF_LIBREOFFICE when
// that names a work folder to keep, else in a temporary folder.
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "GuiTestEnv.h"
#include "varlen/platform/qt/RtfTextDocument.h"

namespace varlen {
namespace {

namespace fs = std::filesystem;

// A file that is missing or cannot be opened gives an empty string, not an error, so a conversion
// that left no output shows up as a text mismatch in the test.
std::string ReadFile(const fs::path& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// More runs last, so it can add to or override the family and size set here. The empty default is
// tested first because calling an empty std::function throws.
QTextCharFormat Fmt(const QString& family, double size, std::function<void(QTextCharFormat&)> more = {}) {
  QTextCharFormat f;
  f.setFontFamilies({family});
  f.setFontPointSize(size);
  if (more) more(f);
  return f;
}

// The name becomes the stem of the .rtf and .txt files in one folder, so two samples with the same
// name would overwrite each other. The cursor given to build stands in a new, empty document.
struct Sample {
  std::string name;
  std::function<void(QTextCursor&)> build;
};

// The build functions run after Samples has returned, so they capture the helpers below by copy;
// capturing by reference would leave them dangling.
std::vector<Sample> Samples() {
  const auto bold = [](QTextCharFormat& f) { f.setFontWeight(QFont::Bold); };
  const auto italic = [](QTextCharFormat& f) { f.setFontItalic(true); };
  const auto underline = [](QTextCharFormat& f) { f.setFontUnderline(true); };
  const auto strike = [](QTextCharFormat& f) { f.setFontStrikeOut(true); };
  const auto color = [](QColor c) { return [c](QTextCharFormat& f) { f.setForeground(c); }; };
  const auto charset = [](int cs) { return [cs](QTextCharFormat& f) { f.setProperty(RtfCharsetProperty, cs); }; };
  return {
      {"styles",
       [=](QTextCursor& c) {
         c.insertText("plain ", Fmt("Liberation Serif", 12));
         c.insertText("bold ", Fmt("Liberation Serif", 12, bold));
         c.insertText("italic ", Fmt("Liberation Serif", 12, italic));
         c.insertText("underline ", Fmt("Liberation Serif", 12, underline));
         c.insertText("strike ", Fmt("Liberation Serif", 12, strike));
         c.insertText("all", Fmt("Liberation Serif", 12, [=](QTextCharFormat& f) {
                        bold(f);
                        italic(f);
                        underline(f);
                        strike(f);
                      }));
       }},
      {"fonts-and-sizes",
       [=](QTextCursor& c) {
         c.insertText("Arial 8 ", Fmt("Arial", 8));
         // RTF counts font sizes in half points, so 10.5 is still exact (21 half points).
         c.insertText("Courier 10.5 ", Fmt("Courier New", 10.5));
         c.insertText("Times 20 ", Fmt("Times New Roman", 20));
         c.insertBlock();
         c.insertText("DejaVu Sans 36", Fmt("DejaVu Sans", 36));
       }},
      {"colours",
       [=](QTextCursor& c) {
         c.insertText("red ", Fmt("Arial", 10, color(QColor(255, 0, 0))));
         c.insertText("field ", Fmt("Arial", 10, color(QColor(0, 0, 101))));
         c.insertText("gray ", Fmt("Arial", 10, color(QColor(128, 128, 128))));
         // No foreground is set at all here, which LookOf treats the same as black.
         c.insertText("automatic", Fmt("Arial", 10));
       }},
      {"character-sets",
       [=](QTextCursor& c) {
         c.insertText(QString::fromUtf8("Привет, мир "), Fmt("Arial", 11, charset(204)));
         c.insertBlock();
         c.insertText(QString::fromUtf8("Ąžuolas ėjo į šilą "), Fmt("Arial", 11, charset(186)));
         c.insertBlock();
         c.insertText(QString::fromUtf8("Zażółć gęślą jaźń "), Fmt("Arial", 11, charset(238)));
         c.insertBlock();
         c.insertText(QString::fromUtf8("Œuvre – “quoted” € "), Fmt("Arial", 11, charset(0)));
         c.insertText(QString::fromUtf8("中文"), Fmt("DejaVu Sans", 11));
       }},
      {"paragraphs-and-breaks",
       [=](QTextCursor& c) {
         QTextBlockFormat center;
         center.setAlignment(Qt::AlignHCenter);
         // A new document already has one empty block, so that block is formatted in place;
         // insertBlock would leave an empty paragraph above the title.
         c.setBlockFormat(center);
         c.insertText("centred title", Fmt("Arial", 14, bold));
         // The fresh format ends the centring: insertBlock without an argument would copy the
         // format of the block before it. The same is done below so that the page break is not
         // repeated.
         c.insertBlock(QTextBlockFormat());
         c.insertText("a\ttab and a", Fmt("Arial", 10));
         // U+2028 breaks the line inside the paragraph, so the text stays in the same block and no
         // new one starts.
         c.insertText(QString(QChar(0x2028)) + "line break", Fmt("Arial", 10));
         QTextBlockFormat broken;
         broken.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
         c.insertBlock(broken);
         c.insertText("on page two", Fmt("Arial", 10));
         c.insertBlock(QTextBlockFormat());
         c.insertText("braces {} and \\ backslash", Fmt("Arial", 10));
       }},
      {"editor-template",
       [=](QTextCursor& c) {
         c.insertText("^^Orders", Fmt("Arial", 10));
         c.insertBlock();
         c.insertText("@3", Fmt("Arial", 8));
         c.insertBlock();
         c.insertText("Item ", Fmt("Arial", 10));
         c.insertText("NAME", Fmt("Arial", 10, strike));
         c.insertText("??????????", Fmt("Arial", 10));
         c.insertText(" price ", Fmt("Arial", 10));
         c.insertText("PRICE", Fmt("Arial", 10, strike));
         c.insertText("?????^??", Fmt("Arial", 10, bold));
       }},
      {"mixed-runs",
       [=](QTextCursor& c) {
         // Many short runs with every combination, in a fixed pseudo-random order.
         const QString families[] = {"Arial", "Times New Roman", "Courier New", "Liberation Sans"};
         const QString words[] = {"alpha", "beta", "gamma", QString::fromUtf8("žalia"), QString::fromUtf8("мир"),
                                  "42", "x?y", "{z}"};
         const int charsets[] = {0, 186, 204, 238};
         // The fixed seed makes a rerun of the test build the same document, so a failing
         // character can be found again.
         unsigned seed = 12345;
         const auto next = [&seed](unsigned n) {
           // Unsigned overflow simply wraps. The result is taken from the upper 16 bits, as the
           // low bits of such a generator repeat quickly. The first call gives seed 3554416254,
           // then 54236 after the shift, so next(16) returns 12.
           seed = seed * 1103515245u + 12345u;
           return (seed >> 16) % n;
         };
         for (int i = 0; i < 300; ++i) {
           // Each bit switches one attribute, so 0 to 15 covers all combinations; 12 is 4 + 8,
           // underline and strike.
           const unsigned style = next(16);
           // Sizes run from 6 to 20.5 in half-point steps. Capturing by reference is fine here,
           // since Fmt calls the function before it returns.
           QTextCharFormat f = Fmt(families[next(4)], 6 + next(30) / 2.0, [&](QTextCharFormat& g) {
             if (style & 1) bold(g);
             if (style & 2) italic(g);
             if (style & 4) underline(g);
             if (style & 8) strike(g);
             if (next(3) == 0) g.setForeground(QColor(next(256), next(256), next(256)));
           });
           const QString word = words[next(8)];
           // The Cyrillic word is tied to 204, the value the Russian line of the character-sets
           // sample uses; the other words get 0 or 186.
           f.setProperty(RtfCharsetProperty, word == QString::fromUtf8("мир") ? 204 : charsets[next(4) % 2 == 0 ? 0 : 1]);
           c.insertText(word + " ", f);
           if (next(20) == 0) c.insertBlock();
         }
       }},
  };
}

// What a character shows, as the comparison sees it.
std::string LookOf(const QTextCharFormat& f) {
  // The first family stands for the font, so fallback families after it do not count. The
  // character set property is not part of the look either.
  const QStringList families = f.fontFamilies().toStringList();
  std::string look = families.isEmpty() ? "?" : families.front().toStdString();
  char size[16];
  // One decimal keeps half points apart: Arial at 10.5 in red becomes "Arial 10.5 #ff0000".
  snprintf(size, sizeof size, " %.1f", f.fontPointSize());
  look += size;
  if (f.fontWeight() >= QFont::DemiBold) look += " b";
  if (f.fontItalic()) look += " i";
  if (f.fontUnderline()) look += " u";
  if (f.fontStrikeOut()) look += " s";
  // Explicit black and no colour count as equal, so a reader may turn one into the other without
  // causing a difference.
  const bool automatic = !f.hasProperty(QTextFormat::ForegroundBrush) || f.foreground().color() == QColor(0, 0, 0);
  if (!automatic) look += " " + f.foreground().color().name().toStdString();
  return look;
}

struct Char {
  char16_t c;
  std::string look;
};

std::vector<Char> Chars(const QTextDocument& doc) {
  std::vector<Char> chars;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it)
      for (QChar c : it.fragment().text()) chars.push_back({c.unicode(), LookOf(it.fragment().charFormat())});
    // Paragraph ends become a newline with an empty look, so their formatting is not compared. The
    // last block gets none.
    if (b.next().isValid()) chars.push_back({u'\n', ""});
  }
  return chars;
}

std::string PlainOf(const QTextDocument& doc) {
  QString text = doc.toPlainText();
  // In a plain text file a line break and a paragraph end look alike, so both must be newlines
  // before comparing.
  text.replace(QChar(0x2028), QChar('\n'));
  return text.toStdString();
}

TEST(RtfLibreOffice, ReadsTheWritersRtf) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "soffice (LibreOffice) is not installed: the LibreOffice round trip is skipped";
  const char* work = std::getenv("VARLEN_RTF_LIBREOFFICE");
  std::string scratch;
  // An empty variable counts as unset. mkdtemp writes the final name into its array, which ends
  // with this block, so the name is copied to scratch; work then points into scratch, which must
  // stay unchanged.
  if (!work || !*work) {
    char pattern[] = "/tmp/varlen-rtf-lo-XXXXXX";
    if (!::mkdtemp(pattern)) GTEST_FAIL() << "no temporary folder";
    scratch = pattern;
    work = scratch.c_str();
  }
  // The destructor also runs when an ASSERT or the difference limit leaves the test early. With a
  // folder named by the variable, scratch is empty and the results are kept. The error_code form
  // keeps remove_all from throwing in a destructor.
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ec;
      if (!dir.empty()) fs::remove_all(dir, ec);
    }
  } cleanup{scratch};
  guitest::App();
  const fs::path dir = fs::absolute(work);
  // This deletes all that the folder holds, including one named by the variable, so old output
  // cannot pass for a new conversion.
  fs::remove_all(dir);
  fs::create_directories(dir / "out");

  std::vector<Sample> samples = Samples();
  std::vector<std::unique_ptr<QTextDocument>> docs;
  std::string files;
  for (const Sample& s : samples) {
    auto doc = std::make_unique<QTextDocument>();
    doc->setDefaultFont(QFont("Liberation Serif", 12));
    QTextCursor c(doc.get());
    s.build(c);
    const fs::path file = dir / (s.name + ".rtf");
    // The temporary stream closes at the end of the statement, so the file is complete before
    // soffice opens it.
    std::ofstream(file, std::ios::binary) << TextDocumentToRtfBytes(*doc);
    files += " '" + file.string() + "'";
    docs.push_back(std::move(doc));
  }
  // HOME and the profile lie in the work folder, so the user's own LibreOffice settings and any
  // running instance stay out of the conversion.
  const std::string soffice = "cd '" + dir.string() + "' && HOME='" + dir.string() +
                              "' soffice --headless -env:UserInstallation=file://" + dir.string() +
                              "/profile --convert-to ";
  // One start converts all samples. The results keep their names, so they go to out, where they
  // cannot replace the source RTF.
  ASSERT_EQ(std::system((soffice + "rtf --outdir out" + files + " >soffice.log 2>&1").c_str()), 0);
  ASSERT_EQ(std::system((soffice + "'txt:Text (encoded):UTF8' --outdir out" + files + " >>soffice.log 2>&1").c_str()), 0);

  int characters = 0, differences = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const std::string& name = samples[i].name;
    // The text as LibreOffice sees it.
    std::string text = ReadFile(dir / "out" / (name + ".txt"));
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // Line ends were stripped from the converted text but not from the expected one, so a sample
    // that ends with an empty paragraph would fail here.
    EXPECT_EQ(text, PlainOf(*docs[i])) << name;

    // LibreOffice's own RTF, read back here, character by character.
    QTextDocument back;
    // This project's own reader takes part here, so a difference can come from the writer,
    // LibreOffice or RtfToTextDocument; the kept files help to tell which.
    RtfToTextDocument(ReadFile(dir / "out" / (name + ".rtf")), back);
    const std::vector<Char> expected = Chars(*docs[i]);
    std::vector<Char> actual = Chars(back);
    while (!actual.empty() && actual.back().c == u'\n') actual.pop_back();  // a closing empty paragraph
    EXPECT_EQ(actual.size(), expected.size()) << name;
    // Stopping at the shorter length keeps both indexes valid. One lost character shifts those
    // after it, so a single cause can report many differences.
    for (size_t k = 0; k < std::min(actual.size(), expected.size()); ++k) {
      ++characters;
      if (actual[k].c == expected[k].c && actual[k].look == expected[k].look) continue;
      ++differences;
      ADD_FAILURE() << name << " character " << k << ": expected '" << QString(QChar(expected[k].c)).toStdString()
                    << "' " << expected[k].look << ", LibreOffice gave '"
                    << QString(QChar(actual[k].c)).toStdString() << "' " << actual[k].look;
      // The count runs across all samples; the 41st difference ends the whole test, before the
      // summary is printed.
      if (differences > 40) return;
    }
  }
  std::printf("LibreOffice round trip: %zu documents, %d characters compared, %d differences\n", samples.size(),
              characters, differences);
}

}  // namespace
}  // namespace varlen
