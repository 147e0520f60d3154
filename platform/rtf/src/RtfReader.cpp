// The RTF reader: one pass over the bytes with a stack of group states.
//
// Text bytes collect in a pending buffer until the next control word or
// group boundary, so that multi-byte code pages decode whole characters
// (\'hh escapes do not break a run of bytes); the decoded text then goes
// to the destination of the current group: the running text, a font name
// or an \info field. Every other destination's text is dropped.
//
// Robustness: the group stack is bounded (RtfMaxGroupDepth), parameters
// are clamped, \bin skips at most what is left of the input, and nothing
// grows faster than the input.
#include "varlen/platform/rtf/RtfReader.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "RtfCodePages.h"
#include "varlen/viewerpar/CodePage.h"

namespace varlen {

namespace {

using rtf_detail::AppendUtf8;
using rtf_detail::DecodeBytes;

// Decides what becomes of the words and text of a group. Info acts on the field words but drops
// text of its own; InfoField collects one field; Skip ignores words and text, though braces,
// escapes and \bin are still parsed so that the end of the group is found.
enum class Dest : uint8_t { Text, Skip, FontTable, ColorTable, Info, InfoField };
// The order must match Word::InfoTitle to Word::InfoCompany, because controlWord converts by
// subtraction: \author is InfoTitle + 2 and becomes 2, Author.
enum class InfoField : uint8_t { Title, Subject, Author, Keywords, Comments, Operator, Company };

// The control words the reader acts on.
enum class Word : uint8_t {
  // destinations
  FontTable, ColorTable, Info, InfoTitle, InfoSubject, InfoAuthor, InfoKeywords, InfoComments,
  InfoOperator, InfoCompany, KeepText, SkipDest,
  // character formatting
  Plain, Bold, Italic, Underline, UnderlineNone, Strike, FontSize, Font, Color, Background,
  Protect, Super, Sub, NoSuperSub, Hidden, RunLow, RunHigh, RunDouble, RightToLeft, LeftToRight,
  AssociatedSize,
  // paragraphs
  Pard, Par, AlignLeft, AlignCenter, AlignRight, AlignJustify, LeftIndent, RightIndent,
  FirstIndent, SpaceBefore, SpaceAfter, PageBreakBefore,
  // breaks and special characters
  Line, Tab, Page, Sect, Cell, Row, Char,
  // tables
  RowDefaults, InTable, RowLeft, RowGap, RowAlign, RowHeight, RowPad, RowPadUnit, CellPad, CellPadUnit,
  CellBorder, ParaBorder, BorderStyle, BorderNone, BorderWidth, BorderColor, CellMerge, CellVertical,
  CellShading, CellRight,
  // Unicode
  Unicode, UnicodeSkip,
  // document
  Ansi, Mac, Pc, Pca, AnsiCodePage, DefaultFont, PaperWidth, PaperHeight, MarginLeft,
  MarginRight, MarginTop, MarginBottom,
  // font table
  FontCharset, FontPitch, FontFamily,
  // colour table
  Red, Green, Blue,
};

// For table words, value also carries an alignment, a vertical position, a side or a kind of
// merge, so that one case in controlWord serves several spellings.
struct WordInfo {
  Word word;
  uint32_t value = 0;  // the character of Char, the family of FontFamily
};

// The map is built on the first call, which the language makes safe between threads, and only read
// afterwards. Its keys are views of string literals, which live as long as the program; a key made
// from a temporary string would dangle.
const std::unordered_map<std::string_view, WordInfo>& wordTable() {
  static const std::unordered_map<std::string_view, WordInfo> table = [] {
    std::unordered_map<std::string_view, WordInfo> t;
    // emplace keeps the first entry for a name, so a word listed twice has the meaning that was
    // added first.
    const auto add = [&](std::string_view name, Word w, uint32_t v = 0) { t.emplace(name, WordInfo{w, v}); };
    add("fonttbl", Word::FontTable);
    add("colortbl", Word::ColorTable);
    add("info", Word::Info);
    add("title", Word::InfoTitle);
    add("subject", Word::InfoSubject);
    add("author", Word::InfoAuthor);
    add("keywords", Word::InfoKeywords);
    add("doccomm", Word::InfoComments);
    add("comment", Word::InfoComments);
    add("comments", Word::InfoComments);
    add("operator", Word::InfoOperator);
    add("company", Word::InfoCompany);
    // Destinations whose text is running text.
    for (std::string_view w : {"fldrslt", "listtext", "pntext", "field", "shppict"}) add(w, Word::KeepText);
    // Destinations that hold no running text, skipped with everything in them.
    for (std::string_view w :
         {"stylesheet", "pict", "object", "objdata", "header", "headerl", "headerr", "headerf", "footer",
          "footerl", "footerr", "footerf", "footnote", "annotation", "atnid", "atnauthor", "atndate", "atnref",
          "atnparent", "atntime", "atrfstart", "atrfend", "fldinst", "filetbl", "listtable", "listoverridetable",
          "revtbl", "rsidtbl", "generator", "xmlnstbl", "mmathPr", "themedata", "colorschememapping",
          "latentstyles", "datastore", "pgdsctbl", "pn", "pntxta", "pntxtb", "bkmkstart", "bkmkend", "xe", "tc",
          "txe", "private", "nonshppict", "shp", "shpinst", "shprslt", "do", "userprops", "docvar", "template",
          "creatim", "revtim", "printim", "buptim", "hlinkbase", "falt", "panose", "fname", "upr", "ud",
          "background", "passwordhash", "ftnsep", "ftnsepc", "ftncn", "aftnsep", "aftnsepc", "aftncn",
          "pnseclvl", "protusertbl", "wgrffmtfilter", "fchars", "lchars", "bkmkpub", "formfield", "datafield",
          "blipuid", "sp", "sn", "sv", "oldcprops", "oldpprops", "oldtprops", "oldsprops", "operator_",
          "tcn", "xform", "mhtmltag", "htmltag", "svb", "category", "manager", "hlinkbase", "nesttableprops",
          "listpicture", "ffdeftext", "ffformat", "ffhelptext", "ffl", "ffname", "ffstattext", "gridtbl"})
      add(w, Word::SkipDest);
    add("plain", Word::Plain);
    add("b", Word::Bold);
    add("i", Word::Italic);
    for (std::string_view w : {"ul", "uld", "uldash", "uldashd", "uldashdd", "uldb", "ulhwave", "ulldash", "ulth",
                               "ulthd", "ulthdash", "ulthdashd", "ulthdashdd", "ulthldash", "ululdbwave", "ulw",
                               "ulwave"})
      add(w, Word::Underline);
    add("ulnone", Word::UnderlineNone);
    add("strike", Word::Strike);
    add("striked", Word::Strike);
    add("fs", Word::FontSize);
    add("f", Word::Font);
    add("cf", Word::Color);
    add("cb", Word::Background);
    add("highlight", Word::Background);
    add("chcbpat", Word::Background);
    add("protect", Word::Protect);
    add("super", Word::Super);
    add("sub", Word::Sub);
    add("nosupersub", Word::NoSuperSub);
    add("v", Word::Hidden);
    add("loch", Word::RunLow);
    add("hich", Word::RunHigh);
    add("dbch", Word::RunDouble);
    add("rtlch", Word::RightToLeft);
    add("ltrch", Word::LeftToRight);
    add("afs", Word::AssociatedSize);
    add("pard", Word::Pard);
    add("par", Word::Par);
    add("ql", Word::AlignLeft);
    add("qc", Word::AlignCenter);
    add("qr", Word::AlignRight);
    add("qj", Word::AlignJustify);
    add("qd", Word::AlignJustify);
    add("li", Word::LeftIndent);
    add("lin", Word::LeftIndent);
    add("ri", Word::RightIndent);
    add("rin", Word::RightIndent);
    add("fi", Word::FirstIndent);
    add("sb", Word::SpaceBefore);
    add("sa", Word::SpaceAfter);
    add("pagebb", Word::PageBreakBefore);
    add("line", Word::Line);
    add("tab", Word::Tab);
    add("page", Word::Page);
    add("sect", Word::Sect);
    add("cell", Word::Cell);
    add("row", Word::Row);
    // A nested table is read as text of its outer cell.
    add("nestcell", Word::Tab);
    add("nestrow", Word::Par);
    add("trowd", Word::RowDefaults);
    add("intbl", Word::InTable);
    add("trleft", Word::RowLeft);
    add("trgaph", Word::RowGap);
    // The enum travels as a plain number in value and is cast back in controlWord, so it must be
    // stored from the same enum that the case there casts to.
    add("trql", Word::RowAlign, static_cast<uint32_t>(RtfAlignment::Left));
    add("trqc", Word::RowAlign, static_cast<uint32_t>(RtfAlignment::Center));
    add("trqr", Word::RowAlign, static_cast<uint32_t>(RtfAlignment::Right));
    add("trrh", Word::RowHeight);
    // Sides in the order top, left, bottom, right.
    add("trpaddt", Word::RowPad, 0);
    // These side numbers index rowPad_, cellDef_.pad and cellDef_.borders, and
    // finishCellDefinition relies on the odd ones being left and right. A number above 3 would
    // write past those arrays.
    add("trpaddl", Word::RowPad, 1);
    add("trpaddb", Word::RowPad, 2);
    add("trpaddr", Word::RowPad, 3);
    add("trpaddft", Word::RowPadUnit, 0);
    add("trpaddfl", Word::RowPadUnit, 1);
    add("trpaddfb", Word::RowPadUnit, 2);
    add("trpaddfr", Word::RowPadUnit, 3);
    add("clpadt", Word::CellPad, 0);
    add("clpadl", Word::CellPad, 1);
    add("clpadb", Word::CellPad, 2);
    add("clpadr", Word::CellPad, 3);
    add("clpadft", Word::CellPadUnit, 0);
    add("clpadfl", Word::CellPadUnit, 1);
    add("clpadfb", Word::CellPadUnit, 2);
    add("clpadfr", Word::CellPadUnit, 3);
    add("clbrdrt", Word::CellBorder, 0);
    add("clbrdrl", Word::CellBorder, 1);
    add("clbrdrb", Word::CellBorder, 2);
    add("clbrdrr", Word::CellBorder, 3);
    // Borders of paragraphs, rows and pages are not ours: their \brdr
    // words must not change a cell's border.
    for (std::string_view w : {"brdrt", "brdrl", "brdrb", "brdrr", "brdrbtw", "brdrbar", "box", "trbrdrt", "trbrdrl",
                               "trbrdrb", "trbrdrr", "trbrdrh", "trbrdrv", "chbrdr", "pgbrdrt", "pgbrdrl", "pgbrdrb",
                               "pgbrdrr"})
      add(w, Word::ParaBorder);
    // Line styles are not told apart: each of these words just marks the side chosen before as
    // drawn.
    for (std::string_view w : {"brdrs", "brdrth", "brdrsh", "brdrdb", "brdrdot", "brdrdash", "brdrhair", "brdrinset",
                               "brdroutset", "brdrtriple", "brdrdashsm", "brdrdashd", "brdrdashdd", "brdrdashdotstr",
                               "brdrwavy", "brdrwavydb", "brdremboss", "brdrengrave", "brdrframe", "brdrtnthsg",
                               "brdrthtnsg", "brdrtnthtnsg", "brdrtnthmg", "brdrthtnmg", "brdrtnthtnmg", "brdrtnthlg",
                               "brdrthtnlg", "brdrtnthtnlg"})
      add(w, Word::BorderStyle);
    add("brdrnone", Word::BorderNone);
    add("brdrnil", Word::BorderNone);
    add("brdrw", Word::BorderWidth);
    add("brdrcf", Word::BorderColor);
    // 0 and 1 are horizontal, 2 and 3 vertical; the even number starts a merged area and the odd
    // one continues it. The CellMerge case in controlWord decodes them in this way.
    add("clmgf", Word::CellMerge, 0);
    add("clmrg", Word::CellMerge, 1);
    add("clvmgf", Word::CellMerge, 2);
    add("clvmrg", Word::CellMerge, 3);
    add("clvertalt", Word::CellVertical, static_cast<uint32_t>(RtfCellVertical::Top));
    add("clvertalc", Word::CellVertical, static_cast<uint32_t>(RtfCellVertical::Center));
    add("clvertalb", Word::CellVertical, static_cast<uint32_t>(RtfCellVertical::Bottom));
    add("clcbpat", Word::CellShading);
    add("cellx", Word::CellRight);
    add("emdash", Word::Char, 0x2014);
    add("endash", Word::Char, 0x2013);
    add("emspace", Word::Char, 0x2003);
    add("enspace", Word::Char, 0x2002);
    add("qmspace", Word::Char, 0x2005);
    add("bullet", Word::Char, 0x2022);
    add("lquote", Word::Char, 0x2018);
    add("rquote", Word::Char, 0x2019);
    add("ldblquote", Word::Char, 0x201C);
    add("rdblquote", Word::Char, 0x201D);
    add("zwj", Word::Char, 0x200D);
    add("zwnj", Word::Char, 0x200C);
    add("zwbo", Word::Char, 0x200B);
    add("zwnbo", Word::Char, 0x2060);
    add("ltrmark", Word::Char, 0x200E);
    add("rtlmark", Word::Char, 0x200F);
    add("u", Word::Unicode);
    add("uc", Word::UnicodeSkip);
    add("ansi", Word::Ansi);
    add("mac", Word::Mac);
    add("pc", Word::Pc);
    add("pca", Word::Pca);
    add("ansicpg", Word::AnsiCodePage);
    add("deff", Word::DefaultFont);
    add("paperw", Word::PaperWidth);
    add("paperh", Word::PaperHeight);
    add("margl", Word::MarginLeft);
    add("margr", Word::MarginRight);
    add("margt", Word::MarginTop);
    add("margb", Word::MarginBottom);
    add("fcharset", Word::FontCharset);
    add("fprq", Word::FontPitch);
    add("fnil", Word::FontFamily, static_cast<uint32_t>(RtfFontFamily::Nil));
    add("froman", Word::FontFamily, static_cast<uint32_t>(RtfFontFamily::Roman));
    add("fswiss", Word::FontFamily, static_cast<uint32_t>(RtfFontFamily::Swiss));
    add("fmodern", Word::FontFamily, static_cast<uint32_t>(RtfFontFamily::Modern));
    add("fscript", Word::FontFamily, static_cast<uint32_t>(RtfFontFamily::Script));
    add("fdecor", Word::FontFamily, static_cast<uint32_t>(RtfFontFamily::Decor));
    add("ftech", Word::FontFamily, static_cast<uint32_t>(RtfFontFamily::Tech));
    add("fbidi", Word::FontFamily, static_cast<uint32_t>(RtfFontFamily::Bidi));
    add("red", Word::Red);
    add("green", Word::Green);
    add("blue", Word::Blue);
    return t;
  }();
  return table;
}

// Measures beyond these make no sense on paper and only burden a layout.
constexpr int maxIndent = 31680;  // 22 inches
// 63360 twips, 44 inches: the bound for paper, margins and right cell edges.
constexpr int maxPaper = 2 * 31680;

// lo must not exceed hi; a word without a parameter passes 0 here, which is then clamped like a
// given one.
int clampInt(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// The formatting state of a group; a new group starts as a copy of its
// enclosing group's state.
struct State {
  // Reading starts in Text, so bytes that stand outside a group or before a destination word count
  // as running text.
  Dest dest = Dest::Text;
  InfoField infoField = InfoField::Title;
  int fontNumber = -1;  // -1: the default font (\deff)
  // 24 half-points are 12 points, the size that \plain and an \fs without a positive parameter
  // also give.
  int halfPoints = 24;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  bool protect = false;
  bool hidden = false;
  RtfVerticalAlign vertical = RtfVerticalAlign::Normal;
  int colorIndex = -1;  // -1: automatic
  int backgroundIndex = -1;
  // Double-byte runs (\dbch) take their size from \afs given in that
  // context, as word processors write East Asian text; right-to-left
  // (\rtlch) sizes are not ours.
  bool doubleByte = false;
  bool rightToLeft = false;
  int eastAsianHalfPoints = -1;
  RtfParagraphFormat para;
  bool inTable = false;  // \intbl: the paragraph belongs to a table cell
  int uc = 1;  // fallback characters after \uN

  // What \plain does. A new character field of State has to be reset here too, or it would survive
  // \plain; the destination, the paragraph format, the table flag and uc stay as they are.
  void resetCharFormat() {
    fontNumber = -1;
    halfPoints = 24;
    bold = italic = underline = strike = protect = hidden = false;
    vertical = RtfVerticalAlign::Normal;
    colorIndex = backgroundIndex = -1;
    doubleByte = rightToLeft = false;
    eastAsianHalfPoints = -1;
  }
};

// Run splits the input into braces, escapes and bytes. Bytes gather in pending_, flush decodes
// them, deliver sends the text to its destination, and running text ends in para_ through
// appendRunText. finishParagraph moves para_ into the document, finishRow ties cell paragraphs to
// a row, and finishDocument closes what is open and resolves fonts. Since pending_ belongs to the
// state under which it was read, it must be flushed before st_ changes.
class Reader {
 public:
  // Keeps a view, not a copy: the bytes must stay alive until Run returns.
  explicit Reader(std::string_view in) : in_(in) {}
  // Good for one call per Reader, as the document is moved out at the end.
  RtfDocument Run();

 private:
  void openGroup();
  void closeGroup();
  void finishDocument();
  void backslash();
  void controlWord(std::string_view name, bool hasParam, int param);
  void controlSymbol(char c);
  void textByte(uint8_t b, bool escaped);
  void textCode(char32_t code);
  void unicode(int param);
  void flush();
  void deliver(const std::string& utf8);
  void appendRunText(std::string_view text);
  // inCell: the paragraph ends a cell's text or stands in one (\intbl).
  void finishParagraph(bool inCell = false);
  void finishRow();
  void finishCellDefinition(int right);
  std::optional<TColor> colorAt(int index) const;
  void commitFont();
  void commitColor();
  void commitInfo();
  int fontRef(int number) const;
  void resolveFonts();
  int resolveFont(int number) const;
  int codePageNow() const;
  RtfCharFormat currentFormat() const;
  bool restIsBlank() const;

  std::string_view in_;
  size_t pos_ = 0;
  bool done_ = false;

  std::vector<State> stack_;
  State st_;
  // While this is above 0, closing braces are counted off here and leave stack_ alone, so that
  // braces still pair up correctly after too deep a nesting.
  int overflow_ = 0;  // groups opened beyond the depth bound
  // Set by \* and taken by the control word right after it; text, a brace or another symbol in
  // between clears it.
  bool star_ = false;
  int skip_ = 0;  // fallback characters still to skip after \uN
  char32_t highSurrogate_ = 0;

  std::string pending_;  // text bytes not yet decoded
  // Chosen at the first pending byte and used for the whole buffer. That holds because a control
  // word, which alone could change the font, flushes first.
  int pendingCodePage_ = 0;

  RtfDocument doc_;
  // A number defined again points to the newer font; the older one stays in doc_.Fonts, so indexes
  // given out before remain valid.
  std::map<int, int> fontIndex_;  // \f number to index in doc_.Fonts
  int deffNumber_ = 0;
  // An empty entry is the automatic colour, usually entry 0, which many files write as a lone
  // semicolon.
  std::vector<std::optional<TColor>> colors_;
  // Mutable because currentFormat is const and yet has to register the font numbers it meets.
  mutable std::map<int, int> refOfNumber_;  // font number to the reference runs hold
  mutable std::vector<int> refNumbers_;

  RtfParagraph para_;
  // Set by \page and used up by the next finished paragraph, which then carries the page break.
  bool breakBefore_ = false;

  // The table row being read: its definition (kept for the next row until
  // \trowd), the cell being defined, and the paragraphs read into it.
  struct Border {
    // Set by a line style word. A width or colour alone draws nothing.
    bool drawn = false;
    int width = 0;
    std::optional<TColor> color;
  };
  struct CellDefinition {
    Border borders[4];  // top, left, bottom, right
    int pad[4] = {0, 0, 0, 0};
    bool padTwips[4] = {false, false, false, false};
    RtfMerge horizontal = RtfMerge::None;
    RtfMerge vertical = RtfMerge::None;
    RtfCellVertical verticalAlign = RtfCellVertical::Top;
    std::optional<TColor> shading;
  };
  // A following row without \trowd reuses these cells, which is why finishRow works on a copy.
  RtfRow row_;
  int rowPad_[4] = {0, 0, 0, 0};
  bool rowPadTwips_[4] = {false, false, false, false};
  CellDefinition cellDef_;
  int borderSide_ = -1;  // the side of cellDef_ that \brdr words describe
  // Indexes into doc_.Paragraphs, not pointers, because that vector reallocates while the row is
  // being read. Their Row is filled in when the row is finished.
  std::vector<size_t> rowParagraphs_;
  // Cell number for the next paragraph of the row; \cell raises it and the end of the row sets it
  // back to 0.
  int cellIndex_ = 0;

  struct FontEntry {
    bool active = false;
    int number = 0;
    size_t depth = 0;  // of the group that holds the entry's \f
    RtfFont font;
  } fontEntry_;
  int red_ = 0, green_ = 0, blue_ = 0;
  // Tells a colour with components, black included, from an empty entry: \red0\green0\blue0; is
  // black, a bare semicolon is automatic.
  bool colorSeen_ = false;
  std::string infoText_;
};

RtfDocument Reader::Run() {
  while (!done_ && pos_ < in_.size()) {
    const char c = in_[pos_++];
    switch (c) {
      case '{':
        flush();
        skip_ = 0;
        star_ = false;
        openGroup();
        break;
      case '}':
        flush();
        skip_ = 0;
        star_ = false;
        closeGroup();
        break;
      case '\\':
        backslash();
        break;
      case '\r':
      case '\n':
        // Raw line ends merely wrap the source text. They neither make a paragraph nor count as
        // fallback characters, and they leave pending bytes together, so a character may be split
        // across lines.
        break;
      default:
        textByte(static_cast<uint8_t>(c), false);
    }
  }
  // closeGroup has already finished the document if its outermost group was closed; a second call
  // would add to it and resolve the fonts twice.
  if (!done_) finishDocument();
  return std::move(doc_);
}

// The end of the outermost group or of the input: what is still open
// takes the state in effect there.
void Reader::finishDocument() {
  // Pending bytes come first, because they may still belong to the font name or info field that is
  // committed next.
  flush();
  if (fontEntry_.active) commitFont();
  if (st_.dest == Dest::ColorTable && colorSeen_) commitColor();
  if (st_.dest == Dest::InfoField) commitInfo();
  // Text left in a table cell must join the row before finishRow closes it; afterwards it would
  // become a paragraph behind the table.
  if (!para_.Runs.empty() && st_.inTable) finishParagraph(true);
  finishRow();
  // An empty input still yields one paragraph, so a document has at least one, and a \page at the
  // very end gets an empty paragraph to carry its break.
  if (!para_.Runs.empty() || breakBefore_ || doc_.Paragraphs.empty()) finishParagraph();
  // Looked up only now, since \deff normally stands before the font table. If the number was not
  // defined, DefaultFont keeps its initial value.
  if (auto it = fontIndex_.find(deffNumber_); it != fontIndex_.end()) doc_.DefaultFont = it->second;
  resolveFonts();
}

void Reader::openGroup() {
  // Beyond the bound a group gets no state of its own: what it sets applies to the deepest stored
  // group and lasts until that one closes.
  if (static_cast<int>(stack_.size()) >= RtfMaxGroupDepth) {
    ++overflow_;
    return;
  }
  stack_.push_back(st_);
}

// Commits whatever ends with this group while st_ is still the inner state, then restores the
// outer one. The order matters: commitInfo reads the field from st_, and the tests compare the
// inner destination with the outer.
void Reader::closeGroup() {
  if (overflow_ > 0) {
    --overflow_;
    return;
  }
  if (stack_.empty()) return;  // a stray closing brace
  // The document ends with its outermost group, unless more than blanks
  // follow: then those are read as text too.
  if (stack_.size() == 1 && restIsBlank()) {
    finishDocument();
    done_ = true;
    return;
  }
  const State& outer = stack_.back();
  // A font entry ends with its group; groups inside it (alternative
  // names, panose) do not end it.
  if (st_.dest == Dest::FontTable && fontEntry_.active && stack_.size() <= fontEntry_.depth) commitFont();
  // Saves a last colour that lacks its semicolon. The outer destination is compared so that a
  // group nested in the table does not end the colour.
  if (st_.dest == Dest::ColorTable && outer.dest != Dest::ColorTable && colorSeen_) commitColor();
  if (st_.dest == Dest::InfoField && outer.dest != Dest::InfoField) commitInfo();
  st_ = outer;
  stack_.pop_back();
}

// NUL counts as a blank, so padding after the last brace does not keep the document open.
bool Reader::restIsBlank() const {
  for (size_t i = pos_; i < in_.size(); ++i) {
    const char c = in_[i];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\0') return false;
  }
  return true;
}

// ASCII only and independent of the locale, so bytes from 0x80 up cannot become part of a control
// word.
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// -1 marks a character that is no hex digit; backslash then treats the escape as bad.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Runs with pos_ just behind the backslash and leaves it behind the whole word or symbol. A
// control word flushes the pending bytes; \'hh adds to them, since two such escapes may form one
// double-byte character. A lone backslash at the end of the input is dropped.
void Reader::backslash() {
  if (pos_ >= in_.size()) return;
  const char c = in_[pos_];
  if (isLetter(c)) {
    const size_t start = pos_;
    while (pos_ < in_.size() && isLetter(in_[pos_])) ++pos_;
    std::string_view name = in_.substr(start, pos_ - start);
    bool hasParam = false;
    bool negative = false;
    int64_t value = 0;
    // The minus sign belongs to the word only if a digit follows; otherwise it is left in the
    // input and read as text.
    if (pos_ + 1 < in_.size() && in_[pos_] == '-' && isDigit(in_[pos_ + 1])) {
      negative = true;
      ++pos_;
    }
    int digits = 0;
    while (pos_ < in_.size() && isDigit(in_[pos_])) {
      hasParam = true;
      // Ten digits reach at most 9999999999, which fits in 64 bits, and the clamp below brings the
      // result into the range of int. Further digits are still passed over, so they do not turn up
      // as text.
      if (digits < 10) value = value * 10 + (in_[pos_] - '0');  // further digits are dropped
      ++digits;
      ++pos_;
    }
    if (negative) value = -value;
    value = std::clamp<int64_t>(value, INT_MIN, INT_MAX);
    // One space ends the control word and is part of it; a second one is text.
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
    if (name.size() > 32) name = {};  // longer than any control word: unknown
    // Must come before the word takes effect: in "a\b c" the a still has to be stored without
    // bold.
    flush();
    // \bin: raw bytes follow, whatever the destination.
    if (name == "bin") {
      // Limiting the count to what is left keeps pos_ within the input when the number is too
      // large. The bytes are passed over unread, so braces among them do not disturb the group
      // stack.
      if (hasParam && value > 0) pos_ += std::min<size_t>(static_cast<size_t>(value), in_.size() - pos_);
      star_ = false;
      return;
    }
    controlWord(name, hasParam, static_cast<int>(value));
    return;
  }
  if (c == '\'') {
    // Both digits are checked against the end of the input before they are used. \'e9 gives 14 *
    // 16 + 9 = 233, which joins the pending bytes and is decoded with them.
    const int hi = pos_ + 1 < in_.size() ? hexValue(in_[pos_ + 1]) : -1;
    const int lo = pos_ + 2 < in_.size() ? hexValue(in_[pos_ + 2]) : -1;
    if (hi >= 0 && lo >= 0) {
      pos_ += 3;
      textByte(static_cast<uint8_t>(hi * 16 + lo), true);
      return;
    }
    ++pos_;  // a bad escape: drop the "\'" and read on
    return;
  }
  ++pos_;
  controlSymbol(c);
}

void Reader::controlSymbol(char c) {
  switch (c) {
    case '*':
      star_ = true;
      return;
    case '\\':
    case '{':
    case '}':
      // Marked as escaped, which matters to textByte only for a semicolon; the character itself
      // becomes ordinary text.
      textByte(static_cast<uint8_t>(c), true);
      return;
    case '\r':
    case '\n':
      flush();
      // A backslash before a line end means \par. A CR LF pair still gives one paragraph, because
      // Run drops the LF that follows.
      controlWord("par", false, 0);
      return;
    case '~':
      textCode(0x00A0);
      return;
    case '_':
      textCode(0x2011);
      return;
    case '-':
      textCode(0x00AD);
      return;
    default:
      star_ = false;  // \: \| and unknown symbols mean nothing here
      return;
  }
}

// Works in three steps: destinations and Unicode words first, then words of the font or colour
// table, and last formatting, which is acted on in running text alone. The caller must have
// flushed, as nearly every branch changes the state that pending bytes depend on.
void Reader::controlWord(std::string_view name, bool hasParam, int param) {
  const bool star = star_;
  star_ = false;
  skip_ = 0;  // a control word ends the \uN fallback
  // Nothing inside a skipped group can revive it; the destination changes back when closeGroup
  // restores the outer state.
  if (st_.dest == Dest::Skip) return;
  const auto& table = wordTable();
  // An empty name stands for one that was too long and takes the path of an unknown word: ignored,
  // or the group skipped after \*.
  const auto it = name.empty() ? table.end() : table.find(name);
  if (it == table.end()) {
    if (star) st_.dest = Dest::Skip;  // an ignorable destination we do not know
    return;
  }
  const Word w = it->second.word;
  const uint32_t value = it->second.value;
  // For switches: \b and \b1 turn bold on, \b0 turns it off.
  const bool on = !hasParam || param != 0;

  // Destinations and Unicode apply in every destination that is read.
  switch (w) {
    case Word::FontTable:
      st_.dest = Dest::FontTable;
      return;
    case Word::ColorTable:
      st_.dest = Dest::ColorTable;
      // Starts the first entry afresh, so that no components are left over from an earlier table.
      colorSeen_ = false;
      red_ = green_ = blue_ = 0;
      return;
    case Word::Info:
      st_.dest = Dest::Info;
      return;
    case Word::InfoTitle:
    case Word::InfoSubject:
    case Word::InfoAuthor:
    case Word::InfoKeywords:
    case Word::InfoComments:
    case Word::InfoOperator:
    case Word::InfoCompany:
      // Outside \info these words have no field to fill, and their text must not leak into the
      // running text.
      if (st_.dest != Dest::Info) {
        st_.dest = Dest::Skip;
        return;
      }
      st_.dest = Dest::InfoField;
      st_.infoField = static_cast<InfoField>(static_cast<int>(w) - static_cast<int>(Word::InfoTitle));
      infoText_.clear();
      return;
    // The destination stays as it is, even after \*, so the text of a group such as {\*\shppict
    // ...} is still read while the \pict in it is skipped.
    case Word::KeepText:
      return;
    case Word::SkipDest:
      st_.dest = Dest::Skip;
      return;
    case Word::Unicode:
      if (hasParam) unicode(param);
      return;
    case Word::UnicodeSkip:
      st_.uc = hasParam ? clampInt(param, 0, 16) : 1;
      return;
    default:
      break;
  }
  if (star) {
    // \* before a word that is no destination: the group is ignorable all
    // the same.
    st_.dest = Dest::Skip;
    return;
  }

  if (st_.dest == Dest::FontTable) {
    switch (w) {
      case Word::Font:
        // Commits an entry that had no semicolon before the next one takes its place, or its font
        // would be lost.
        if (fontEntry_.active) commitFont();
        fontEntry_ = FontEntry{true, hasParam ? param : 0, stack_.size(), RtfFont{}};
        return;
      case Word::FontCharset:
        if (fontEntry_.active) fontEntry_.font.Charset = static_cast<TFontCharset>(clampInt(param, 0, 255));
        return;
      case Word::FontPitch:
        if (fontEntry_.active) fontEntry_.font.Pitch = static_cast<uint8_t>(clampInt(param, 0, 2));
        return;
      case Word::FontFamily:
        if (fontEntry_.active) fontEntry_.font.Family = static_cast<RtfFontFamily>(value);
        return;
      default:
        return;
    }
  }
  if (st_.dest == Dest::ColorTable) {
    // Limited before the narrowing to uint8_t in commitColor, so 300 gives 255 and does not wrap
    // to 44.
    const int v = clampInt(param, 0, 255);
    switch (w) {
      case Word::Red:
        red_ = v;
        colorSeen_ = true;
        return;
      case Word::Green:
        green_ = v;
        colorSeen_ = true;
        return;
      case Word::Blue:
        blue_ = v;
        colorSeen_ = true;
        return;
      default:
        return;
    }
  }
  if (st_.dest != Dest::Text) return;

  switch (w) {
    case Word::Plain:
      st_.resetCharFormat();
      break;
    case Word::Bold:
      st_.bold = on;
      break;
    case Word::Italic:
      st_.italic = on;
      break;
    case Word::Underline:
      st_.underline = on;
      break;
    case Word::UnderlineNone:
      st_.underline = false;
      break;
    case Word::Strike:
      st_.strike = on;
      break;
    case Word::FontSize:
      // The limits are 1 and 1638 points; zero, a negative or a missing number gives 12 points, so
      // text cannot lose its height.
      st_.halfPoints = hasParam && param > 0 ? clampInt(param, 2, 3276) : 24;
      break;
    case Word::Font:
      st_.fontNumber = hasParam ? param : 0;
      break;
    case Word::Color:
      st_.colorIndex = hasParam ? param : 0;
      break;
    case Word::Background:
      // Unlike for \cf, index 0 means no background here whatever the table holds at 0.
      st_.backgroundIndex = hasParam && param > 0 ? param : -1;
      break;
    case Word::Protect:
      st_.protect = on;
      break;
    case Word::Super:
      st_.vertical = on ? RtfVerticalAlign::Super : RtfVerticalAlign::Normal;
      break;
    case Word::Sub:
      st_.vertical = on ? RtfVerticalAlign::Sub : RtfVerticalAlign::Normal;
      break;
    case Word::NoSuperSub:
      st_.vertical = RtfVerticalAlign::Normal;
      break;
    case Word::Hidden:
      st_.hidden = on;
      break;
    case Word::RunLow:
    case Word::RunHigh:
      st_.doubleByte = false;
      break;
    case Word::RunDouble:
      st_.doubleByte = true;
      break;
    case Word::RightToLeft:
      st_.rightToLeft = true;
      break;
    case Word::LeftToRight:
      st_.rightToLeft = false;
      break;
    case Word::AssociatedSize:
      if (st_.doubleByte && !st_.rightToLeft && hasParam && param > 0) st_.eastAsianHalfPoints = clampInt(param, 2, 3276);
      break;
    case Word::Pard:
      // Restores the paragraph defaults and leaves the table; character formatting is untouched,
      // as that is the task of \plain. A paragraph without \pard inherits the format of the one
      // before.
      st_.para = RtfParagraphFormat{};
      st_.inTable = false;
      break;
    case Word::Par:
      // Inside a table the paragraph stays in the current cell; cellIndex_ does not change, so a
      // cell can hold several paragraphs.
      finishParagraph(st_.inTable);
      break;
    case Word::AlignLeft:
      st_.para.Alignment = RtfAlignment::Left;
      break;
    case Word::AlignCenter:
      st_.para.Alignment = RtfAlignment::Center;
      break;
    case Word::AlignRight:
      st_.para.Alignment = RtfAlignment::Right;
      break;
    case Word::AlignJustify:
      st_.para.Alignment = RtfAlignment::Justify;
      break;
    case Word::LeftIndent:
      st_.para.LeftIndent = clampInt(param, -maxIndent, maxIndent);
      break;
    case Word::RightIndent:
      st_.para.RightIndent = clampInt(param, -maxIndent, maxIndent);
      break;
    case Word::FirstIndent:
      st_.para.FirstIndent = clampInt(param, -maxIndent, maxIndent);
      break;
    case Word::SpaceBefore:
      st_.para.SpaceBefore = clampInt(param, 0, maxIndent);
      break;
    case Word::SpaceAfter:
      st_.para.SpaceAfter = clampInt(param, 0, maxIndent);
      break;
    case Word::PageBreakBefore:
      st_.para.PageBreakBefore = on;
      break;
    case Word::Line:
      appendRunText(RtfLineBreak);
      break;
    case Word::Tab:
      appendRunText("\t");
      break;
    case Word::Cell:
      // The paragraph is finished even when empty, so an empty cell still has one. The number goes
      // up afterwards, because the paragraph belongs to the cell that ends here.
      finishParagraph(true);
      ++cellIndex_;
      break;
    case Word::Page:
      // The page starts with the next paragraph; text before the break on
      // this paragraph keeps it.
      if (!para_.Runs.empty()) finishParagraph();
      breakBefore_ = true;
      break;
    case Word::Sect:
      if (!para_.Runs.empty()) finishParagraph();
      break;
    case Word::Row:
      if (!para_.Runs.empty()) finishParagraph(true);  // text after the last \cell
      finishRow();
      break;
    case Word::RowDefaults:
      // Resets the definition but not the paragraphs read so far. A \trowd repeated just before
      // \row is therefore harmless: finishRow uses the definition in force at that point.
      row_ = RtfRow{};
      for (int i = 0; i < 4; ++i) rowPad_[i] = 0, rowPadTwips_[i] = false;
      cellDef_ = CellDefinition{};
      borderSide_ = -1;
      break;
    case Word::InTable:
      st_.inTable = true;
      break;
    case Word::RowLeft:
      row_.Left = clampInt(param, -maxIndent, maxIndent);
      break;
    case Word::RowGap:
      row_.Gap = clampInt(param, 0, maxIndent);
      break;
    case Word::RowAlign:
      row_.Alignment = static_cast<RtfAlignment>(value);
      break;
    case Word::RowHeight:
      // A negative \trrh is an exact height; it is taken as a least one.
      row_.MinHeight = clampInt(param < 0 ? -param : param, 0, maxIndent);
      break;
    case Word::RowPad:
      rowPad_[value] = clampInt(param, 0, maxIndent);
      break;
    case Word::RowPadUnit:
      // A padding counts only if its unit word has parameter 3, twips. Value and unit may come in
      // either order, since they meet first in finishCellDefinition.
      rowPadTwips_[value] = param == 3;
      break;
    case Word::CellPad:
      cellDef_.pad[value] = clampInt(param, 0, maxIndent);
      break;
    case Word::CellPadUnit:
      cellDef_.padTwips[value] = param == 3;
      break;
    case Word::CellBorder:
      borderSide_ = static_cast<int>(value);
      // Choosing a side clears it, so a repeated definition replaces the earlier one; the \brdr
      // words that follow then fill it in.
      cellDef_.borders[value] = Border{};
      break;
    case Word::ParaBorder:
      borderSide_ = -1;
      break;
    case Word::BorderStyle:
      if (borderSide_ >= 0) cellDef_.borders[borderSide_].drawn = true;
      break;
    case Word::BorderNone:
      if (borderSide_ >= 0) cellDef_.borders[borderSide_].drawn = false;
      break;
    case Word::BorderWidth:
      if (borderSide_ >= 0) cellDef_.borders[borderSide_].width = clampInt(param, 0, 1440);
      break;
    case Word::BorderColor:
      // Turned into a colour at once, so the colour table has to come before the row; an index
      // outside it leaves the colour empty.
      if (borderSide_ >= 0) cellDef_.borders[borderSide_].color = colorAt(hasParam ? param : 0);
      break;
    case Word::CellMerge:
      if (value < 2) cellDef_.horizontal = value == 0 ? RtfMerge::First : RtfMerge::Next;
      else cellDef_.vertical = value == 2 ? RtfMerge::First : RtfMerge::Next;
      break;
    case Word::CellVertical:
      cellDef_.verticalAlign = static_cast<RtfCellVertical>(value);
      break;
    case Word::CellShading:
      cellDef_.shading = colorAt(hasParam ? param : 0);
      break;
    case Word::CellRight:
      // \cellx closes the definition, so the words for a cell must stand before its \cellx.
      finishCellDefinition(clampInt(param, -maxPaper, maxPaper));
      break;
    case Word::Char: {
      std::string s;
      AppendUtf8(s, value);
      appendRunText(s);
      break;
    }
    case Word::Ansi:
      break;  // the default reading already falls back to Windows-1252
    case Word::Mac:
      doc_.CodePage = 10000;
      break;
    case Word::Pc:
      doc_.CodePage = 437;
      break;
    case Word::Pca:
      doc_.CodePage = 850;
      break;
    case Word::AnsiCodePage:
      // Takes effect for bytes read from here on; a missing, zero or negative number leaves the
      // code page as it was.
      if (hasParam && param > 0) doc_.CodePage = clampInt(param, 1, 65535);
      break;
    case Word::DefaultFont:
      deffNumber_ = hasParam ? param : 0;
      break;
    case Word::PaperWidth:
      doc_.PaperWidth = clampInt(param, 0, maxPaper);
      break;
    case Word::PaperHeight:
      doc_.PaperHeight = clampInt(param, 0, maxPaper);
      break;
    case Word::MarginLeft:
      doc_.MarginLeft = clampInt(param, 0, maxPaper);
      break;
    case Word::MarginRight:
      doc_.MarginRight = clampInt(param, 0, maxPaper);
      break;
    case Word::MarginTop:
      doc_.MarginTop = clampInt(param, 0, maxPaper);
      break;
    case Word::MarginBottom:
      doc_.MarginBottom = clampInt(param, 0, maxPaper);
      break;
    default:
      break;
  }
}

// Decides whether a byte counts at all and then only stores it; decoding waits for flush. The skip
// test comes before the table tests, so a fallback character is dropped even when it is a
// semicolon.
void Reader::textByte(uint8_t b, bool escaped) {
  star_ = false;
  if (st_.dest == Dest::Skip || st_.dest == Dest::Info) return;
  if (skip_ > 0) {
    --skip_;
    return;
  }
  if (st_.dest == Dest::ColorTable) {
    // An escaped semicolon, \'3b, is no separator; other bytes in the colour table, such as
    // blanks, are dropped.
    if (b == ';' && !escaped) commitColor();
    return;
  }
  if (st_.dest == Dest::FontTable && b == ';' && !escaped) {
    // The name still lies in pending_ and has to reach fontEntry_ before commitFont closes the
    // entry.
    flush();
    if (fontEntry_.active) commitFont();
    return;
  }
  if (st_.dest == Dest::FontTable && !fontEntry_.active) return;
  if (highSurrogate_) {
    // Cleared before deliver, or appendRunText would put in the replacement character a second
    // time.
    highSurrogate_ = 0;
    flush();
    deliver("\xEF\xBF\xBD");
  }
  if (pending_.empty()) pendingCodePage_ = codePageNow();
  pending_ += static_cast<char>(b);
}

// A character given by a control word or symbol: counts as one fallback
// character after \uN.
void Reader::textCode(char32_t code) {
  star_ = false;
  // Bytes read earlier must be stored before this character to keep the order of the text, and
  // that holds even when the character itself is skipped.
  flush();
  if (skip_ > 0) {
    --skip_;
    return;
  }
  std::string s;
  AppendUtf8(s, code);
  if (st_.dest == Dest::Text) {
    appendRunText(s);
  } else if (st_.dest == Dest::FontTable || st_.dest == Dest::InfoField) {
    flush();
    deliver(s);
  }
}

void Reader::unicode(int param) {
  if (st_.dest != Dest::Text && st_.dest != Dest::FontTable && st_.dest != Dest::InfoField) return;
  const char32_t unit = static_cast<char32_t>(param < 0 ? param + 65536 : param) & 0xFFFF;
  std::string s;
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    if (highSurrogate_) AppendUtf8(s, 0xFFFD);
    highSurrogate_ = unit;
  } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
    if (highSurrogate_) {
      AppendUtf8(s, 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00));
      highSurrogate_ = 0;
    } else {
      AppendUtf8(s, 0xFFFD);
    }
  } else {
    if (highSurrogate_) AppendUtf8(s, 0xFFFD);
    highSurrogate_ = 0;
    AppendUtf8(s, unit);
  }
  if (!s.empty()) deliver(s);
  skip_ = st_.uc;
}

// pending_ is emptied before the text is delivered and goes to the destination in st_, so callers
// must flush before they change st_.
void Reader::flush() {
  if (pending_.empty()) return;
  const std::string text = DecodeBytes(pending_, pendingCodePage_);
  pending_.clear();
  deliver(text);
}

// Decoded text to the current destination, without the characters that a
// document never holds.
void Reader::deliver(const std::string& utf8) {
  std::string clean;
  clean.reserve(utf8.size());
  const bool inText = st_.dest == Dest::Text;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c == '\0' || c == '\r' || c == '\n') continue;
    // A tab or another control character may stay in running text but not in a font name or an
    // info field.
    if (!inText && c < 0x20) continue;
    if (c == 0xE2 && i + 2 < utf8.size() && utf8[i + 1] == '\x80' && utf8[i + 2] == '\xA9') {  // U+2029
      if (inText) clean += RtfLineBreak;
      // Passes the other two bytes of the character; the loop itself steps over the first.
      i += 2;
      continue;
    }
    clean += static_cast<char>(c);
  }
  if (clean.empty()) return;
  switch (st_.dest) {
    case Dest::Text:
      appendRunText(clean);
      break;
    case Dest::FontTable:
      if (fontEntry_.active) fontEntry_.font.Name += clean;
      break;
    case Dest::InfoField:
      infoText_ += clean;
      break;
    default:
      break;
  }
}

void Reader::appendRunText(std::string_view text) {
  // Hidden text is left out of the document altogether, along with tabs and line breaks inside it.
  if (st_.hidden || text.empty()) return;
  if (highSurrogate_) {
    // Must be cleared before the call to itself below, which would otherwise not end.
    highSurrogate_ = 0;
    appendRunText("\xEF\xBF\xBD");
  }
  RtfCharFormat format = currentFormat();
  // Joins text of equal format, so a paragraph read in many small pieces does not become as many
  // runs. Fonts compare by reference here, which works because fontRef gives the same number the
  // same reference.
  if (!para_.Runs.empty() && para_.Runs.back().Format == format) {
    para_.Runs.back().Text += text;
    return;
  }
  para_.Runs.push_back(RtfRun{std::move(format), std::string(text)});
}

// Format and mark take the state at the end of the paragraph, so a \qc set anywhere before \par
// applies to the whole of it. Called without inCell, it closes an open row first.
void Reader::finishParagraph(bool inCell) {
  // A paragraph outside the table ends a row that lacks its \row.
  if (!inCell) finishRow();
  para_.Format = st_.para;
  para_.Format.PageBreakBefore = st_.para.PageBreakBefore || breakBefore_;
  para_.MarkFormat = currentFormat();
  if (inCell) {
    para_.Cell = cellIndex_;
    // Recorded before the push_back, when the size is still the index this paragraph will get.
    rowParagraphs_.push_back(doc_.Paragraphs.size());
  }
  doc_.Paragraphs.push_back(std::move(para_));
  para_ = RtfParagraph{};
  breakBefore_ = false;
}

// The row read so far becomes a row of the document. Cells without a
// \cellx of their own get an inch each after the last defined one.
void Reader::finishRow() {
  if (rowParagraphs_.empty()) {
    cellIndex_ = 0;
    return;
  }
  RtfRow row = row_;
  // The cell number does not fall within a row, so the last paragraph has the highest. Two defined
  // cells and a last paragraph in cell 2 make used 3, and the loop adds one cell that ends 1440
  // twips after the second.
  const int used = doc_.Paragraphs[rowParagraphs_.back()].Cell + 1;
  while (static_cast<int>(row.Cells.size()) < used) {
    RtfCellFormat cell;
    const int start = row.Cells.empty() ? row.Left : row.Cells.back().Right;
    cell.Right = std::min(start + 1440, maxPaper);
    cell.PadLeft = cell.PadRight = row.Gap;
    row.Cells.push_back(cell);
  }
  const int index = static_cast<int>(doc_.Rows.size());
  doc_.Rows.push_back(std::move(row));
  for (size_t p : rowParagraphs_) doc_.Paragraphs[p].Row = index;
  rowParagraphs_.clear();
  cellIndex_ = 0;
}

// Merges what was said about the cell with the defaults of the row as they are now; row words that
// come later no longer affect it.
void Reader::finishCellDefinition(int right) {
  RtfCellFormat cell;
  cell.Right = right;
  RtfBorder* borders[4] = {&cell.Top, &cell.Left, &cell.Bottom, &cell.RightBorder};
  int* pads[4] = {&cell.PadTop, &cell.PadLeft, &cell.PadBottom, &cell.PadRight};
  for (int i = 0; i < 4; ++i) {
    const Border& b = cellDef_.borders[i];
    // A drawn border without a usable width gets 10 twips; a side that is not drawn keeps the
    // default RtfBorder, whatever width or colour was given.
    if (b.drawn) *borders[i] = RtfBorder{b.width > 0 ? b.width : 10, b.color};
    // Without a unit of twips a padding is void: \trgaph stands then.
    const bool sideways = i % 2 == 1;
    *pads[i] = cellDef_.padTwips[i] ? cellDef_.pad[i] : rowPadTwips_[i] ? rowPad_[i] : sideways ? row_.Gap : 0;
  }
  cell.Horizontal = cellDef_.horizontal;
  cell.Vertical = cellDef_.vertical;
  cell.VerticalAlign = cellDef_.verticalAlign;
  cell.Shading = cellDef_.shading;
  row_.Cells.push_back(cell);
  // The next cell starts from defaults. Without this, borders, merging and shading would carry
  // over to it.
  cellDef_ = CellDefinition{};
  borderSide_ = -1;
}

// An empty result stands for the automatic colour, for an index of -1 and for one the table does
// not have.
std::optional<TColor> Reader::colorAt(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= colors_.size()) return std::nullopt;
  return colors_[static_cast<size_t>(index)];
}

std::string trim(std::string s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Closes the entry first, so that the checks of active elsewhere do not commit it again. The
// blanks trimmed off come from the space after a control word or before the semicolon.
void Reader::commitFont() {
  fontEntry_.active = false;
  fontEntry_.font.Name = trim(std::move(fontEntry_.font.Name));
  fontIndex_[fontEntry_.number] = static_cast<int>(doc_.Fonts.size());
  doc_.Fonts.push_back(std::move(fontEntry_.font));
  fontEntry_.font = RtfFont{};
}

// Adds one entry per semicolon, empty ones too, since \cf counts them.
// {\colortbl;\red255\green0\blue0;} gives an empty entry 0 and red as entry 1.
void Reader::commitColor() {
  colors_.push_back(colorSeen_ ? std::optional<TColor>(MakeColor(static_cast<uint8_t>(red_), static_cast<uint8_t>(green_),
                                                                 static_cast<uint8_t>(blue_)))
                               : std::nullopt);
  red_ = green_ = blue_ = 0;
  colorSeen_ = false;
}

// Reads the field from st_, so it has to run before the outer state is restored. A field given
// twice keeps the later text.
void Reader::commitInfo() {
  std::string text = trim(std::move(infoText_));
  infoText_.clear();
  RtfInfo& info = doc_.Info;
  switch (st_.infoField) {
    case InfoField::Title:
      info.Title = std::move(text);
      break;
    case InfoField::Subject:
      info.Subject = std::move(text);
      break;
    case InfoField::Author:
      info.Author = std::move(text);
      break;
    case InfoField::Keywords:
      info.Keywords = std::move(text);
      break;
    case InfoField::Comments:
      info.Comments = std::move(text);
      break;
    case InfoField::Operator:
      info.Operator = std::move(text);
      break;
    case InfoField::Company:
      info.Company = std::move(text);
      break;
  }
}

// Runs hold references to font numbers until the end: a font table may
// come after text, or define a number again.
int Reader::fontRef(int number) const {
  auto [it, added] = refOfNumber_.emplace(number, static_cast<int>(refNumbers_.size()));
  if (added) refNumbers_.push_back(number);
  return it->second;
}

// Runs once, at the end: it turns references into indexes of doc_.Fonts, and a second pass would
// take those indexes for references. Numbers that were not defined fall back to the default font,
// so neighbouring runs can become equal and are joined again.
void Reader::resolveFonts() {
  const auto resolve = [&](RtfCharFormat& f) {
    f.Font = resolveFont(f.Font < 0 ? -1 : refNumbers_[static_cast<size_t>(f.Font)]);
  };
  for (RtfParagraph& para : doc_.Paragraphs) {
    resolve(para.MarkFormat);
    std::vector<RtfRun> merged;
    merged.reserve(para.Runs.size());
    for (RtfRun& run : para.Runs) {
      resolve(run.Format);
      if (!merged.empty() && merged.back().Format == run.Format) {
        merged.back().Text += run.Text;
      } else {
        merged.push_back(std::move(run));
      }
    }
    para.Runs = std::move(merged);
  }
}

// Tries the number itself, then the \deff font; -1 means that neither is in the font table.
int Reader::resolveFont(int number) const {
  if (number < 0) number = deffNumber_;
  if (auto it = fontIndex_.find(number); it != fontIndex_.end()) return it->second;
  if (auto it = fontIndex_.find(deffNumber_); it != fontIndex_.end()) return it->second;
  return -1;
}

// The charset of the font in use wins; without a font, a charset or a code page for it, the
// document's code page holds. The font table must thus precede the text it applies to. A font name
// is read by the charset of its own entry, if \fcharset came before it.
int Reader::codePageNow() const {
  const RtfFont* font = nullptr;
  if (st_.dest == Dest::FontTable) {
    font = fontEntry_.active ? &fontEntry_.font : nullptr;
  } else if (st_.dest == Dest::Text) {
    const int index = resolveFont(st_.fontNumber);
    font = index >= 0 ? &doc_.Fonts[static_cast<size_t>(index)] : nullptr;
  }
  if (font && font->Charset) {
    if (const int cp = CodePageOfCharset(*font->Charset); cp != 0) return cp;
  }
  return doc_.CodePage;
}

// Colours are resolved here and now, while the font stays a reference until resolveFonts.
RtfCharFormat Reader::currentFormat() const {
  const auto color = [&](int index) { return colorAt(index); };
  RtfCharFormat f;
  f.Font = st_.fontNumber < 0 ? -1 : fontRef(st_.fontNumber);
  f.HalfPoints = st_.doubleByte && st_.eastAsianHalfPoints > 0 ? st_.eastAsianHalfPoints : st_.halfPoints;
  f.Bold = st_.bold;
  f.Italic = st_.italic;
  f.Underline = st_.underline;
  f.Strike = st_.strike;
  f.Protected = st_.protect;
  f.Vertical = st_.vertical;
  f.Color = color(st_.colorIndex);
  f.Background = color(st_.backgroundIndex);
  return f;
}

}  // namespace

// Does not ask for the RTF signature: bytes without it are read as running text. LooksLikeRtf is
// the test for that.
RtfDocument ReadRtf(std::string_view Rtf) { return Reader(Rtf).Run(); }

// Skips leading blanks and compares five characters, so no version digit is needed. For empty or
// blank input i equals the size, which substr allows, and the answer is false.
bool LooksLikeRtf(std::string_view Bytes) {
  size_t i = 0;
  while (i < Bytes.size() && (Bytes[i] == ' ' || Bytes[i] == '\t' || Bytes[i] == '\r' || Bytes[i] == '\n')) ++i;
  return Bytes.substr(i, 5) == "{\\rtf";
}

}  // namespace varlen
