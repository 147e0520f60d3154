// The HTML display control: a QTextBrowser holding a window of chunks of
// the document, a scroll bar over the whole document's position axis, and
// the whole-document operations (find, copy, print) over all chunks.
//
// Window invariants: the display holds chunks first..last of the source,
// each starting with its marker paragraph; markerPos and realTop hold the
// document position and the y of each marker (realTop of the first is 0).
// In whole mode (first 0, last the final chunk) the position axis is the
// display's own y; otherwise chunk k spans [vtop[k], vtop[k+1]) of the
// axis, its length estimated once per document from its byte count, and
// positions inside a shown chunk map linearly onto its real extent.
#include "varlen/platform/qt/HtmlViewer.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QSet>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QTextTable>
#include <QTimer>
#include <QUrl>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <list>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "varlen/platform/Exception.h"
#include "varlen/platform/HtmlEntities.h"
#include "varlen/platform/MessageDialog.h"
#include "varlen/platform/Stream.h"
#include "varlen/platform/qt/Canvas.h"
#include "varlen/platform/qt/HtmlSource.h"
#include "varlen/platform/qt/Menus.h"
#include "varlen/platform/qt/Panels.h"
#include "varlen/platform/qt/QtPrinter.h"
#include "varlen/platform/qt/PdfJoin.h"
#include "PrintThreads.h"
#include "varlen/viewerpar/CodePage.h"

namespace varlen {
namespace {

using ResourceFn = std::function<QVariant(int Type, const QUrl& Name)>;

// One value for the whole process, not one per viewer: StyleSheet reads it each time a window is
// loaded or a print is laid out, so a new style shows from the next such moment on.
TFontStyles g_hotSpotStyle{fsUnderline};

// Prefix of the links and pictures RenderControl makes up: "varlen-form:3" is the link of control
// 3, "varlen-form:check:1" the picture of a checked box. LoadResource and FollowLink test for it
// first, so these names reach neither the application's handlers nor the file system.
constexpr const char* kFormScheme = "varlen-form:";
// A batch of chunks for printing closes once it holds at least this much, so it may run over by up
// to its last chunk.
constexpr size_t kPrintBatchBytes = 256 * 1024;

// The display, with its decisions handed to the viewer through three hooks. An empty hook is
// allowed and means nothing is done for it, which the viewer's destructor uses to cut the display
// off before deleting it.
class BrowserView : public QTextBrowser {
 public:
  explicit BrowserView(QWidget* parent) : QTextBrowser(parent) {}
  ResourceFn Resource;
  std::function<bool(QKeyEvent*)> Key;
  std::function<bool(QContextMenuEvent*)> Context;

  QVariant loadResource(int type, const QUrl& name) override {
    // The base class is not asked, so QTextBrowser does not look for files on its own; an invalid
    // variant means there is no such resource.
    return Resource ? Resource(type, name) : QVariant();
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    // A hook returns true when it has dealt with the event; the browser then must not see the key,
    // or it would scroll a second time within the held chunks.
    if (Key && Key(e)) return;
    QTextBrowser::keyPressEvent(e);
  }
  void contextMenuEvent(QContextMenuEvent* e) override {
    if (Context && Context(e)) return;
    // An ignored event goes on to the parent widget; QTextBrowser's own context menu does not
    // appear.
    e->ignore();
  }
};

// A document for printing that asks the viewer for its images.
class PrintDocument : public QTextDocument {
 public:
  explicit PrintDocument(ResourceFn fn) : resource_(std::move(fn)) {}
  QVariant loadResource(int type, const QUrl& name) override {
    // Called from setHtml or the layout, so on whichever thread lays the document out.
    return resource_ ? resource_(type, name) : QVariant();
  }

 private:
  ResourceFn resource_;
};

// Draws the 13 by 13 picture of a check box or radio button, the size that RenderControl writes
// into its IMG tag; the two must change together.
QImage ControlImage(bool radio, bool on) {
  QImage img(13, 13, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  // Only the circle is smoothed; the straight lines of the box stay sharp.
  p.setRenderHint(QPainter::Antialiasing, radio);
  p.setPen(QColor(0x60, 0x60, 0x60));
  p.setBrush(Qt::white);
  if (radio) {
    // The half-pixel offset puts the centre of the one-pixel pen on pixel centres: from 0.5 to
    // 12.5 the outline covers pixels 0 to 12, the full picture.
    p.drawEllipse(QRectF(0.5, 0.5, 12, 12));
    if (on) {
      p.setBrush(Qt::black);
      p.setPen(Qt::NoPen);
      p.drawEllipse(QRectF(3.5, 3.5, 6, 6));
    }
  } else {
    p.drawRect(0, 0, 12, 12);
    if (on) {
      p.setPen(QPen(Qt::black, 2));
      p.drawLine(3, 6, 5, 9);
      p.drawLine(5, 9, 10, 3);
    }
  }
  return img;
}

// Reads the whole file without any newline conversion. Failing to open and failing to read both
// throw EFOpenError, so callers that read before changing state keep that state on failure.
std::string ReadFileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw EFOpenError("Cannot open file \"" + name + "\": " + std::strerror(errno), name, errno);
  std::ostringstream ss;
  ss << in.rdbuf();
  // The test is on the file, not on ss: an empty file puts ss into its fail state because nothing
  // was inserted, yet it is a valid empty document.
  if (in.bad()) throw EFOpenError("Cannot read file \"" + name + "\"", name, errno);
  return ss.str();
}

// The folder that relative names are resolved against: "/docs/a.html" gives "/docs". Without a
// file name it is the current folder, and a name that cannot be made absolute is used as given.
std::string FolderOf(const std::string& file) {
  if (file.empty()) return std::filesystem::current_path().string();
  std::error_code ec;
  auto abs = std::filesystem::absolute(file, ec);
  return (ec ? std::filesystem::path(file) : abs).parent_path().string();
}

// The message of an exception thrown by an application's handler called
// from inside the display; shown once the display's work is done.
void ShowLater(const std::string& message) {
  if (message.empty()) return;
  // A zero timer fires when control is back in the event loop, after the layout or signal that
  // failed has unwound. The message is captured by value because the caller's string is gone by
  // then.
  QTimer::singleShot(0, qApp, [message] { GuardedCall([&] { ShowMessage(message); }); });
}

// Runs f and turns whatever it throws into a message shown later, since an exception must not pass
// through Qt's layout or signal code. The rest of f is skipped, so f should not leave shared state
// half changed.
template <class F>
void Shielded(F&& f) {
  try {
    f();
  } catch (...) {
    ShowLater(CurrentExceptionMessage());
  }
}

// The chunk whose marker paragraph Block is; -1 for any other block. A
// marker holds one non-breaking space carrying its anchor (blanks around it
// are allowed, so that stray white space cannot hide one).
int MarkerChunkOf(const QTextBlock& Block) {
  // Measure asks this for each block of the window, so longer paragraphs are turned away before
  // their text is built. The length counts the block's separator: at most seven characters pass.
  if (Block.length() > 8) return -1;
  // Not trimmed(): to Qt the non-breaking space is white space too.
  QString text = Block.text();
  text.remove(QLatin1Char(' '));
  if (text != QString(QChar::Nbsp)) return -1;
  // The anchor name decides: a paragraph of the document that merely consists of a non-breaking
  // space has no marker name and gives -1.
  for (auto it = Block.begin(); !it.atEnd(); ++it)
    for (const QString& name : it.fragment().charFormat().anchorNames())
      if (const int k = HtmlSource::ChunkOfMarker(name.toStdString()); k >= 0) return k;
  return -1;
}

}  // namespace

// State and work of the viewer. Show takes a new document and resets what belongs to the old one;
// LoadWindow fills the display with some chunks and Measure records where they lie; SetPositionV
// moves along the axis, loading another window when needed. Finding, copying and printing go
// through src, so they also reach chunks the display does not hold.
struct THTMLViewer::Impl {
  THTMLViewer* q = nullptr;
  BrowserView* display = nullptr;
  QScrollBar* bar = nullptr;
  LoadTuning tuning;

  // Not null from the start, so the accessors work before a document is loaded. The window code
  // counts on at least one chunk: Measure writes realTop[0] without asking.
  std::shared_ptr<HtmlSource> src = std::make_shared<HtmlSource>();
  // Empty for a document loaded from a string.
  std::string file;
  std::string baseDir;
  // Settled by Show for each document and unchanged until the next one.
  bool whole = true;
  int first = 0;
  int last = 0;
  std::vector<int> markerPos;
  std::vector<double> realTop;
  double realBottom = 0;
  // N() + 1 entries, the last being the length of the whole axis; the start value describes one
  // chunk of no height.
  std::vector<int> vtop{0, 0};
  // Whether vtop holds the estimate for this document. It is made once, from the first window, so
  // that places on the axis do not shift while other windows are loaded.
  bool calibrated = false;
  // The current state of each control, by its index in src->Controls(); kinds that cannot be
  // checked have an entry too, so that the indexes agree.
  std::vector<char> checked;
  // The plain text of each chunk, made when first wanted by finding or copying; mutable because
  // those methods are const.
  mutable std::vector<std::optional<QString>> plain;

  // A place in the document that outlives a change of window: the chunk and the distance from its
  // marker. A plain QTextCursor position means something else after each LoadWindow.
  struct DocPos {
    int chunk = 0;
    int offset = 0;
  };
  // Where the next Find starts; it follows the user's cursor and the end of the last match.
  DocPos caret;
  // Set by SelectAll. The display can select only the chunks it holds, so in a partly held
  // document this flag makes copying take the text of every chunk instead.
  bool wholeSelected = false;
  // Above zero while the viewer itself changes the display or the bar; the signal handlers then
  // hold back, so that its own changes are not taken for the user's. A counter, as such stretches
  // nest: LoadWindow calls AlignSplitTables, which counts too.
  int programmatic = 0;
  // One check or measurement is already waiting in the event loop; further requests until it runs
  // are dropped, so a burst of signals costs one.
  bool edgePending = false;
  bool measurePending = false;

  // A document to return to. One from a file is read again from file; one from a string has an
  // empty file and keeps its bytes here.
  struct Entry {
    std::string file;
    std::string base;
    std::shared_ptr<const std::string> bytes;  // documents from strings
    int position = 0;
  };
  // Newest first: index 0 is the document loaded last, higher indexes are older ones.
  std::vector<Entry> history;
  int historyIndex = -1;
  // At 0 no history is kept.
  int historyMax = 0;

  bool viewImages = true;
  bool positionBackground = false;
  THTMLBorderStyle border = htSingle;
  TFontCharset charset = DEFAULT_CHARSET;
  TColor background = clWindow;
  TColor fontColor = clWindowText;
  TColor hotSpotColor = clBlue;
  std::string fontName = "Times New Roman";
  std::string preFontName = "Courier New";
  int fontSize = 12;
  int imageCacheCount = 5;
  TComponent* popup = nullptr;
  // The image used last is in front and the one at the back is dropped first. Show leaves this
  // list alone, so images stay over a change of document.
  std::list<std::pair<QString, QImage>> imageCache;
  // Column widths of tables cut apart by chunks, by the table's place in the
  // text: every piece of one table gets the same columns.
  std::map<size_t, QVector<QTextLength>> tableWidths;
  QSet<QString> missingImages;  // asked for once per document

  int N() const { return src->ChunkCount(); }

  // --- Styles -------------------------------------------------------------
  QFont DefaultFont() const {
    QFont f(QString::fromStdString(fontName));
    // Qt refuses point sizes of zero or less.
    f.setPointSize(std::max(1, fontSize));
    return f;
  }

  QString StyleSheet() const {
    // Underline and strike-out together give "underline line-through"; strike-out alone leaves a
    // leading blank, trimmed below; neither gives "none", which switches off the underline Qt
    // gives links by itself.
    QString decoration = g_hotSpotStyle.Contains(fsUnderline) ? QStringLiteral("underline") : QString();
    if (g_hotSpotStyle.Contains(fsStrikeOut)) decoration += QStringLiteral(" line-through");
    if (decoration.isEmpty()) decoration = QStringLiteral("none");
    // The selector a[href] keeps anchors that only carry a name in the body colour.
    return QStringLiteral("body { color: %1; } a[href] { color: %2; text-decoration: %3; font-weight: %4; "
                          "font-style: %5; } pre, tt, code, kbd, samp { font-family: \"%6\"; }")
        .arg(QString::fromStdString(ColorToHtml(fontColor)), QString::fromStdString(ColorToHtml(hotSpotColor)),
             decoration.trimmed(), g_hotSpotStyle.Contains(fsBold) ? QStringLiteral("bold") : QStringLiteral("normal"),
             g_hotSpotStyle.Contains(fsItalic) ? QStringLiteral("italic") : QStringLiteral("normal"),
             QString::fromStdString(preFontName));
  }

  // Has to run before setHtml: Qt applies a default style sheet only to HTML set afterwards.
  void ApplyStyles(QTextDocument* doc) const {
    doc->setDefaultFont(DefaultFont());
    doc->setDefaultStyleSheet(StyleSheet());
  }

  void ApplyPalette() {
    QPalette p = display->palette();
    p.setColor(QPalette::Base, ToQColor(background));
    p.setColor(QPalette::Text, ToQColor(fontColor));
    p.setColor(QPalette::Link, ToQColor(hotSpotColor));
    display->setPalette(p);
  }

  // --- Controls -----------------------------------------------------------
  std::string RenderControl(int index) const {
    const HtmlFormControl& c = src->Controls()[static_cast<size_t>(index)];
    const std::string href = std::string(kFormScheme) + std::to_string(index);
    const bool on = index < static_cast<int>(checked.size()) && checked[static_cast<size_t>(index)];
    switch (c.ControlKind) {
      case HtmlFormControl::CheckBox:
      case HtmlFormControl::Radio:
        return "<A HREF=\"" + href + "\"><IMG SRC=\"" + kFormScheme +
               (c.ControlKind == HtmlFormControl::Radio ? "radio:" : "check:") + (on ? "1" : "0") +
               "\" WIDTH=13 HEIGHT=13></A>";
      case HtmlFormControl::Submit:
      case HtmlFormControl::Reset:
      case HtmlFormControl::Button:
      case HtmlFormControl::Image: {
        std::string caption = c.Value.empty() ? (c.ControlKind == HtmlFormControl::Reset ? "Reset" : "Submit") : c.Value;
        return "<A HREF=\"" + href + "\" STYLE=\"text-decoration:none\">[&nbsp;" + EscapeHtml(caption) +
               "&nbsp;]</A>";
      }
      case HtmlFormControl::Text:
      case HtmlFormControl::Password: {
        // One star for each byte of the value, so the password itself does not get into the
        // display's document.
        std::string shown = c.ControlKind == HtmlFormControl::Password ? std::string(c.Value.size(), '*') : c.Value;
        return "<SPAN STYLE=\"background-color:#f0f0f0\">&nbsp;" + EscapeHtml(shown) + "&nbsp;</SPAN>";
      }
      case HtmlFormControl::Hidden:
      case HtmlFormControl::Other:
        break;
    }
    // Hidden and other controls show nothing, but a hidden one still takes part in Submit.
    return {};
  }

  // The HTML of chunks a to b, both included, with the controls in their present state. The
  // display asks for it without page breaks, printing with them.
  std::string EmitWindow(int a, int b, bool pageBreaks) const {
    HtmlSource::EmitOptions opts;
    opts.RenderControl = [this](int i) { return RenderControl(i); };
    opts.PageBreaks = pageBreaks;
    return src->Emit(a, b, opts);
  }

  // Shows the new state of control Index in place (no reload).
  void RefreshControl(int index) {
    const HtmlFormControl& c = src->Controls()[static_cast<size_t>(index)];
    // A control outside the window needs no repainting: its chunk is rendered from checked when it
    // is next loaded.
    if (c.Chunk < first || c.Chunk > last) return;
    const QString href = QString::fromLatin1(kFormScheme) + QString::number(index);
    const bool on = checked[static_cast<size_t>(index)];
    const QString image = QString::fromLatin1(kFormScheme) +
                          (c.ControlKind == HtmlFormControl::Radio ? QStringLiteral("radio:") : QStringLiteral("check:")) +
                          (on ? QStringLiteral("1") : QStringLiteral("0"));
    QTextDocument* doc = display->document();
    const int from = markerPos[static_cast<size_t>(c.Chunk - first)];
    for (QTextBlock b = doc->findBlock(from); b.isValid(); b = b.next()) {
      // The next chunk's marker ends the search; the last chunk has no such marker and is searched
      // to the document's end.
      if (c.Chunk < last && b.position() >= markerPos[static_cast<size_t>(c.Chunk - first + 1)]) break;
      for (auto it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        const QTextCharFormat cf = f.charFormat();
        // Both tests are needed: the link tells which control it is, and the image format finds
        // its picture rather than text carrying the same link.
        if (!cf.isImageFormat() || cf.anchorHref() != href) continue;
        ++programmatic;
        QTextCursor cur(doc);
        cur.setPosition(f.position());
        cur.setPosition(f.position() + f.length(), QTextCursor::KeepAnchor);
        // Copied from the present format, so size and link stay. Only the name changes, for
        // example from "check:0" to "check:1" at its end, and with it the picture LoadResource is
        // asked for.
        QTextImageFormat imf = cf.toImageFormat();
        imf.setName(image);
        cur.setCharFormat(imf);
        --programmatic;
        return;
      }
    }
  }

  // Sets a check box either way, but a radio button only on: switching one on switches the others
  // of its group off, and asking to switch one off does nothing. An index out of range is ignored.
  void SetChecked(int index, bool on) {
    if (index < 0 || index >= static_cast<int>(checked.size())) return;
    const HtmlFormControl& c = src->Controls()[static_cast<size_t>(index)];
    if (c.ControlKind == HtmlFormControl::CheckBox) {
      checked[static_cast<size_t>(index)] = on;
      RefreshControl(index);
    } else if (c.ControlKind == HtmlFormControl::Radio && on) {
      for (size_t i = 0; i < checked.size(); ++i) {
        const HtmlFormControl& o = src->Controls()[i];
        // A group is the radio buttons with the same form and the same name; only those that are
        // on need a new picture.
        if (o.ControlKind == HtmlFormControl::Radio && o.Form == c.Form && o.Name == c.Name && checked[i]) {
          checked[i] = false;
          RefreshControl(static_cast<int>(i));
        }
      }
      checked[static_cast<size_t>(index)] = true;
      RefreshControl(index);
    }
  }

  // Carries out a button: a reset button puts the checks of its form back to the document's own,
  // any other collects the form's "name=value" lines for OnFormSubmit. Without that handler such a
  // button does nothing.
  void Submit(int index) {
    const HtmlFormControl& button = src->Controls()[static_cast<size_t>(index)];
    if (!q->OnFormSubmit || button.ControlKind == HtmlFormControl::Reset) {
      if (button.ControlKind == HtmlFormControl::Reset)
        for (size_t i = 0; i < checked.size(); ++i)
          if (src->Controls()[i].Form == button.Form && checked[i] != src->Controls()[i].Checked) {
            checked[i] = src->Controls()[i].Checked;
            RefreshControl(static_cast<int>(i));
          }
      return;
    }
    TStringList results;
    for (size_t i = 0; i < checked.size(); ++i) {
      const HtmlFormControl& c = src->Controls()[i];
      // Controls without a name are not sent, nor those of other forms.
      if (c.Form != button.Form || c.Name.empty()) continue;
      switch (c.ControlKind) {
        case HtmlFormControl::CheckBox:
        case HtmlFormControl::Radio:
          // One that is off adds no line at all, rather than an empty value.
          if (checked[i]) results.push_back(c.Name + "=" + c.Value);
          break;
        case HtmlFormControl::Text:
        case HtmlFormControl::Password:
        case HtmlFormControl::Hidden:
          results.push_back(c.Name + "=" + c.Value);
          break;
        default:
          // Of the buttons only the one pressed adds its line, so the receiver can tell which it
          // was.
          if (static_cast<int>(i) == index) results.push_back(c.Name + "=" + c.Value);
      }
    }
    HtmlForm form;
    // A negative Form means the button stands outside any form; action, target, encoding and
    // method are then the defaults of an empty HtmlForm.
    if (button.Form >= 0) form = src->Forms()[static_cast<size_t>(button.Form)];
    q->OnFormSubmit(q, form.Action, form.Target, form.EncType, form.Method, results);
  }

  // --- Resources ----------------------------------------------------------
  std::string LocalPath(const QUrl& url) const {
    // Only names without a scheme and file: addresses have a local path. Anything else, such as
    // http:, gives the empty string, which callers take as nothing to load.
    if (!url.scheme().isEmpty() && url.scheme() != QLatin1String("file")) return {};
    if (url.scheme() == QLatin1String("file")) return url.toLocalFile().toStdString();
    // "my%20plan.png" names the file "my plan.png".
    std::string path = QUrl::fromPercentEncoding(url.path().toUtf8()).toStdString();
    if (path.empty()) return {};
    std::filesystem::path p(path);
    // With the base "/docs/a", "../img/x.png" becomes "/docs/a/../img/x.png" and then, normalised
    // below, "/docs/img/x.png".
    if (p.is_relative()) p = std::filesystem::path(baseDir) / p;
    return p.lexically_normal().string();
  }

  // Finds an image and moves it to the front, so that those in use are dropped last. A null image
  // means it is not held; CacheImage takes no null images, so the two cannot be confused.
  QImage CachedImage(const QString& key) {
    for (auto it = imageCache.begin(); it != imageCache.end(); ++it)
      if (it->first == key) {
        imageCache.splice(imageCache.begin(), imageCache, it);
        return imageCache.front().second;
      }
    return {};
  }

  void CacheImage(const QString& key, const QImage& image) {
    // A count of 0 switches the cache off.
    if (imageCacheCount <= 0 || image.isNull()) return;
    imageCache.emplace_front(key, image);
    while (static_cast<int>(imageCache.size()) > imageCacheCount) imageCache.pop_back();
  }

  // Answers each request of the display and of printing on this thread. Control pictures come
  // first, then style sheets; an image is sought in the cache, then from OnImageRequest, then from
  // OnBitmapRequest, and last as a local file, the first that yields a picture winning.
  QVariant LoadResource(int type, const QUrl& url) {
    const QString name = url.toString();
    if (name.startsWith(QLatin1String(kFormScheme))) {
      const bool radio = name.contains(QLatin1String("radio:"));
      return ControlImage(radio, name.endsWith(QLatin1Char('1')));
    }
    if (type == QTextDocument::StyleSheetResource) {
      const std::string path = LocalPath(url);
      if (path.empty()) return {};
      try {
        // The bytes are decoded with the viewer's character set, as the document's own are.
        return QString::fromStdString(DecodeForDisplay(ReadFileBytes(path), charset));
      } catch (...) {
        // A style sheet that cannot be read counts as absent; the document is shown without it.
        return {};
      }
    }
    // With images off the answer comes before the name is looked up or noted as missing, so
    // switching them on asks for them afresh.
    if (type != QTextDocument::ImageResource || !viewImages) return {};
    if (QImage cached = CachedImage(name); !cached.isNull()) return cached;
    // Qt may ask again whenever it lays the text out anew; without this the application's handlers
    // would be called each time for an image that does not exist.
    if (missingImages.contains(name)) return {};
    const std::string srcName = name.toStdString();
    QImage image;
    // Each handler is shielded by itself: when one throws, its message is shown later and the next
    // source is still tried.
    Shielded([&] {
      if (!q->OnImageRequest) return;
      TStream* stream = nullptr;
      q->OnImageRequest(q, srcName, stream);
      if (!stream) return;
      std::string bytes;
      // Reading starts at the beginning whatever position the application left the stream at. The
      // stream is only read here, not freed.
      stream->Seek(0, soBeginning);
      char buf[65536];
      for (int64_t n; (n = stream->Read(buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<size_t>(n));
      image = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
    });
    // Also tried when the stream held bytes that are not a readable image.
    if (image.isNull())
      Shielded([&] {
        if (!q->OnBitmapRequest) return;
        TBitmap* bitmap = nullptr;
        uint32_t color = clNone;
        q->OnBitmapRequest(q, srcName, bitmap, color);
        if (!bitmap || bitmap->Image.isNull()) return;
        // In this format each pixel is one QRgb with its alpha in the top byte, which the loop
        // below relies on; the conversion also works on a copy, not on the application's bitmap.
        image = bitmap->Image.convertToFormat(QImage::Format_ARGB32);
        // A colour other than clNone is the transparent one: pixels equal to it in red, green and
        // blue, whatever their alpha, become fully transparent.
        if (color != clNone) {
          const QRgb key = ToQColor(color).rgb();
          for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
              if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF)) line[x] = 0;
          }
        }
      });
    if (image.isNull()) {
      const std::string path = LocalPath(url);
      if (!path.empty()) image.load(QString::fromStdString(path));
    }
    if (image.isNull()) {
      // Remembered until the next document is shown.
      missingImages.insert(name);
      return {};
    }
    CacheImage(name, image);
    return image;
  }

  // --- The window -----------------------------------------------------------
  const QString& PlainQ(int k) const {
    // The reference handed out stays valid until Show replaces the list.
    auto& slot = plain[static_cast<size_t>(k)];
    if (!slot) slot = QString::fromStdString(src->PlainText(k));
    return *slot;
  }

  // The chunks to hold for showing the axis from VFrom to VTo (estimated),
  // grown after it to WindowBytes; MinLast forces chunks up to it in.
  std::pair<int, int> ChooseRange(double vFrom, double vTo, int minLast = -1, int maxFirst = INT_MAX) const {
    // Example for the growth: with WindowBytes at 100 and chunks of 40 bytes, a wanted range of
    // chunk 2 alone holds 40, takes in 3 for 80 and 4 for 120, and ends as 2 to 4. Chunks are
    // added only behind, so text before the place shown must be asked for through VFrom or
    // maxFirst.
    const int n = N();
    int a = std::min(ChunkAtV(std::max(0.0, vFrom)), maxFirst);
    // The default minLast of -1 loses against the other two and so forces nothing; a forced one
    // beyond the document is cut to the last chunk.
    int b = std::max({a, ChunkAtV(std::max(vFrom, vTo)), std::min(minLast, n - 1)});
    // Needed because maxFirst can be below 0, when a caller asks for the chunk before the first.
    a = std::clamp(a, 0, n - 1);
    size_t bytes = 0;
    for (int k = a; k <= b; ++k) bytes += src->ChunkBytes(k);
    while (b + 1 < n && bytes < tuning.WindowBytes) bytes += src->ChunkBytes(++b);
    return {a, b};
  }

  // The first window of a document, before chunk heights are known: enough
  // bytes, and two chunks at least so that the estimate has some basis.
  std::pair<int, int> FirstWindow() const {
    const int n = N();
    int b = 0;
    size_t bytes = src->ChunkBytes(0);
    while (b + 1 < n && (bytes < tuning.WindowBytes || b < 1)) bytes += src->ChunkBytes(++b);
    return {0, b};
  }

  // A window for showing v at the top of the view, with half a view of reserve below it.
  std::pair<int, int> WindowAt(double v) const {
    return ChooseRange(v, v + 1.5 * std::max(1, Viewport()));
  }

  // The last marker at or before p names the chunk. With first 4 and markers at 0, 500 and 1200,
  // position 700 lies behind the second marker and gives chunk 5, offset 200.
  DocPos ToDocPos(int p) const {
    auto it = std::upper_bound(markerPos.begin(), markerPos.end(), p);
    const int i = std::max(0, static_cast<int>(it - markerPos.begin()) - 1);
    return {first + i, p - markerPos[static_cast<size_t>(i)]};
  }

  // The way back, -1 when the chunk is not held, so callers must load its window first or do
  // without. The offset is clamped because the document's last position is one below its character
  // count.
  int FromDocPos(const DocPos& d) const {
    if (d.chunk < first || d.chunk > last) return -1;
    const int limit = std::max(0, display->document()->characterCount() - 1);
    return std::clamp(markerPos[static_cast<size_t>(d.chunk - first)] + d.offset, 0, limit);
  }

  // Replaces the display's text by chunks a to b and measures them. It does not set the scroll
  // position: setHtml loses it, and callers put it back with ToReal, which from here on speaks of
  // the new window.
  void LoadWindow(int a, int b) {
    ++programmatic;
    const QTextCursor old = display->textCursor();
    // Before the first load there are no markers to reckon positions from.
    const bool hadSelection = old.hasSelection() && !markerPos.empty();
    const DocPos selAnchor = hadSelection ? ToDocPos(old.anchor()) : DocPos{};
    const DocPos selPos = hadSelection ? ToDocPos(old.position()) : DocPos{};
    QTextDocument* doc = display->document();
    // Before setHtml, which is when the style sheet is used.
    ApplyStyles(doc);
    display->setHtml(QString::fromStdString(EmitWindow(a, b, false)));
    // Both must be set before Measure, which sizes and indexes its lists by them.
    first = a;
    last = b;
    Measure();
    // New column widths wrap the cells differently and so move what follows; the first measurement
    // is then out of date.
    if (AlignSplitTables()) Measure();
    if (hadSelection) {
      const int pa = FromDocPos(selAnchor);
      const int pp = FromDocPos(selPos);
      // A selection with an end outside the new window is dropped rather than cut short.
      if (pa >= 0 && pp >= 0) {
        QTextCursor c(doc);
        c.setPosition(pa);
        c.setPosition(pp, QTextCursor::KeepAnchor);
        display->setTextCursor(c);
      }
    }
    --programmatic;
  }

  // The top-level table holding Block; nullptr outside tables.
  QTextTable* TopTable(const QTextBlock& block) const {
    if (!block.isValid()) return nullptr;
    // This is the innermost table; the loop climbs from a nested one to the table that stands in
    // the document itself.
    QTextTable* t = QTextCursor(block).currentTable();
    QTextFrame* root = display->document()->rootFrame();
    while (t && t->parentFrame() != root) {
      QTextFrame* parent = t->parentFrame();
      QTextTable* up = qobject_cast<QTextTable*>(parent);
      if (!up) break;
      t = up;
    }
    return t;
  }

  // The table piece that ends just before a marker (past the empty block
  // that closes a table).
  QTextTable* TableBefore(QTextBlock marker) const {
    QTextBlock b = marker.previous();
    // Looks back over at most three blocks. Text outside a table before one is found means that no
    // table ends at this marker.
    for (int i = 0; i < 3 && b.isValid(); ++i, b = b.previous()) {
      if (QTextTable* t = TopTable(b)) return t;
      if (!b.text().isEmpty()) return nullptr;
    }
    return nullptr;
  }

  // Reads the widths off the layout as it is, as fixed lengths that can be forced on the table's
  // other pieces.
  QVector<QTextLength> ColumnWidths(QTextTable* t) const {
    QAbstractTextDocumentLayout* layout = display->document()->documentLayout();
    const int cols = t->columns();
    int row = 0;
    for (int r = 0; r < t->rows(); ++r) {
      bool plain = true;
      // A cell over several columns shows no left edge for the columns it covers, so a row without
      // such cells is measured; if there is none, row 0 has to do.
      for (int c = 0; c < cols && plain; ++c) plain = t->cellAt(r, c).columnSpan() == 1;
      if (plain) {
        row = r;
        break;
      }
    }
    QVector<qreal> lefts;
    for (int c = 0; c < cols; ++c)
      lefts.push_back(layout->blockBoundingRect(t->cellAt(row, c).firstCursorPosition().block()).left());
    const qreal right = layout->frameBoundingRect(t).right();
    // Each width runs from one left edge to the next, the last one to the table's right edge:
    // edges at 0, 100 and 250 with the right at 400 give 100, 150 and 150.
    QVector<QTextLength> widths;
    for (int c = 0; c < cols; ++c)
      widths.push_back(QTextLength(QTextLength::FixedLength,
                                   std::max<qreal>(1, (c + 1 < cols ? lefts[c + 1] : right) - lefts[c])));
    return widths;
  }

  static void ApplyWidths(QTextTable* t, const QVector<QTextLength>& widths) {
    if (!t || t->columns() != widths.size()) return;
    QTextTableFormat f = t->format();
    // Setting an equal format would still make Qt lay the table out again.
    if (f.columnWidthConstraints() == widths) return;
    f.setColumnWidthConstraints(widths);
    t->setFormat(f);
  }

  // Gives the pieces of every table cut at a chunk start the columns of its
  // first piece seen; true when a table changed.
  bool AlignSplitTables() {
    if (whole) return false;
    bool changed = false;
    QTextDocument* doc = display->document();
    ++programmatic;
    for (int k = first; k <= last; ++k) {
      const HtmlChunk& c = src->Chunks()[static_cast<size_t>(k)];
      // npos marks a chunk that does not start inside a table; any other value is the table's key
      // in tableWidths, the same for all its pieces.
      if (c.OpenTable == std::string::npos) continue;
      const QTextBlock marker = doc->findBlock(markerPos[static_cast<size_t>(k - first)]);
      QTextTable* after = TopTable(marker.next());
      // The first chunk of the window has no text before its marker to look at.
      QTextTable* before = k > first ? TableBefore(marker) : nullptr;
      if (!after) continue;
      auto it = tableWidths.find(c.OpenTable);
      if (it == tableWidths.end()) {
        // The widths are taken when both sides of a cut are first seen together with the same
        // number of columns. From then on they hold for this document, so a piece shown later,
        // even alone, gets the same columns.
        if (!before || before->columns() != after->columns()) continue;
        it = tableWidths.emplace(c.OpenTable, ColumnWidths(before)).first;
      }
      for (QTextTable* t : {before, after}) {
        if (!t || t->columns() != it->second.size() || t->format().columnWidthConstraints() == it->second) continue;
        ApplyWidths(t, it->second);
        changed = true;
      }
    }
    --programmatic;
    return changed;
  }

  // Finds the markers in the laid-out text and records position and top of each held chunk. The
  // axis vtop follows the real heights in whole mode on each call, but is estimated only once
  // otherwise.
  void Measure() {
    const int count = last - first + 1;
    markerPos.assign(static_cast<size_t>(count), -1);
    realTop.assign(static_cast<size_t>(count), -1);
    QTextDocument* doc = display->document();
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
      const int k = MarkerChunkOf(b);
      // This also passes over ordinary blocks, for which k is -1.
      if (k < first || k > last) continue;
      markerPos[static_cast<size_t>(k - first)] = b.position();
      realTop[static_cast<size_t>(k - first)] = layout->blockBoundingRect(b).top();
    }
    for (int i = 0; i < count; ++i) {
      auto& mp = markerPos[static_cast<size_t>(i)];
      auto& rt = realTop[static_cast<size_t>(i)];
      if (mp < 0) mp = i > 0 ? markerPos[static_cast<size_t>(i - 1)] : 0;
      if (rt < 0) rt = i > 0 ? realTop[static_cast<size_t>(i - 1)] : 0;
    }
    // The document's top margin counts as part of the first chunk held, so that y 0 belongs to it.
    realTop[0] = 0;
    realBottom = layout->documentSize().height();
    const int n = N();
    if (whole) {
      vtop.assign(static_cast<size_t>(n) + 1, 0);
      for (int k = 1; k < n; ++k) vtop[static_cast<size_t>(k)] = static_cast<int>(std::lround(realTop[static_cast<size_t>(k)]));
      vtop[static_cast<size_t>(n)] = static_cast<int>(std::lround(realBottom));
    } else if (!calibrated) {
      // The height of the window for its bytes gives the scale: 20000 bytes laid out 5000 pixels
      // high make 0.25 a byte, and a chunk of 8000 bytes then gets 2000 on the axis. Each chunk
      // gets at least 1, so that no two start at the same place and ChunkAtV can tell them apart.
      size_t bytes = 0;
      for (int k = first; k <= last; ++k) bytes += src->ChunkBytes(k);
      const double ratio = realBottom / static_cast<double>(std::max<size_t>(1, bytes));
      vtop.assign(static_cast<size_t>(n) + 1, 0);
      for (int k = 0; k < n; ++k)
        vtop[static_cast<size_t>(k) + 1] =
            vtop[static_cast<size_t>(k)] +
            std::max(1, static_cast<int>(std::lround(static_cast<double>(src->ChunkBytes(k)) * ratio)));
      calibrated = true;
    }
  }

  // The total at the end of vtop stays out of the search. With 0, 100, 300 and 600, 150 gives
  // chunk 1, and 600 or more the last chunk, 2.
  int ChunkAtV(double v) const {
    const int n = N();
    auto it = std::upper_bound(vtop.begin(), vtop.begin() + n, v);
    return std::clamp(static_cast<int>(it - vtop.begin()) - 1, 0, n - 1);
  }

  // Where chunk k ends in the display: the next marker's top, or the bottom of the text for the
  // last chunk held.
  double RealEnd(int k) const {
    return k < last ? realTop[static_cast<size_t>(k - first + 1)] : realBottom;
  }

  // From the axis to the display's y, or -1 when the chunk there is not held. A chunk at 1000 to
  // 1400 on the axis that really lies at 300 to 1100 puts 1100 at 300 + 100 * 800 / 400 = 500.
  double ToReal(double v) const {
    if (whole) return v;
    const int k = ChunkAtV(v);
    if (k < first || k > last) return -1;
    const double rt = realTop[static_cast<size_t>(k - first)];
    const double span = std::max(1, vtop[static_cast<size_t>(k) + 1] - vtop[static_cast<size_t>(k)]);
    return rt + (v - vtop[static_cast<size_t>(k)]) * (RealEnd(k) - rt) / span;
  }

  // The reverse of ToReal for the held chunks: in the example there, y 500 is a quarter into the
  // real extent and gives 1000 + 0.25 * 400 = 1100.
  double ToVirtual(double y) const {
    if (whole) return y;
    auto it = std::upper_bound(realTop.begin(), realTop.end(), y);
    int i = std::max(0, static_cast<int>(it - realTop.begin()) - 1);
    // Chunks of no height yet (not laid out) share a top: the place is in
    // the first of them, not behind them all.
    while (i > 0 && realTop[static_cast<size_t>(i - 1)] == realTop[static_cast<size_t>(i)]) --i;
    const int k = first + i;
    const double rt = realTop[static_cast<size_t>(i)];
    // The small floor prevents a division by zero for a chunk without height; the limit of 1.0
    // below keeps the result from running past the chunk.
    const double rh = std::max(1e-6, RealEnd(k) - rt);
    const double vh = vtop[static_cast<size_t>(k) + 1] - vtop[static_cast<size_t>(k)];
    return vtop[static_cast<size_t>(k)] + std::min(1.0, (y - rt) / rh) * vh;
  }

  int Viewport() const { return display->viewport()->height(); }

  int VTotal() const { return whole ? static_cast<int>(std::lround(realBottom)) : vtop.back(); }

  // The top of the view on the axis, the value that the outer bar, the history and GetPosition all
  // use.
  int Position() const {
    const int y = display->verticalScrollBar()->value();
    return whole ? y : static_cast<int>(std::lround(ToVirtual(y)));
  }

  // Brings the outer bar in line with the display. It counts as programmatic, since the bar's own
  // signal would otherwise lead back into SetPositionV. In whole mode the axis is the display's y,
  // so the inner bar's range is taken as it is.
  void UpdateBar() {
    ++programmatic;
    QScrollBar* inner = display->verticalScrollBar();
    const int vp = Viewport();
    bar->setRange(0, whole ? inner->maximum() : std::max(0, VTotal() - vp));
    bar->setPageStep(std::max(1, vp));
    bar->setSingleStep(20);
    bar->setValue(Position());
    --programmatic;
  }

  // Shows place v at the top of the view. In a partly held document it first loads a window around
  // v when that is needed, and only then converts v, as ToReal knows just the held chunks.
  void SetPositionV(double v) {
    const int vp = Viewport();
    // In whole mode the limit is the full height and the inner bar stops at its own maximum, so
    // VTotal() works as "the end" in both modes.
    v = std::clamp(v, 0.0, static_cast<double>(std::max(0, VTotal() - (whole ? 0 : vp))));
    if (!whole) {
      const int k = ChunkAtV(v);
      bool reload = k < first || k > last;
      // The chunk may be held and the view still reach below the held text; at the document's last
      // chunk there is nothing more to load.
      if (!reload) reload = ToReal(v) + vp > realBottom && last < N() - 1;
      if (reload) {
        const auto [a, b] = WindowAt(v);
        LoadWindow(a, b);
      }
    }
    ++programmatic;
    display->verticalScrollBar()->setValue(static_cast<int>(std::lround(ToReal(v))));
    --programmatic;
    UpdateBar();
  }

  void ScheduleEdgeCheck() {
    if (whole || edgePending) return;
    edgePending = true;
    // Put off to the event loop because it replaces the document, which must not happen inside the
    // scroll bar's own signal. The timer belongs to the display and dies with it.
    QTimer::singleShot(0, display, [this] { Shielded([this] { EdgeCheck(); }); });
  }

  void EdgeCheck() {
    edgePending = false;
    if (whole || N() <= 1) return;
    const int y = display->verticalScrollBar()->value();
    const int vp = Viewport();
    // Near means within a quarter of the view from the edge, and only edges with chunks beyond
    // them count.
    const bool nearEnd = y + vp > realBottom - vp / 4.0 && last < N() - 1;
    const bool nearTop = y < vp / 4 && first > 0;
    if (!nearEnd && !nearTop) return;
    // Taken before LoadWindow, whose new measurements would give y another meaning; afterwards the
    // same v is converted back.
    const double v = ToVirtual(y);
    // Always one chunk further in the direction of the edge, whatever the
    // estimates say, so that scrolling can go on.
    const auto [a, b] = nearEnd ? ChooseRange(v, v + 2.0 * vp, last + 1) : ChooseRange(v - vp, v + vp, -1, first - 1);
    if (a == first && b == last) return;
    LoadWindow(a, b);
    ++programmatic;
    display->verticalScrollBar()->setValue(static_cast<int>(std::lround(ToReal(v))));
    --programmatic;
    UpdateBar();
  }

  // Runs when the layout reports another size, for instance after a new view width. While the
  // viewer loads a window itself, LoadWindow does the measuring.
  void ScheduleMeasure() {
    if (measurePending || programmatic) return;
    measurePending = true;
    QTimer::singleShot(0, display, [this] {
      measurePending = false;
      Shielded([this] {
        // Still by the old measurements: the place on the axis is fixed first, then the new
        // heights are read and the display is scrolled to the same place in them.
        const int v = Position();
        Measure();
        if (!whole) {
          ++programmatic;
          display->verticalScrollBar()->setValue(static_cast<int>(std::lround(ToReal(v))));
          --programmatic;
        }
        UpdateBar();
      });
    });
  }

  // Rebuilds the shown chunks after a change of how they look, keeping the place.
  void Reshow() {
    const int v = Position();
    LoadWindow(first, last);
    SetPositionV(v);
  }

  // --- Documents --------------------------------------------------------------
  void Show(std::shared_ptr<HtmlSource> source, std::string fileName, std::string base) {
    // Must come first: N(), the controls and the window below are all those of the new source.
    src = std::move(source);
    missingImages.clear();
    tableWidths.clear();
    file = std::move(fileName);
    baseDir = FolderOf(base);
    checked.clear();
    // Filled before the first LoadWindow, because RenderControl reads the states while the HTML is
    // made.
    for (const HtmlFormControl& c : src->Controls()) checked.push_back(c.Checked ? 1 : 0);
    plain.assign(static_cast<size_t>(N()), std::nullopt);
    caret = {};
    wholeSelected = false;
    calibrated = false;
    const size_t body = src->Text().size() - src->Head().size();
    // The head is not counted, as it adds no text to lay out; a single chunk could not be held in
    // part anyway.
    whole = body <= tuning.WholeBytes || N() == 1;
    first = last = 0;
    if (whole) {
      LoadWindow(0, N() - 1);
    } else {
      const auto [a, b] = FirstWindow();
      LoadWindow(a, b);
    }
    ++programmatic;
    display->verticalScrollBar()->setValue(0);
    // LoadWindow carries a selection over, and here that one was made in the document before; a
    // fresh cursor at the start removes it.
    display->setTextCursor(QTextCursor(display->document()));
    --programmatic;
    UpdateBar();
  }

  // Uses the character set and chunk size of this moment, so a change of either acts on documents
  // parsed later, not on the one shown.
  std::shared_ptr<HtmlSource> Parse(const std::string& bytes) const {
    return std::make_shared<HtmlSource>(DecodeForDisplay(bytes, charset), tuning.ChunkBytes);
  }

  void FireHistory() {
    if (q->OnHistoryChange) Shielded([this] { q->OnHistoryChange(q); });
  }

  // Notes the place in the entry being left. It has to be called before Show, after which Position
  // speaks of the next document.
  void RememberPosition() {
    if (historyIndex >= 0 && historyIndex < static_cast<int>(history.size()))
      history[static_cast<size_t>(historyIndex)].position = Position();
  }

  // Puts a new document in front. Entries newer than the current one are dropped first: with D, C,
  // B, A and B current (index 2), pushing E leaves E, B, A. What exceeds the limit falls off at
  // the old end.
  void Push(Entry e) {
    if (historyMax <= 0) {
      // With no history allowed, the event comes only if there was something to clear.
      const bool had = !history.empty();
      history.clear();
      historyIndex = -1;
      if (had) FireHistory();
      return;
    }
    if (historyIndex > 0) history.erase(history.begin(), history.begin() + historyIndex);
    history.insert(history.begin(), std::move(e));
    if (static_cast<int>(history.size()) > historyMax) history.resize(static_cast<size_t>(historyMax));
    historyIndex = 0;
    FireHistory();
  }

  void LoadFile(const std::string& name, bool push) {
    std::error_code ec;
    const std::string abs = std::filesystem::absolute(name, ec).lexically_normal().string();
    const std::string path = ec ? name : abs;
    // Read before anything is changed: when this throws, the shown document and the history stay
    // as they were.
    std::string bytes = ReadFileBytes(path);
    if (push) RememberPosition();
    Show(Parse(bytes), path, path);
    if (push) Push({path, path, nullptr, 0});
  }

  // --- Links --------------------------------------------------------------------
  void FollowLink(const QUrl& url) {
    // Decides on a click in this order: a control of a form, the application's OnHotSpotClick, a
    // place in this document, a local file with an optional place in it.
    const QString name = url.toString();
    if (name.startsWith(QLatin1String(kFormScheme))) {
      bool ok = false;
      // What follows the prefix is the control's index; the range is checked because a document
      // could contain such an address itself.
      const int index = name.mid(static_cast<qsizetype>(std::strlen(kFormScheme))).toInt(&ok);
      if (!ok || index < 0 || index >= static_cast<int>(checked.size())) return;
      const HtmlFormControl& c = src->Controls()[static_cast<size_t>(index)];
      if (c.ControlKind == HtmlFormControl::CheckBox) SetChecked(index, !checked[static_cast<size_t>(index)]);
      else if (c.ControlKind == HtmlFormControl::Radio) SetChecked(index, true);
      else Submit(index);
      return;
    }
    const std::string srcName = name.toStdString();
    bool handled = false;
    // The handler sees the link as written and may set handled to keep the viewer from following
    // it.
    if (q->OnHotSpotClick) q->OnHotSpotClick(q, srcName, handled);
    if (handled) return;
    if (srcName.starts_with('#')) {
      q->PositionTo(srcName.substr(1));
      return;
    }
    const std::string path = LocalPath(url);
    if (path.empty()) return;  // nothing remote is fetched
    const std::string fragment = url.fragment().toStdString();
    if (!url.path().isEmpty()) LoadFile(path, true);
    // "b.html#sum" first loads b.html and then goes to the anchor sum in it; the new document is
    // already shown here.
    if (!fragment.empty()) q->PositionTo(fragment);
  }

  // --- Finding ----------------------------------------------------------------
  bool Candidate(int k, const QString& pattern, Qt::CaseSensitivity cs) const {
    // A quick look at the chunk's plain text, so that Find loads only windows that may hold a
    // match. It must not turn down what the display's search would find, so blanks and
    // non-breaking spaces count as equal here.
    const QString& text = PlainQ(k);
    if ((pattern.contains(QLatin1Char(' ')) || pattern.contains(QChar::Nbsp)) && text.contains(QChar::Nbsp)) {
      QString t = text;
      t.replace(QChar::Nbsp, QLatin1Char(' '));
      QString p = pattern;
      p.replace(QChar::Nbsp, QLatin1Char(' '));
      return t.contains(p, cs);
    }
    return text.contains(pattern, cs);
  }

  void ShowCursor(const QTextCursor& c) {
    // cursorRect is relative to the visible part, so the scroll value is added to get the y in the
    // document.
    const int y = display->cursorRect(c).top() + display->verticalScrollBar()->value();
    const int top = display->verticalScrollBar()->value();
    const int vp = Viewport();
    // Nothing moves when the place is already in view, at least 20 pixels above the lower edge;
    // otherwise it is put a third of the view from the top.
    if (y >= top && y < top + vp - 20) return;
    SetPositionV(ToVirtual(std::max(0, y - vp / 3)));
  }

  // Searches from caret to the end of the document, window by window, without starting over at the
  // top. A match is selected, and caret moves behind it, so the same call again finds the next
  // one; without a match caret stays.
  bool Find(const QString& pattern, bool matchCase) {
    if (pattern.isEmpty()) return false;
    const QTextDocument::FindFlags flags = matchCase ? QTextDocument::FindCaseSensitively : QTextDocument::FindFlags();
    const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    DocPos from = caret;
    if (from.chunk < 0 || from.chunk >= N()) from = {};
    int c = from.chunk;
    bool firstRound = true;
    while (c < N()) {
      // The chunk of the caret is not tested, as the first search runs through the rest of the
      // window, not just that chunk.
      if (!firstRound && !Candidate(c, pattern, cs)) {
        ++c;
        continue;
      }
      if (c < first || c > last) {
        // vtop[c] is the start of chunk c on the axis, so the window chosen there begins with c.
        const auto [a, b] = WindowAt(vtop[static_cast<size_t>(c)]);
        LoadWindow(a, b);
      }
      const int start = firstRound ? FromDocPos(from) : markerPos[static_cast<size_t>(c - first)];
      QTextDocument* doc = display->document();
      QTextCursor found = doc->find(pattern, std::max(0, start), flags);
      // A marker holds a non-breaking space, which a search for a blank can hit; such hits are not
      // text of the document.
      while (!found.isNull() && MarkerChunkOf(found.block()) >= 0)
        found = doc->find(pattern, found.selectionEnd(), flags);  // a chunk marker
      if (!found.isNull()) {
        ++programmatic;
        display->setTextCursor(found);
        --programmatic;
        caret = ToDocPos(found.selectionEnd());
        wholeSelected = false;
        ShowCursor(found);
        return true;
      }
      // The search ran to the end of the window, so it goes on with the first chunk behind it.
      c = last + 1;
      firstRound = false;
    }
    return false;
  }

  // --- Copying ------------------------------------------------------------------
  // Cells picked across a table (a cell range): rows of cells.
  static QString CellRangeText(const QTextCursor& sel) {
    // Cells of a row are parted by a non-breaking space and rows by a line feed: two rows of two
    // cells read "a b" and "c d" on two lines.
    QTextTable* table = sel.currentTable();
    int firstRow = 0, rows = 0, firstCol = 0, cols = 0;
    sel.selectedTableCells(&firstRow, &rows, &firstCol, &cols);
    QString out;
    for (int r = firstRow; r < firstRow + rows; ++r) {
      if (r > firstRow) out += QLatin1Char('\n');
      for (int c = firstCol; c < firstCol + cols; ++c) {
        if (c > firstCol) out += QChar::Nbsp;
        const QTextTableCell cell = table->cellAt(r, c);
        // cellAt returns a merged cell for each place it covers; its text is taken once, at its
        // top left corner.
        if (!cell.isValid() || cell.row() != r || cell.column() != c) continue;  // spanned
        QTextCursor text = cell.firstCursorPosition();
        text.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
        QString t = text.selectedText();
        t.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        t.replace(QChar::LineSeparator, QLatin1Char('\n'));
        // This character stands for an image in Qt's text.
        t.remove(QChar::ObjectReplacementCharacter);
        out += t;
      }
    }
    return out;
  }

  QString WindowSelectionText() const {
    const QTextCursor sel = display->textCursor();
    if (!sel.hasSelection()) return {};
    // A cell range is a rectangle, while the block loop below would take everything between its
    // first and last position, cells outside the rectangle included.
    if (sel.hasComplexSelection() && sel.currentTable()) return CellRangeText(sel);
    QTextDocument* doc = display->document();
    const int start = sel.selectionStart();
    const int end = sel.selectionEnd();
    QString out;
    bool firstBlock = true;
    QTextTable* prevTable = nullptr;
    int prevRow = -1;
    int prevCol = -1;
    for (QTextBlock b = doc->findBlock(start); b.isValid() && b.position() < end; b = b.next()) {
      if (MarkerChunkOf(b) >= 0) continue;
      const int bs = std::max(start, b.position());
      // The length of a block counts its separator, which is no text; the line feeds are added
      // below instead.
      const int be = std::min(end, b.position() + b.length() - 1);
      QString t = b.text().mid(bs - b.position(), std::max(0, be - bs));
      t.replace(QChar::LineSeparator, QLatin1Char('\n'));
      t.remove(QChar::ObjectReplacementCharacter);
      QTextCursor bc(b);
      QTextTable* table = bc.currentTable();
      int row = -1;
      int col = -1;
      if (table) {
        const QTextTableCell cell = table->cellAt(b.position());
        row = cell.row();
        col = cell.column();
      }
      if (!firstBlock) {
        // Neighbouring cells of one row go on one line; a new row, a second paragraph in the same
        // cell or a block outside the table starts a new line.
        if (table && table == prevTable && row == prevRow && col != prevCol) out += QChar::Nbsp;
        else out += QLatin1Char('\n');
      }
      out += t;
      firstBlock = false;
      prevTable = table;
      prevRow = row;
      prevCol = col;
    }
    return out;
  }

  QString WholeText() const {
    QString out;
    for (int k = 0; k < N(); ++k) {
      const QString& t = PlainQ(k);
      if (t.isEmpty()) continue;
      // One line feed between chunks, unless the text so far already ends with one.
      if (!out.isEmpty() && !out.endsWith(QLatin1Char('\n'))) out += QLatin1Char('\n');
      out += t;
    }
    while (out.endsWith(QLatin1Char('\n'))) out.chop(1);
    // U+001F in the chunks' text comes out as the non-breaking space that WindowSelectionText also
    // puts between cells.
    out.replace(QChar(0x1F), QChar::Nbsp);
    return out;
  }

  // After SelectAll in whole mode the display's own selection already covers the document, so only
  // the partly held case needs WholeText.
  QString SelectedText() const { return wholeSelected && !whole ? WholeText() : WindowSelectionText(); }

  // --- Printing -------------------------------------------------------------------
  // Sheets: a paged document prints each of its pages on one sheet, scaled
  // down to fit where it is taller, so that the sheets are the report's
  // pages ("Page N of M" on sheet N). A page that would shrink below
  // kMinPageScale flows over several sheets at full size instead, as a
  // document without page breaks does: its text stays readable.
  static constexpr double kMinPageScale = 0.5;

  // The document of one report page (or of a batch of chunks of a report
  // without pages), laid out for the printer.
  struct PrintPart {
    std::unique_ptr<PrintDocument, PrintDocumentDelete> doc;
    bool flows = true;  // over as many sheets as it fills; else on one sheet at scale
    double scale = 1.0;
    bool wantsResource = false;  // laid out without one: to be laid out again on the GUI thread
  };

  // Laying out is most of printing: the parts ahead are laid out on other
  // threads while this one paints, each in a document of its own. Only a
  // part that needs no resource (the viewer's images and style sheets come
  // from the application, on this thread) is taken from them.
  static PrintPart LayOut(const std::string& html, bool paged, const QSizeF& content, const QFont& font,
                          const QString& styles, QPaintDevice* device, ResourceFn resource) {
    // Examples for a paged part on a sheet 1000 high: a text 900 high is kept at scale 1, one 1250
    // high gets 0.8, and one 2400 high would need 0.42, below the limit, and flows over several
    // sheets at full size.
    PrintPart part;
    part.doc.reset(new PrintDocument(std::move(resource)));
    PrintDocument& doc = *part.doc;
    doc.setUndoRedoEnabled(false);
    doc.setDocumentMargin(0);
    doc.setDefaultFont(font);
    doc.setDefaultStyleSheet(styles);
    // Set before the text, so that line breaks are reckoned with the printer's resolution and not
    // the screen's.
    doc.documentLayout()->setPaintDevice(device);
    // The width before the text, so that the text is laid out once.
    if (!paged) {
      doc.setPageSize(content);
      doc.setHtml(QString::fromStdString(html));
      doc.pageCount();  // all of it laid out here
      return part;
    }
    // Only the width is fixed, with no page height, so the layout reports how tall the report page
    // really is.
    doc.setTextWidth(content.width());
    doc.setHtml(QString::fromStdString(html));
    const double height = doc.documentLayout()->documentSize().height();
    double scale = height > content.height() ? content.height() / height : 1.0;
    if (scale < kMinPageScale) {
      doc.setPageSize(content);
      doc.pageCount();
      return part;
    }
    if (scale < 1.0) {
      // Laid out wider by as much as it shrinks, so that it keeps the
      // sheet's width; that makes it no taller.
      doc.setTextWidth(content.width() / scale);
      // The wider layout is measured again, since tables and images may not shrink as plain text
      // does; taking the smaller scale makes sure it fits the sheet's height.
      scale = std::min(scale, content.height() / std::max(1.0, doc.documentLayout()->documentSize().height()));
    }
    part.flows = false;
    part.scale = scale;
    return part;
  }

  // The part Source (in document units) of Doc drawn at Scale into Content.
  static void PaintSheet(QPainter& painter, QTextDocument& doc, const QRectF& content, const QRectF& source,
                         double scale, const QColor& text, const QColor& link) {
    painter.save();
    // Set before the transformations, so in the sheet's own units: lines of the neighbouring
    // sheets cannot run into the margins.
    painter.setClipRect(content);
    // The steps act on a point in reverse order: the corner of source moves to zero, is scaled,
    // and then lands on the corner of content.
    painter.translate(content.topLeft());
    painter.scale(scale, scale);
    painter.translate(-source.topLeft());
    QAbstractTextDocumentLayout::PaintContext ctx;
    // In document units; it also spares the layout from drawing blocks outside this sheet.
    ctx.clip = source;
    ctx.palette.setColor(QPalette::Text, text);
    ctx.palette.setColor(QPalette::Link, link);
    doc.documentLayout()->draw(&painter, ctx);
    painter.restore();
  }

  // Painting into one PDF is serial and as slow as laying out: a PDF file
  // is printed in runs of parts, each into a PDF of its own (in memory) on
  // the layout threads, and these are joined in order. Made here, for a
  // printer is set up on the GUI thread; painted on any.
  class RunFile {
   public:
    // The descriptor names a file that lives only in memory. QPrinter wants a file name, so it is
    // given the descriptor's path under /proc/self/fd.
    explicit RunFile(const QPrinter& like) : fd_(::memfd_create("varlen-print-run", MFD_CLOEXEC)) {
      if (fd_ < 0) throw Exception(std::string("Cannot print: ") + std::strerror(errno));
      printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
      QPrinter& p = *printer_;
      p.setOutputFormat(QPrinter::PdfFormat);
      p.setOutputFileName(QStringLiteral("/proc/self/fd/%1").arg(fd_));
      // The settings follow those of the real printer, so pages painted here have the size,
      // resolution and colours they would have there.
      p.setPdfVersion(like.pdfVersion());
      p.setFullPage(like.fullPage());
      p.setPageLayout(like.pageLayout());
      p.setResolution(like.resolution());
      p.setColorMode(like.colorMode());
      p.setDocName(like.docName());
      p.setCreator(like.creator());
    }
    ~RunFile() { ::close(fd_); }
    RunFile(const RunFile&) = delete;
    RunFile& operator=(const RunFile&) = delete;
    // Runs can be printed so: a file given by descriptor can be written.
    static bool Possible() {
      // Tries it out on a descriptor of its own: the memory file must exist and its /proc path be
      // writable, otherwise PrintTo takes the other way.
      const int fd = ::memfd_create("varlen-print-run", MFD_CLOEXEC);
      if (fd < 0) return false;
      const bool ok = ::access(("/proc/self/fd/" + std::to_string(fd)).c_str(), W_OK) == 0;
      ::close(fd);
      return ok;
    }
    QPrinter& Printer() { return *printer_; }
    std::string Bytes() const {
      // Complete only after the painter has ended, as that is when the PDF's closing part is
      // written. Reading by offset leaves the file position alone, and a short read yields what
      // was got.
      struct stat st {};
      std::string out;
      if (::fstat(fd_, &st) != 0) return out;
      out.resize(static_cast<size_t>(st.st_size));
      size_t got = 0;
      while (got < out.size()) {
        const ssize_t n = ::pread(fd_, out.data() + got, out.size() - got, static_cast<off_t>(got));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      out.resize(got);
      return out;
    }

   private:
    int fd_;
    std::unique_ptr<QPrinter> printer_;
  };

  // The outcome of one run: pdf is filled only when it was printed to its end; otherwise
  // wantsResource, error or a cancelled job explains why it is empty.
  struct PrintedRun {
    std::string pdf;
    bool wantsResource = false;  // stopped there: to be printed again on the GUI thread
    std::string error;
  };

  // The parts of Html laid out and painted into File, each on as many
  // sheets as LayOut gives it. With Resource null, stops at a part that
  // wants one.
  static PrintedRun PaintRun(RunFile& file, const std::vector<std::string>& html, bool paged, const QRectF& content,
                             const QFont& font, const QString& styles, QPaintDevice* metrics, ResourceFn resource,
                             const QColor& text, const QColor& link, const std::atomic<bool>& cancel) {
    PrintedRun run;
    try {
      QPainter painter;
      // Shared with the callback, which is copied into the document of each part and must still
      // have something to write to there.
      auto wanted = std::make_shared<bool>(false);
      if (!resource)
        resource = [wanted](int, const QUrl&) {
          *wanted = true;
          return QVariant();
        };
      for (const std::string& part : html) {
        // Looked at between parts, so a cancelled job ends after the part in hand.
        if (cancel) break;
        PrintPart laid = LayOut(part, paged, content.size(), font, styles, metrics, resource);
        // Checked before the part is painted, so a page lacking its images does not get into the
        // result.
        if (*wanted) {
          run.wantsResource = true;
          break;
        }
        auto sheet = [&](const QRectF& source, double scale) {
          // The first sheet opens the printer and each later one asks for a new page, so there is
          // no empty page before or after.
          if (!painter.isActive() ? !painter.begin(&file.Printer()) : !file.Printer().newPage())
            throw Exception("Cannot print a run of pages");
          PaintSheet(painter, *laid.doc, content, source, scale, text, link);
        };
        if (!laid.flows) {
          // The part of the document that fills the sheet once shrunk: at scale 0.8 a sheet 1000
          // high shows 1250 of it.
          sheet(QRectF(0, 0, content.width() / laid.scale, content.height() / laid.scale), laid.scale);
        } else {
          const int pages = laid.doc->pageCount();
          for (int p = 0; p < pages; ++p) sheet(QRectF(0, p * content.height(), content.width(), content.height()), 1.0);
        }
      }
      // Ending the painter finishes the PDF, so it must come before Bytes.
      if (painter.isActive() && !painter.end()) throw Exception("Cannot print a run of pages");
      if (!run.wantsResource && !cancel) run.pdf = file.Bytes();
    } catch (const std::exception& e) {
      // Kept as text, for this usually runs on a layout thread; PrintJoined throws it again on the
      // calling one.
      run.error = e.what();
    }
    return run;
  }

  // Parts printed in runs on Threads threads, joined into the printer's
  // file; the sheets From..To kept.
  int PrintJoined(QPrinter& printer, const std::vector<std::pair<int, int>>& parts, bool paged, int from, int to,
                  int threads, const QRectF& content, const QFont& font, const QString& styles) {
    // The colours are read here once, so that the runs on other threads need nothing of the viewer
    // itself.
    const QColor text = ToQColor(fontColor), link = ToQColor(hotSpotColor);
    // Runs enough for the threads to share the work evenly to the end, and
    // short enough that those ahead hold little at any length; each PDF
    // embeds the fonts its pages use, so not too short.
    const size_t per = std::clamp<size_t>(parts.size() / (6 * static_cast<size_t>(threads)), 4, 16);
    // The layout threads measure with this in place of the printer. It is declared before the
    // pool, the queue and drain, so it is destroyed after all of them.
    PrinterMetrics metrics(printer);
    std::atomic<bool> cancel{false};
    auto pool = std::make_unique<LayoutThreads>(threads);
    std::deque<std::future<PrintedRun>> ahead;
    struct Drain {  // no run may outlive the metrics it reads
      std::deque<std::future<PrintedRun>>& ahead;
      std::atomic<bool>& cancel;
      ~Drain() {
        // When an error leaves the loop, runs still waiting stop at their next part instead of
        // being printed to the end.
        cancel = true;
        for (auto& f : ahead)
          if (f.valid()) f.wait();
      }
    } drain{ahead, cancel};
    // The HTML of the run that begins at part first; the last run may be shorter. With 480 parts
    // on 8 threads a run has 480 / 48 = 10 parts.
    auto html = [&](size_t first) {
      std::vector<std::string> out;
      for (size_t i = first; i < std::min(parts.size(), first + per); ++i)
        out.push_back(EmitWindow(parts[i].first, parts[i].second, true));
      return out;
    };
    // The first part of the next run to hand out, while the loop's first is that of the run to
    // join next. Both advance by per, and at most two runs for each thread are ahead at a time.
    size_t next = 0;
    // A part is at least one sheet: one that starts after To is not needed.
    auto needed = [&](size_t first) { return first < parts.size() && static_cast<int>(first) < to; };
    auto submit = [&] {
      // Created on this thread, since it sets up a QPrinter; the task shares ownership until it is
      // painted.
      auto file = std::make_shared<RunFile>(printer);
      auto task = std::make_shared<std::packaged_task<PrintedRun()>>(
          [file, html = html(next), paged, content, family = font.family(), points = font.pointSize(), styles,
           &metrics, text, link, &cancel] {
            QFont own(family);  // a font of its own: a font caches what it looked up
            own.setPointSize(points);
            PrintedRun run = PaintRun(*file, html, paged, content, own, styles, &metrics, nullptr, text, link, cancel);
            return run;
          });
      ahead.push_back(task->get_future());
      // Runs go to the threads in turn: with 4 threads, run 5 goes to thread 1.
      pool->Run(static_cast<int>((next / per) % static_cast<size_t>(threads)), [task] { (*task)(); });
      next += per;
    };
    PdfJoin join(printer.outputFileName().toStdString(), from, to);
    for (size_t first = 0; needed(first) && join.Seen() < to; first += per) {
      while (needed(next) && ahead.size() < 2 * static_cast<size_t>(threads)) submit();
      // Waits for the oldest run, whichever finishes first, because the pages must be joined in
      // document order.
      PrintedRun run = ahead.front().get();
      ahead.pop_front();
      if (run.wantsResource) {  // printed here, where the application serves its images
        RunFile file(printer);
        // Its HTML is made a second time, and the whole run is printed again, not just the part
        // that asked.
        run = PaintRun(file, html(first), paged, content, font, styles, &printer,
                       [this](int type, const QUrl& url) { return LoadResource(type, url); }, text, link, cancel);
      }
      if (!run.error.empty()) throw Exception(run.error);
      join.Add(run.pdf);
    }
    join.Finish();
    return join.Kept();
  }

  // Prints the sheets from..to, or with countOnly lays out everything and only counts. A plain PDF
  // file is left to PrintJoined; otherwise this thread paints, and with two threads or more the
  // parts are laid out ahead of it. Returns the sheets counted or printed.
  int PrintTo(QPrinter& printer, int from, int to, bool countOnly) {
    const int dpi = printer.resolution();
    // The whole paper, not the printable area, since the margins are the viewer's own.
    const QRectF paper = printer.pageLayout().fullRectPixels(dpi);
    // Centimetres to device pixels: 2.54 cm at 600 dpi are 600 pixels.
    auto px = [dpi](double cm) { return cm / 2.54 * dpi; };
    const QRectF content(px(q->PrintMarginLeft), px(q->PrintMarginTop),
                         paper.width() - px(q->PrintMarginLeft) - px(q->PrintMarginRight),
                         paper.height() - px(q->PrintMarginTop) - px(q->PrintMarginBottom));
    // At least a quarter of an inch each way must remain; this also catches margins larger than
    // the paper.
    if (content.width() < dpi / 4.0 || content.height() < dpi / 4.0)
      throw Exception("The print margins leave no room on the page");
    if (!countOnly && to < from) return 0;
    // The layout threads: the fonts they looked up are the printer's until
    // it has ended (a PDF embeds them at the end).
    std::unique_ptr<LayoutThreads> pool;
    QPainter painter;
    // pageNo counts each sheet laid out, also those before from, and is the number handed to the
    // header and footer; printed counts only painted ones.
    int pageNo = 0;
    int printed = 0;
    bool stop = false;
    // Counting goes through the whole document and does not look at to.
    auto more = [&] { return !stop && (countOnly || pageNo < to); };
    // One sheet: the part Source (in document units) of Doc drawn at Scale.
    auto sheet = [&](QTextDocument& doc, const QRectF& source, double scale) {
      ++pageNo;
      if (countOnly || pageNo < from || pageNo > to) return;
      // Opened at the first sheet really painted, so a range that matches no sheet starts no print
      // job.
      if (!painter.isActive()) {
        if (!painter.begin(&printer)) {
          const QString out = printer.outputFileName();
          throw Exception(out.isEmpty() ? "Cannot print on printer \"" + printer.printerName().toStdString() + "\""
                                        : "Cannot write \"" + out.toStdString() + "\"");
        }
      } else if (!printer.newPage()) {
        throw Exception("The printer refused a new page");
      }
      PaintSheet(painter, doc, content, source, scale, ToQColor(fontColor), ToQColor(hotSpotColor));
      auto band = [&](const TPagePrinted& handler, const QRectF& r) {
        if (!handler) return;
        TCanvas canvas(painter, r);
        // A handler that sets this ends the printing after the present sheet; if the header does
        // so, the footer of this sheet is still drawn.
        bool s = false;
        handler(q, &canvas, pageNo, canvas.Width(), canvas.Height(), s);
        if (s) stop = true;
      };
      // The bands reach over the full paper width, above and below the content, and so take in the
      // side margins.
      band(q->OnPrintHeader, QRectF(0, 0, paper.width(), content.top()));
      band(q->OnPrintFooter, QRectF(0, content.bottom(), paper.width(), paper.height() - content.bottom()));
      ++printed;
    };
    auto print = [&](PrintPart& part) {
      QTextDocument& doc = *part.doc;
      if (!part.flows) {
        // Larger than the sheet by 1 / scale, as PaintSheet shrinks it onto the sheet.
        sheet(doc, QRectF(0, 0, content.width() / part.scale, content.height() / part.scale), part.scale);
        return;
      }
      // Over as many sheets as it fills, each PAGE break on a new one.
      const int pages = doc.pageCount();
      for (int p = 0; p < pages && more(); ++p)
        sheet(doc, QRectF(0, p * content.height(), content.width(), content.height()), 1.0);
    };

    // The parts: a report page each, or, without page breaks, batches of
    // chunks through which the text flows.
    const int n = N();
    const auto& chunks = src->Chunks();
    // A single page counts as a document without page breaks and flows.
    const bool paged = src->PageCount() > 1;
    std::vector<std::pair<int, int>> parts;
    if (!paged) {
      // Each batch starts where the one before ended, and a batch is laid out by itself, so its
      // first line begins a new sheet.
      for (int a = 0; a < n;) {
        int b = a;
        size_t bytes = src->ChunkBytes(a);
        while (b + 1 < n && bytes < kPrintBatchBytes) bytes += src->ChunkBytes(++b);
        parts.emplace_back(a, b);
        a = b + 1;
      }
    } else {
      for (int page = 1; page <= src->PageCount(); ++page) {
        // The part of a page runs from its first chunk to the one before the next chunk that
        // starts a page.
        const int a = src->ChunkOfPage(page);
        int b = a;
        while (b + 1 < n && !chunks[static_cast<size_t>(b) + 1].PageStart) ++b;
        parts.emplace_back(a, b);
      }
    }

    const QFont font = DefaultFont();
    const QString styles = StyleSheet();
    const QSizeF size = content.size();
    // Lays part i out on this thread, where LoadResource may call the application's handlers.
    auto here = [&](size_t i) {
      return LayOut(EmitWindow(parts[i].first, parts[i].second, true), paged, size, font, styles, &printer,
                    [this](int type, const QUrl& url) { return LoadResource(type, url); });
    };
    // At most eight, no more than the machine or the parts can use: 4 cores and 3 parts give 3. A
    // single part gives 0, so it is printed without threads. hardware_concurrency may be 0 when
    // unknown, which counts as 1.
    const int threads = static_cast<int>(std::min<size_t>({8, std::max(1u, std::thread::hardware_concurrency()),
                                                           parts.size() > 1 ? parts.size() : 0}));
    // Joined runs: into a PDF file, once, with no band that the application
    // paints (its handlers run here, page after page). A printer's queue gets
    // what its own engine makes of the pages, with its job's options.
    if (!countOnly && threads >= 2 && printer.outputFormat() == QPrinter::PdfFormat &&
        !printer.outputFileName().isEmpty() && printer.copyCount() == 1 && !q->OnPrintHeader && !q->OnPrintFooter &&
        RunFile::Possible())
      // Painting is as much work as laying out: every thread the machine has.
      return PrintJoined(printer, parts, paged, from, to,
                         std::max(threads, static_cast<int>(std::min<size_t>(
                                               {16, std::thread::hardware_concurrency(), parts.size()}))),
                         content, font, styles);
    if (threads < 2) {
      for (size_t i = 0; i < parts.size() && more(); ++i) {
        PrintPart part = here(i);
        print(part);
      }
    } else {
      // A few parts ahead per thread: memory stays bounded at any length.
      PrinterMetrics metrics(printer);
      // Stored in the variable declared before the painter, so the threads live on until the
      // painter is gone, also when an exception leaves this method.
      pool = std::make_unique<LayoutThreads>(threads);
      std::deque<std::future<PrintPart>> ahead;
      size_t next = 0;
      auto submit = [&] {
        // A font of its own: a font caches what it looked up.
        auto task = std::make_shared<std::packaged_task<PrintPart()>>(
            [html = EmitWindow(parts[next].first, parts[next].second, true), paged, size,
             family = font.family(), points = font.pointSize(), styles, &metrics, pool = pool.get(),
             thread = static_cast<int>(next % static_cast<size_t>(threads))] {
              QFont own(family);
              own.setPointSize(points);
              auto wanted = std::make_shared<bool>(false);
              PrintPart part = LayOut(html, paged, size, own, styles, &metrics, [wanted](int, const QUrl&) {
                *wanted = true;
                return QVariant();
              });
              part.wantsResource = *wanted;
              // The deleter gets a plain pointer to the pool and the number of the thread that
              // laid the document out, so a part must be gone before the pool is.
              part.doc.get_deleter() = {pool, thread};
              return part;
            });
        ahead.push_back(task->get_future());
        // The same thread number as captured in the task; next moves on only here, after the HTML
        // of the part was made.
        pool->Run(static_cast<int>(next++ % static_cast<size_t>(threads)), [task] { (*task)(); });
      };
      struct Drain {  // no task may outlive the metrics and parts it reads
        std::deque<std::future<PrintPart>>& ahead;
        ~Drain() {
          for (auto& f : ahead)
            if (f.valid()) f.wait();
        }
      } drain{ahead};
      for (size_t i = 0; i < parts.size() && more(); ++i) {
        while (next < parts.size() && ahead.size() < static_cast<size_t>(3 * threads)) submit();
        // The oldest part first, since sheets must come out in order; this waits if it is not laid
        // out yet, and rethrows what its layout threw.
        PrintPart part = ahead.front().get();
        ahead.pop_front();
        // What was laid out without its images is thrown away; the new layout replaces it before
        // anything is painted.
        if (part.wantsResource) part = here(i);
        print(part);
      }
    }
    // Finishes the file or the job before the result is returned.
    if (painter.isActive()) painter.end();
    return countOnly ? pageNo : printed;
  }
};

THTMLViewer::THTMLViewer(QWidget* Parent) : QFrame(Parent), d_(std::make_unique<Impl>()) {
  Impl& d = *d_;
  d.q = this;
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  d.display = new BrowserView(this);
  d.display->setObjectName(QStringLiteral("HtmlDisplay"));
  d.display->setFrameStyle(QFrame::NoFrame);
  // Clicks are only reported through anchorClicked, and FollowLink decides; the browser must not
  // load a target by itself.
  d.display->setOpenLinks(false);
  d.display->setOpenExternalLinks(false);
  // Without this the changes made by RefreshControl and the table widths would be recorded for
  // undo.
  d.display->setUndoRedoEnabled(false);
  // The display's own bar covers only the chunks held; the outer one the document.
  d.display->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  d.bar = new QScrollBar(Qt::Vertical, this);
  d.bar->setObjectName(QStringLiteral("PositionBar"));
  layout->addWidget(d.display);
  layout->addWidget(d.bar);
  SetBorderStyle(htSingle);
  d.ApplyPalette();

  // The hooks are set before the first Show, since setting HTML already asks for resources.
  d.display->Resource = [this](int type, const QUrl& url) { return d_->LoadResource(type, url); };
  d.display->Key = [this](QKeyEvent* e) {
    // The browser would go to the ends of the chunks held; these keys are meant for the ends of
    // the document.
    if ((e->modifiers() & Qt::ControlModifier) && (e->key() == Qt::Key_Home || e->key() == Qt::Key_End)) {
      Shielded([&] { d_->SetPositionV(e->key() == Qt::Key_Home ? 0 : d_->VTotal()); });
      return true;
    }
    return false;
  };
  d.display->Context = [this](QContextMenuEvent* e) {
    auto* popup = dynamic_cast<TPopupMenu*>(d_->popup);
    // Returning false leaves the event to the parent widget.
    if (!popup || !popup->Menu()) return false;
    popup->Menu()->exec(e->globalPos());
    return true;
  };
  // The wheel and the keys move the inner bar; the outer one then follows, and a check is queued
  // whether more chunks are needed.
  connect(d.display->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int) {
    if (d_->programmatic) return;
    Shielded([this] {
      d_->UpdateBar();
      d_->ScheduleEdgeCheck();
    });
  });
  connect(d.display->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int) {
    if (!d_->programmatic) Shielded([this] { d_->UpdateBar(); });
  });
  // Full-width tables come out a pixel wider than the view: no bar for that.
  connect(d.display->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
    d_->display->setHorizontalScrollBarPolicy(max <= 2 ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  });
  // The user moving the outer bar, its value being a place on the axis.
  connect(d.bar, &QScrollBar::valueChanged, this, [this](int v) {
    if (!d_->programmatic) Shielded([this, v] { d_->SetPositionV(v); });
  });
  connect(d.display->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
          [this](const QSizeF&) { d_->ScheduleMeasure(); });
  connect(d.display, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    GuardedCall([&] { d_->FollowLink(url); });
  });
  connect(d.display, QOverload<const QUrl&>::of(&QTextBrowser::highlighted), this, [this](const QUrl& url) {
    if (OnHotSpotCovered) GuardedCall([&] { OnHotSpotCovered(this, url.toString().toStdString()); });
  });
  connect(d.display, &QTextEdit::cursorPositionChanged, this, [this] {
    // Before the first window there is no marker to reckon from, and a cursor set by the viewer
    // must not change where Find goes on.
    if (d_->programmatic || d_->markerPos.empty()) return;
    d_->caret = d_->ToDocPos(d_->display->textCursor().position());
  });
  connect(d.display, &QTextEdit::selectionChanged, this, [this] {
    // A selection made by the user ends the state of "everything selected".
    if (!d_->programmatic) d_->wholeSelected = false;
  });
  // Shows the empty source, so that the marker and position lists are filled and the other methods
  // can rely on them.
  d.Show(d.src, "", "");
}

THTMLViewer::~THTMLViewer() {
  // From here on the menu must not notify this object when it is freed.
  if (d_->popup) RemoveFreeNotification(d_->popup);
  // The parts go first: closing the window later must not reach a gone Impl.
  d_->display->Resource = nullptr;
  d_->display->Key = nullptr;
  d_->display->Context = nullptr;
  // Deleting the widgets can still raise signals, whose handlers would use d_.
  QObject::disconnect(d_->display, nullptr, this, nullptr);
  QObject::disconnect(d_->display->verticalScrollBar(), nullptr, this, nullptr);
  QObject::disconnect(d_->bar, nullptr, this, nullptr);
  QObject::disconnect(d_->display->document()->documentLayout(), nullptr, this, nullptr);
  // Deleted here rather than by the QWidget destructor, which runs only after d_ is gone.
  delete d_->display;
  delete d_->bar;
}

void THTMLViewer::LoadFromFile(const std::string& FileName) { d_->LoadFile(FileName, true); }

void THTMLViewer::LoadFromString(std::string_view Html, const std::string& BaseName) {
  // A copy of its own, for the view may point to text the caller soon frees; the history entry
  // keeps it to show the document again.
  auto bytes = std::make_shared<const std::string>(Html);
  d_->RememberPosition();
  d_->Show(d_->Parse(*bytes), "", BaseName);
  // The empty file name marks an entry that is shown again from its bytes.
  d_->Push({"", BaseName, bytes, 0});
}

// Shows an empty document and forgets the history; OnHistoryChange comes only if there was any.
void THTMLViewer::Clear() {
  const bool had = !d_->history.empty();
  d_->history.clear();
  d_->historyIndex = -1;
  d_->Show(std::make_shared<HtmlSource>(), "", "");
  if (had) d_->FireHistory();
}

std::string THTMLViewer::GetCurrentFile() const { return d_->file; }
std::string THTMLViewer::GetTitle() const { return d_->src->Title(); }

TStringList THTMLViewer::GetNameList() const {
  TStringList names;
  for (const auto& [name, chunk] : d_->src->Anchors()) names.push_back(name);
  return names;
}

// In the order of the source's controls, so an index into this list is the one SetControlChecked
// takes.
TFormControlList THTMLViewer::GetFormControlList() const {
  TFormControlList list;
  const auto& controls = d_->src->Controls();
  for (size_t i = 0; i < controls.size(); ++i) {
    TFormControl c;
    switch (controls[i].ControlKind) {
      case HtmlFormControl::CheckBox: c.ControlKind = TFormControl::CheckBox; break;
      case HtmlFormControl::Radio: c.ControlKind = TFormControl::Radio; break;
      case HtmlFormControl::Text:
      case HtmlFormControl::Password: c.ControlKind = TFormControl::Edit; break;
      default: c.ControlKind = TFormControl::Other;
    }
    c.Name = controls[i].Name;
    c.Checked = d_->checked[i] != 0;
    list.push_back(std::move(c));
  }
  return list;
}

void THTMLViewer::SetControlChecked(int Index, bool Checked) { d_->SetChecked(Index, Checked); }

// One entry for each chunk. The positions are those of the axis, hence real in whole mode and
// estimates otherwise.
std::vector<THTMLSection> THTMLViewer::SectionList() const {
  std::vector<THTMLSection> list;
  const auto& chunks = d_->src->Chunks();
  list.reserve(chunks.size());
  for (size_t k = 0; k < chunks.size(); ++k)
    list.push_back({chunks[k].PageStart, d_->vtop[k], chunks[k].Page});
  return list;
}

int THTMLViewer::PageCount() const { return d_->src->PageCount(); }
int THTMLViewer::GetPosition() const { return d_->Position(); }
void THTMLViewer::SetPosition(int Y) { d_->SetPositionV(Y); }
int THTMLViewer::GetMaxPosition() const { return d_->bar->maximum(); }

// Accepts the name with or without "#" and returns false, changing nothing, when the document has
// no such anchor. The chunk with the anchor is loaded first if it is not held.
bool THTMLViewer::PositionTo(const std::string& Name) {
  const std::string name = Name.starts_with('#') ? Name.substr(1) : Name;
  const int k = d_->src->ChunkOfAnchor(name);
  if (k < 0) return false;
  if (k < d_->first || k > d_->last) {
    const auto [a, b] = d_->WindowAt(d_->vtop[static_cast<size_t>(k)]);
    d_->LoadWindow(a, b);
  }
  // Ends as the name itself if an anchor of chunk k is spelled exactly so, and otherwise as the
  // first anchor listed for that chunk.
  std::string exact = name;
  for (const auto& [anchor, chunk] : d_->src->Anchors())
    if (chunk == k && (anchor == name || exact == name)) {
      exact = anchor;
      if (anchor == name) break;
    }
  ++d_->programmatic;
  d_->display->scrollToAnchor(QString::fromStdString(exact));
  --d_->programmatic;
  d_->UpdateBar();
  d_->ScheduleEdgeCheck();
  return true;
}

bool THTMLViewer::PositionToPage(int Page) {
  const int k = d_->src->ChunkOfPage(Page);
  if (k < 0) return false;
  // Page 1 means the very top, with whatever stands before its first line.
  if (Page == 1) {
    d_->SetPositionV(0);
    return true;
  }
  // The estimated axis only says roughly where a page is: the window is
  // loaded around its first chunk and the display scrolled to that chunk's
  // real top, a little before it included so that scrolling up finds text.
  if (!d_->whole) {
    const double v = d_->vtop[static_cast<size_t>(k)];
    const int vp = std::max(1, d_->Viewport());
    const int lastWanted = std::min(d_->N() - 1, k + 1);
    // The chunk before the page is wanted as well, hence "at or before" the first one held, and
    // the one after it, so there is text to scroll to both ways.
    if (k <= d_->first || lastWanted > d_->last) {
      const auto [a, b] = d_->ChooseRange(v - vp, v + 2.0 * vp, lastWanted, k - 1);
      d_->LoadWindow(a, b);
    }
  }
  ++d_->programmatic;
  // The real top of the marker, not a converted estimate, so the page starts exactly at the view's
  // upper edge. In whole mode first is 0 and the index is k itself.
  d_->display->verticalScrollBar()->setValue(
      static_cast<int>(std::lround(d_->realTop[static_cast<size_t>(k - d_->first)])));
  --d_->programmatic;
  d_->UpdateBar();
  d_->ScheduleEdgeCheck();
  return true;
}

// Sets where Find starts. A positive Pos counts in the text the display holds at present; 0 or
// less means the start of the whole document, even when that is not held.
void THTMLViewer::SetCaretPos(int Pos) {
  if (Pos <= 0) {
    d_->caret = {};
  } else {
    const int limit = std::max(0, d_->display->document()->characterCount() - 1);
    d_->caret = d_->ToDocPos(std::min(Pos, limit));
  }
  // -1 when the start of the document is not held: the visible cursor then stays, but Find still
  // begins at the start.
  const int p = d_->FromDocPos(d_->caret);
  if (p >= 0) {
    ++d_->programmatic;
    QTextCursor c(d_->display->document());
    c.setPosition(p);
    d_->display->setTextCursor(c);
    --d_->programmatic;
  }
}

bool THTMLViewer::Find(const std::string& Text, bool MatchCase) {
  return d_->Find(QString::fromStdString(Text), MatchCase);
}

void THTMLViewer::SelectAll() {
  // Keeps the selectionChanged handler from clearing the flag that is set below.
  ++d_->programmatic;
  d_->display->selectAll();
  --d_->programmatic;
  d_->wholeSelected = true;
}

std::string THTMLViewer::SelectedText() const { return d_->SelectedText().toStdString(); }

void THTMLViewer::CopyToClipboard() {
  const QString text = d_->SelectedText();
  // With nothing selected the clipboard keeps what it has.
  if (text.isEmpty()) return;
  auto* mime = new QMimeData;
  mime->setText(text);
  // The display can give formatted text only for the chunks it holds; when everything is selected
  // in a partly held document, plain text alone is offered rather than a fragment.
  if (!d_->wholeSelected || d_->whole) mime->setHtml(d_->display->textCursor().selection().toHtml());
  // The clipboard takes ownership of the object.
  QGuiApplication::clipboard()->setMimeData(mime);
}

TStringList THTMLViewer::GetHistory() const {
  TStringList list;
  for (const auto& e : d_->history) list.push_back(e.file.empty() ? e.base : e.file);
  return list;
}

int THTMLViewer::GetHistoryIndex() const { return d_->historyIndex; }

// Goes to another entry without reordering the list. An index out of range or the current one does
// nothing.
void THTMLViewer::SetHistoryIndex(int Index) {
  Impl& d = *d_;
  if (Index < 0 || Index >= static_cast<int>(d.history.size()) || Index == d.historyIndex) return;
  const Impl::Entry e = d.history[static_cast<size_t>(Index)];
  // Read and parsed before anything changes, so a file that is gone leaves the viewer as it was.
  // Files are read anew; documents from strings come from the bytes kept.
  std::shared_ptr<HtmlSource> source = d.Parse(e.bytes ? *e.bytes : ReadFileBytes(e.file));
  // While historyIndex still names the entry being left and its document is still shown.
  d.RememberPosition();
  d.Show(std::move(source), e.file, e.file.empty() ? e.base : e.file);
  d.SetPositionV(e.position);
  d.historyIndex = Index;
  d.FireHistory();
}

int THTMLViewer::GetHistoryMaxCount() const { return d_->historyMax; }

void THTMLViewer::SetHistoryMaxCount(int Value) {
  d_->historyMax = std::max(0, Value);
  if (static_cast<int>(d_->history.size()) > d_->historyMax) {
    d_->history.resize(static_cast<size_t>(d_->historyMax));
    // When the current entry was cut off, the oldest one left becomes current; with a limit of 0
    // this gives -1, no entry.
    if (d_->historyIndex >= d_->historyMax) d_->historyIndex = d_->historyMax - 1;
    d_->FireHistory();
  }
}


bool THTMLViewer::GetViewImages() const { return d_->viewImages; }
void THTMLViewer::SetViewImages(bool Value) {
  if (d_->viewImages == Value) return;
  d_->viewImages = Value;
  d_->Reshow();
}

bool THTMLViewer::GetPositionBackground() const { return d_->positionBackground; }
void THTMLViewer::SetPositionBackground(bool Value) { d_->positionBackground = Value; }

THTMLBorderStyle THTMLViewer::GetBorderStyle() const { return d_->border; }
void THTMLViewer::SetBorderStyle(THTMLBorderStyle Value) {
  d_->border = Value;
  if (Value == htNone) {
    setFrameStyle(QFrame::NoFrame);
  } else {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setLineWidth(1);
  }
}

TFontCharset THTMLViewer::GetCharset() const { return d_->charset; }
// Acts on what is decoded from now on; the document shown is not parsed again.
void THTMLViewer::SetCharset(TFontCharset Value) { d_->charset = Value; }

TColor THTMLViewer::GetDefBackground() const { return d_->background; }
void THTMLViewer::SetDefBackground(TColor Value) {
  d_->background = Value;
  d_->ApplyPalette();
}

TColor THTMLViewer::GetDefFontColor() const { return d_->fontColor; }
void THTMLViewer::SetDefFontColor(TColor Value) {
  if (d_->fontColor == Value) return;
  d_->fontColor = Value;
  // The palette covers text without a colour of its own at once, while Reshow brings the new
  // colour into the style sheet, which is applied when HTML is set.
  d_->ApplyPalette();
  d_->Reshow();
}

std::string THTMLViewer::GetDefFontName() const { return d_->fontName; }
void THTMLViewer::SetDefFontName(const std::string& Value) {
  if (d_->fontName == Value) return;
  d_->fontName = Value;
  d_->Reshow();
}

int THTMLViewer::GetDefFontSize() const { return d_->fontSize; }
void THTMLViewer::SetDefFontSize(int Value) {
  // Sizes below 1 are ignored rather than clamped.
  if (Value < 1 || d_->fontSize == Value) return;
  d_->fontSize = Value;
  d_->Reshow();
}

TColor THTMLViewer::GetDefHotSpotColor() const { return d_->hotSpotColor; }
void THTMLViewer::SetDefHotSpotColor(TColor Value) {
  if (d_->hotSpotColor == Value) return;
  d_->hotSpotColor = Value;
  d_->ApplyPalette();
  d_->Reshow();
}

std::string THTMLViewer::GetDefPreFontName() const { return d_->preFontName; }
void THTMLViewer::SetDefPreFontName(const std::string& Value) {
  if (d_->preFontName == Value) return;
  d_->preFontName = Value;
  d_->Reshow();
}

int THTMLViewer::GetImageCacheCount() const { return d_->imageCacheCount; }
void THTMLViewer::SetImageCacheCount(int Value) {
  // A smaller limit takes effect at once and drops the images used longest ago; 0 empties the
  // cache.
  d_->imageCacheCount = std::max(0, Value);
  while (static_cast<int>(d_->imageCache.size()) > d_->imageCacheCount) d_->imageCache.pop_back();
}

TComponent* THTMLViewer::GetPopupMenu() const { return d_->popup; }
void THTMLViewer::SetPopupMenu(TComponent* Value) {
  if (d_->popup == Value) return;
  // The notification moves from the old menu to the new one, so that Notification hears when the
  // menu in use is freed.
  if (d_->popup) RemoveFreeNotification(d_->popup);
  d_->popup = Value;
  if (Value) FreeNotification(Value);
}

void THTMLViewer::Notification(TComponent* AComponent, TOperation Operation) {
  TQtControl::Notification(AComponent, Operation);
  // The menu is being freed elsewhere; forgetting it keeps a later right click from using a dead
  // pointer.
  if (Operation == TOperation::opRemove && AComponent == d_->popup) d_->popup = nullptr;
}

TFontStyles THTMLViewer::GetHotSpotStyle() { return g_hotSpotStyle; }
// Windows already loaded keep their look until they are loaded again.
void THTMLViewer::SetHotSpotStyle(TFontStyles Value) { g_hotSpotStyle = Value; }

int THTMLViewer::NumPrinterPages() {
  try {
    std::unique_ptr<QPrinter> printer = CreatePrinter();
    // When counting, the range is not looked at, so the 0 for the last page has no effect.
    return d_->PrintTo(*printer, 1, 0, true);
  } catch (...) {
    // No printer, or margins that leave no room, count as 0 pages instead of raising an error.
    return 0;
  }
}

int THTMLViewer::Print(int FromPage, int ToPage) {
  std::unique_ptr<QPrinter> printer = CreatePrinter();
  return PrintTo(*printer, FromPage, ToPage);
}

int THTMLViewer::PrintTo(QPrinter& Printer, int FromPage, int ToPage) {
  // A first page below 1 counts as 1; a last page before the first prints nothing and returns 0.
  return d_->PrintTo(Printer, std::max(1, FromPage), ToPage, false);
}

QTextBrowser* THTMLViewer::Display() const { return d_->display; }
QScrollBar* THTMLViewer::PositionBar() const { return d_->bar; }
// WholeBytes and ChunkBytes matter when the next document is loaded, WindowBytes already for the
// next window.
void THTMLViewer::SetLoadTuning(const LoadTuning& Value) { d_->tuning = Value; }
bool THTMLViewer::HoldsWholeDocument() const { return d_->whole; }

void THTMLViewer::resizeEvent(QResizeEvent* Event) {
  QFrame::resizeEvent(Event);
  // Page step and range depend on the height of the view, which has changed.
  Shielded([this] { d_->UpdateBar(); });
}

}  // namespace varlen
