// The tag tools of the first page, Modify Tag and Insert Table.
#include "varlen/editor/qt/EditTools.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>

#include "varlen/editor/Attributes.h"
#include "varlen/editor/TableModel.h"
#include "varlen/editor/qt/AttrDialogs.h"
#include "varlen/editor/qt/TableEditor.h"
#include "varlen/editor/qt/VJUADOR.h"
#include "varlen/platform/MessageDialog.h"
#include "varlen/platform/qt/Buttons.h"
#include "varlen/platform/qt/Menus.h"

namespace varlen {

using namespace editor;

namespace {

// Besides converting text, this gives lengths in QString units, the units InsertTag uses for
// positions in the memo.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The Kind values NEditBtnClick passes to modifyTag to pick the dialog. kParagraph has no case of
// its own there and falls to the default branch, so a new kind needs its own case or it opens the
// paragraph dialog.
enum { kBody, kFont, kImage, kRule, kParagraph };

}  // namespace

// Builds the tool pages, the RTF twins and the popup menu, and wires them to the handlers below.
// The buttons reach the memos and panels through Form, so those must exist before this runs. Being
// a QObject child of AForm, this object is deleted along with it.
TEditTools::TEditTools(TVJUADOR* AForm) : QObject(AForm), Form(AForm) {
  // Makes one button and appends it to the row, so the order of the calls below is the order on
  // screen. The caption doubles as the object name.
  auto speed = [](QWidget* parent, QHBoxLayout* row, const char* caption, const char* hint, std::function<void()> click) {
    auto* b = new TSpeedButton(parent);
    b->SetCaption(caption);
    b->SetHint(hint);
    b->setObjectName(QString::fromUtf8(caption));
    b->OnClick = [click](TObject*) { click(); };
    row->addWidget(b);
    return b;
  };
  PageControl2 = new QTabWidget(Form->Panel2);
  PageControl2->setObjectName(QStringLiteral("PageControl2"));
  SetWidgetAlign(PageControl2, alTop);
  // Adds a tab and hands its layout back through row, which the speed calls then fill.
  auto page = [this](const char* title, QHBoxLayout*& row) {
    auto* p = new QWidget;
    row = new QHBoxLayout(p);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    PageControl2->addTab(p, QString::fromUtf8(title));
    return p;
  };
  QHBoxLayout *start, *tables, *lists, *forms, *files;
  StartPage = page("Start", start);
  FontsPage = page("Fonts", FontsLayout);
  TablesPage = page("Tables", tables);
  ListsPage = page("Lists", lists);
  FormsPage = page("Forms", forms);
  FilesPage = page("Files", files);
  // Makes a click handler that inserts a fixed tag. It keeps the bare pointer, not a copy of the
  // text, so pass string literals, which live as long as the program.
  auto tag = [this](const char* text, bool pair) { return [this, text, pair] { InsertTag(text, pair); }; };

  BodyTag = speed(StartPage, start, "<body>", "Body", [this] { BodyTagClick(); });
  HParagrBtn = speed(StartPage, start, "<p>", "Paragraph", [this] { HParagrBtnClick(); });
  HPreBtn = speed(StartPage, start, "<pre>", "Preformat Text", tag("<PRE>", true));
  IMGBtn = speed(StartPage, start, "<img>", "New Image", [this] { IMGBtnClick(); });
  NEditBtn = speed(StartPage, start, "Edit", "Edit Tag", [this] { NEditBtnClick(); });
  HBoldBtn = speed(StartPage, start, "B", "Font style Bold", [this] { HBoldBtnClick(); });
  HItalicBtn = speed(StartPage, start, "I", "Font style Italic", [this] { HItalicBtnClick(); });
  HUnderlineBtn = speed(StartPage, start, "U", "Font style Underline", [this] { HUnderlineBtnClick(); });
  HBtn = speed(StartPage, start, "<h*>", "Heading size (1..6)", [this] { HBtnClick(); });
  HRBtn = speed(StartPage, start, "<hr>", "New <Hr> tag", [this] { HRBtnClick(); });
  LBrBtn = speed(StartPage, start, "<br>", "Line break", [this] { LBrBtnClick(); });
  // The lambda reads the ZoomOn member at click time, by when it has been assigned. Capturing the
  // pointer by value here would take it before speed returns.
  ZoomOn = speed(StartPage, start, "Zoom", "Zoom In", [this] { ZoomOnClick(ZoomOn); });
  HTitleBtn = speed(StartPage, start, "<title>", "Report Title", tag("<TITLE>", true));
  QCBtn = speed(StartPage, start, "??^?", "Insert  Varlen field marker", [this] { QCBtnClick(); });
  start->addStretch(1);

  HTMLFontBtn = speed(FontsPage, FontsLayout, "<font>", "Font dialog", [this] { HTMLFontBtnClick(); });
  HFEndBtn = speed(FontsPage, FontsLayout, "</font>", "</font>", tag("</font>", false));
  FontBtn = speed(FontsPage, FontsLayout, "style", "Font styles", [this] { FontBtnClick(); });
  auto sized = [this](const char* t) {
    // Whether to add the closing tag is decided at click time: with a selection the text is
    // wrapped, without one just the opening tag goes in.
    return [this, t] { InsertTag(t, Form->SMemo1->GetSelLength() > 0); };
  };
  HFPlusBtn = speed(FontsPage, FontsLayout, "F+", "Font size +1", sized("<font size=\"+1\">"));
  HFMinusBtn = speed(FontsPage, FontsLayout, "F-", "Font size -1", sized("<font size=\"-1\">"));
  FontsLayout->addStretch(1);  // the font boxes go before it at their own widths

  TBLBtn = speed(TablesPage, tables, "<table>", "Insert Table", [this] { TBLBtnClick(); });
  HTRowBtn = speed(TablesPage, tables, "<TR>", "Insert Table Row", tag("<tr>", true));
  HTDataBtn = speed(TablesPage, tables, "<TD>", "Table Data", tag("<td>", true));
  tables->addStretch(1);
  HOLBtn = speed(ListsPage, lists, "<OL>", "Ordered List", tag("<OL>", true));
  HULBtn = speed(ListsPage, lists, "<UL>", "Unordered List", tag("<UL>", true));
  HLIBtn = speed(ListsPage, lists, "<LI>", "List Item", tag("<LI>", false));
  lists->addStretch(1);
  HFormBtn = speed(FormsPage, forms, "FORM", "Form", tag("<FORM action=\"\" method=\"get\">", true));
  HFResetBtn = speed(FormsPage, forms, "RESET", "Form Reset", tag("<input type=\"reset\" Name=\"\" Value=\"\">", false));
  HFSubmitBtn = speed(FormsPage, forms, "SUBMIT", "Form Submit", tag("<input type=\"submit\" Name=\"\" Value=\"\">", false));
  HFCheckBtn = speed(FormsPage, forms, "CheckBox", "CheckBox",
                     tag("<input type=\"checkbox\" Name=\"\" Value=\"\" checked>", false));
  HFTextBtn = speed(FormsPage, forms, "TEXT", "TEXT", tag("<input type=\"text\" Name=\"\" Value=\"\">", false));
  HFTXTAreaBtn = speed(FormsPage, forms, "TextArea", "TextArea", tag("<textarea Name=\"\">", true));
  HFSelectBtn = speed(FormsPage, forms, "SELECT", "SELECT", tag("<select Name=\"\" size=1>", true));
  HFOptionBtn = speed(FormsPage, forms, "OPTION", "Select Option", tag("<option selected>", false));
  forms->addStretch(1);
  FLoadBtn = speed(FilesPage, files, "Load", "Load", [this] { Form->LoadBtnClick(); });
  FSaveBtn = speed(FilesPage, files, "Save", "Save", [this] { Form->SaveBtnClick(); });
  FSaveAsBtn = speed(FilesPage, files, "Save As", "Save As", [this] { Form->SaveAsBtnClick(); });
  FPrintBtn = speed(FilesPage, files, "Print", "Print", [this] { Form->HTMLPrintBtnClick(); });
  files->addStretch(1);
  // ZoomOn and ZomIn sit in different groups, so pressing one does not move the other by grouping.
  // ZoomOnClick copies the state across instead.
  ZoomOn->SetGroupIndex(101);
  ZoomOn->AllowAllUp = true;
  // Comes after the pages are filled, because the size hint depends on the buttons they hold.
  SetWidgetExtent(PageControl2, PageControl2->sizeHint().height());

  // The RTF page's twins go before the stretch of its tool bar.
  if (auto* rtf = qobject_cast<QHBoxLayout*>(Form->Panel3->layout())) {
    // The two buttons get a row of their own, so they enter the tool bar as one item and stay side
    // by side.
    auto* row = new QHBoxLayout;
    SpeedButton1 = speed(Form->Panel3, row, "??^?", "Insert  Varlen field marker", [this] { SpeedButton1Click(); });
    ZomIn = speed(Form->Panel3, row, "Zoom", "Zoom the fields", [this] { ZoomOnClick(ZomIn); });
    ZomIn->SetGroupIndex(102);
    ZomIn->AllowAllUp = true;
    // Index count - 1 is the place just before the last item: with 5 items the row goes in at 4
    // and the stretch moves to 5. The max keeps an empty layout at index 0.
    rtf->insertLayout(std::max(0, rtf->count() - 1), row);
  }

  // The marker tool of marker-text mode.
  Form->RekvBtn->OnClick = [this](TObject*) { InsertTag("<\xC2\xBF>", false); };
  // Reacts to changes of the check box; the state RekvBtn has before the first toggle is not set
  // here.
  QObject::connect(Form->NLVisible, &QCheckBox::toggled, this, [this](bool on) { Form->RekvBtn->setEnabled(!on); });

  PopupMenu2 = new TPopupMenu(Form);
  auto item = [this](const char* caption, std::function<void()> click) {
    auto* i = new TMenuItem(PopupMenu2);
    i->SetCaption(caption);
    // Separators pass nullptr, which makes an empty std::function. Calling one would throw, so no
    // handler is set for them.
    if (click) i->OnClick = [click](TObject*) { click(); };
    PopupMenu2->Items()->Add(i);
    return i;
  };
  MN00 = item("Modify Tag", [this] { NEditBtnClick(); });
  item("-", nullptr);
  MN01 = item("Font style", [this] { FontBtnClick(); });
  MN02 = item("Heading", [this] { HBtnClick(); });
  MN03 = item("New Table", [this] { TBLBtnClick(); });
  MN08 = item("Insert Field", [this] { InsertFieldClick(); });
  MN05 = item("Horizontal Rule <hr>", [this] { HRBtnClick(); });
  MN06 = item("Line Break <br>", [this] { LBrBtnClick(); });
  MN07 = item("Insert Image", [this] { IMGBtnClick(); });
  item("-", nullptr);
  MN09 = item("Undo", [this] { Form->SMemo1->Undo(); });
  MN10 = item("Cut", [this] { Form->SMemo1->CutToClipboard(); });
  MN11 = item("Copy", [this] { Form->SMemo1->CopyToClipboard(); });
  MN12 = item("Paste", [this] { Form->SMemo1->PasteFromClipboard(); });
  MN13 = item("Select All", [this] { Form->SMemo1->SelectAll(); });
  MN14 = item("Delete", [this] { Form->SMemo1->ClearSelection(); });
  Form->SMemo1->SetPopupMenu(PopupMenu2);
  // The item states depend on the selection, the undo stack and the grid row, so they are worked
  // out afresh each time the menu is about to open.
  QObject::connect(PopupMenu2->Menu(), &QMenu::aboutToShow, this, [this] { PopupMenu2Popup(); });

  TableEditor = new TTableEditor(Form, this);
}

// Sets just the items that depend on the moment. The tag items switched by SetTextToolsEnabled are
// left alone, so their state survives the opening of the menu.
void TEditTools::PopupMenu2Popup() {
  const bool selected = Form->SMemo1->GetSelLength() > 0;
  MN09->SetEnabled(Form->SMemo1->CanUndo());
  MN10->SetEnabled(selected);
  MN11->SetEnabled(selected);
  MN14->SetEnabled(selected);
  const int row = Form->LBB1->currentRow();
  // currentRow is -1 when the grid has no current row, so that is tested before the name is read.
  // InsertFieldClick repeats the same test.
  MN08->SetEnabled(row >= 0 && !Form->LBB1->RowName(row).empty());
}

// Hides the tabbed tools and moves the two buttons still wanted over to TxtPanel. If that panel
// has no horizontal box layout, the buttons stay on the hidden pages.
void TEditTools::ArrangeTxtLayout() {
  PageControl2->hide();
  if (auto* row = qobject_cast<QHBoxLayout*>(Form->TxtPanel->layout()))
    for (TSpeedButton* b : {ZoomOn, QCBtn}) {
      b->setParent(Form->TxtPanel);
      // The count is read again for each button, so they keep their order before the last item:
      // with 3 items ZoomOn goes in at 2, then QCBtn at 3.
      row->insertWidget(std::max(0, row->count() - 1), b);
      // Qt hides a widget when its parent changes, so it has to be shown again.
      b->show();
    }
}

// Switches the buttons and their menu twins together; a tool added to one list needs its twin in
// the other. Insert Field is not here because PopupMenu2Popup decides it.
void TEditTools::SetTextToolsEnabled(bool Enabled) {
  for (TSpeedButton* b : {HBtn, FontBtn, IMGBtn, TBLBtn, HRBtn, LBrBtn}) b->setEnabled(Enabled);
  for (TMenuItem* i : {MN01, MN02, MN03, MN05, MN06, MN07}) i->SetEnabled(Enabled);
}

void TEditTools::insertAt(int Pos, const std::string& Text) {
  TCRRichEdit* e = Form->SMemo1;
  e->SetSelStart(Pos);  // a caret move drops a placeholder's code from the typing format
  e->SetSelText(Text);
}

// Puts Tag before the selection and, with ClosePair, its closing tags after it; the selected text
// itself stays. With start 5, length 4 and "<B>", the opening tag goes in at 5 and the closing one
// at 5 + 4 + 3 = 12. Without a selection both meet at the caret.
void TEditTools::InsertTag(const std::string& Tag, bool ClosePair) {
  TCRRichEdit* e = Form->SMemo1;
  const int s = e->GetSelStart();
  const int l = e->GetSelLength();
  // Counted in QString units, not bytes: the marker RekvBtn inserts is 4 bytes in UTF-8 but 3
  // positions in the memo.
  const int n = static_cast<int>(Q(Tag).size());
  insertAt(s, Tag);
  if (ClosePair) insertAt(s + l + n, ClosingTags(Tag));
}

// Passes the text before Pos to the editor function of the same name, so what follows the caret
// has no say in the answer.
bool TEditTools::FontStyleON(char Ch, int Pos) const {
  const QString text = Form->SMemo1->toPlainText().left(std::max(0, Pos));
  return editor::FontStyleON(Ch, text.toStdString());
}

// With a selection, wraps it in the style's tags. Without one it acts as a toggle: where the style
// is already on at the caret the closing tag goes in, otherwise the opening one.
void TEditTools::styleClick(char Ch) {
  TCRRichEdit* e = Form->SMemo1;
  const std::string open = std::string("<") + Ch + ">";
  if (e->GetSelLength() > 0) {
    InsertTag(open, true);
    return;
  }
  InsertTag(FontStyleON(Ch, e->GetSelStart()) ? std::string("</") + Ch + ">" : open, false);
}

void TEditTools::LBrBtnClick() { insertAt(Form->SMemo1->GetSelStart(), "<br>"); }

void TEditTools::HBtnClick() {
  std::string answer = "3";
  // Cancelling ends quietly and a non-number gets a message, while a number outside 1 to 6 is
  // dropped without one.
  if (!InputQuery("Insert Heading", "Heading Size (1..6)", answer)) return;
  const auto n = ReadInteger(answer);
  if (!n) {
    MessageDlg("'" + answer + "' is not a valid integer value", mtError, TMsgDlgButtons{mbOK});
    return;
  }
  if (*n < 1 || *n > 6) return;
  TCRRichEdit* e = Form->SMemo1;
  const int s = e->GetSelStart();
  const QTextBlock b = e->document()->findBlock(s);
  // A block's length counts its separator, so taking 1 off gives the position after the last
  // visible character.
  const int lineEnd = b.position() + b.length() - 1;
  // A heading is kept within the line it starts on. With start 10, length 50 and a line ending at
  // 30, end is 30, and after the 4 characters of "<H3>" the closing tag goes in at 34.
  const int end = std::min(s + e->GetSelLength(), lineEnd);
  const std::string open = "<H" + std::to_string(*n) + ">";
  insertAt(s, open);
  insertAt(end + static_cast<int>(open.size()), "</H" + std::to_string(*n) + ">");
}

// Shared path for new tags: the dialog fills the attributes, and cancelling inserts nothing. If it
// is accepted with no attributes, Bare goes in as it stands. The first argument, true here, is
// false when modifyTag edits an existing tag.
void TEditTools::insertNewTag(bool (*Dialog)(bool, const std::string&, std::string&, QWidget*),
                              const std::string& Caption, const std::string& Name, const std::string& Bare) {
  std::string a;
  if (!Dialog(true, Caption, a, Form)) return;
  insertAt(Form->SMemo1->GetSelStart(), a.empty() ? Bare : "<" + Name + " " + a + ">");
}

void TEditTools::BodyTagClick() { insertNewTag(BodyDialog, "Body", "body", "<body>"); }

void TEditTools::HTMLFontBtnClick() { insertNewTag(FontTagDialog, "New Font Tag", "font", "</font>"); }

void TEditTools::HRBtnClick() { insertNewTag(RuleDialog, "New HR Tag", "hr", "<hr>"); }

void TEditTools::HParagrBtnClick() { insertNewTag(ParagraphDialog, "New Paragraf", "p", "<p>"); }

void TEditTools::IMGBtnClick() {
  std::string a;
  // Unlike insertNewTag there is no bare form: an image without attributes is not inserted.
  if (!ImageDialog(true, "New Image", a, Form) || a.empty()) return;
  insertAt(Form->SMemo1->GetSelStart(), "<img " + a + ">");
}

void TEditTools::FontBtnClick() {
  std::string tags;
  // The dialog may return several tags in one string; InsertTag puts them in together and has
  // ClosingTags build the matching ends.
  if (FontStyleDialog(tags, Form) && !tags.empty()) InsertTag(tags, true);
}

// Finds the tag around the caret, selects it whole and hands it on by name. The selection is how
// modifyTag receives its tag. A tag split over two lines is not found, since the search stays
// within the caret's block.
void TEditTools::NEditBtnClick() {
  if (!Form->PreviewViewer || (TableEditor && TableEditor->IsOpen())) return;
  TCRRichEdit* e = Form->SMemo1;
  const int pos = e->GetSelStart();
  const QTextBlock b = e->document()->findBlock(pos);
  const QString text = b.text();
  const int col = pos - b.position();
  // The "<" at or before the caret whose ">" is at or after the caret.
  if (text.isEmpty()) return;
  // At the end of the line col equals the text size, so it is pulled back to the last character.
  // In "a <hr> b" with the caret at column 4, n is 2 and gt is 5, which selects 4 characters.
  const int n = text.lastIndexOf(QChar('<'), std::min(col, static_cast<int>(text.size()) - 1));
  if (n < 0) return;
  const int gt = text.indexOf(QChar('>'), n);
  // A ">" before the caret means the tag has already ended and the caret is in plain text.
  if (gt < 0 || gt < col) return;
  e->SetSelStart(b.position() + n);
  e->SetSelLength(gt - n + 1);
  const QString low = text.mid(n, gt - n + 1).toLower();
  if (low.startsWith(QStringLiteral("<table"))) {
    // The button goes off before the editor opens and comes back here just when opening fails.
    NEditBtn->setEnabled(false);
    if (!TableEditor->OpenTableEditor()) NEditBtn->setEnabled(true);
  } else if (low.startsWith(QStringLiteral("<body"))) modifyTag("body", kBody);
  else if (low.startsWith(QStringLiteral("<font"))) modifyTag("font", kFont);
  else if (low.startsWith(QStringLiteral("<img"))) modifyTag("img", kImage);
  else if (low.startsWith(QStringLiteral("<hr"))) modifyTag("hr", kRule);
  else if (low.startsWith(QStringLiteral("<p>")) || low.startsWith(QStringLiteral("<p "))) modifyTag("p", kParagraph);
}

// Works on the current selection, which must run from "<" plus Name to ">"; anything else is left
// untouched. The dialog edits the attributes, and the result replaces the selection.
void TEditTools::modifyTag(const std::string& Name, int Kind) {
  TCRRichEdit* e = Form->SMemo1;
  const QString sel = QString::fromStdString(e->GetSelText());
  const QString name = Q(Name);
  if (sel.isEmpty() || !sel.startsWith(QChar('<') + name, Qt::CaseInsensitive) || !sel.endsWith(QChar('>'))) return;
  // Keeps the case the user typed, so <HR> does not turn into <hr> after an edit.
  const QString own = sel.mid(1, name.size());  // the tag name as written
  // Cuts out what lies between the name and ">". For "<HR size=2>", 11 characters, it starts at 3
  // and takes 11 - 2 - 2 = 7, which is " size=2".
  std::string attrs = NormalizeAttributes(sel.mid(1 + name.size(), sel.size() - 2 - name.size()).toStdString());
  bool ok = false;
  switch (Kind) {
    case kBody: ok = BodyDialog(false, "Modify Body", attrs, Form); break;
    case kFont: ok = FontTagDialog(false, "Modify font", attrs, Form); break;
    case kImage: ok = ImageDialog(false, "Modify Image Tag", attrs, Form); break;
    case kRule: ok = RuleDialog(false, "Modify <HR>", attrs, Form); break;
    default: ok = ParagraphDialog(false, "Modify Paragraf", attrs, Form); break;
  }
  if (!ok) return;
  const std::string a = NormalizeAttributes(attrs);
  // An image left without attributes is removed from the text, where the other kinds fall back to
  // the bare tag.
  if (Kind == kImage && a.empty()) {
    e->ClearSelection();
    return;
  }
  e->SetSelText(a.empty() ? "<" + own.toStdString() + ">" : "<" + own.toStdString() + " " + a + ">");
}

void TEditTools::TBLBtnClick() {
  // Closes any table editing first, before the dialog and the insertion change the memo.
  if (TableEditor) TableEditor->Dispose();
  TCRRichEdit* e = Form->SMemo1;
  e->Tag = 1;
  // Resets the memo's Tag on every way out of the method, including the early returns below.
  struct Untag {
    TCRRichEdit* e;
    ~Untag() { e->Tag = 0; }
  } untag{e};
  int cols = 0, rows = 0;
  std::string attrs;
  if (!TableDialog(true, "New Table", cols, attrs, rows, Form)) return;
  if (cols < 1 || rows < 1 || cols > MaxTableColumns || rows > MaxTableRows) {
    MessageDlg("Rows/Cells number error", mtError, TMsgDlgButtons{mbOK});
    return;
  }
  std::string text = "<table " + attrs + ">";
  text = NormalizeAttributes(text.substr(0, text.size() - 1)) + ">";
  std::string row = "<tr>";
  // Each cell holds one space. Two columns give "<tr><td> </td><td> </td></tr>", and that row is
  // repeated once per requested row.
  for (int c = 0; c < cols; ++c) row += "<td> </td>";
  row += "</tr>";
  for (int r = 0; r < rows; ++r) text += "\n" + row;
  text += "\n</table>\n";
  // Before the caret's line; after it when that is a level header line.
  QTextBlock b = e->document()->findBlock(e->GetSelStart());
  if (LevelOfHeader(b.text().toStdString()) >= 0) {
    // Inserting before the next line is the same as inserting after the header, so the common
    // insertion at the end serves here too.
    if (b.next().isValid()) b = b.next();
    else {
      // The header is the last line, so there is no next line to insert before. The line break
      // moves from the end of the text to its front, which starts the table on a new line.
      insertAt(b.position() + b.length() - 1, "\n" + text.substr(0, text.size() - 1));
      return;
    }
  }
  insertAt(b.position(), text);
}

// Returns an empty string on cancel, on input that is not a number, and on a number that yields no
// placeholder, so callers need one test. The message appears in the second case alone.
std::string TEditTools::askPlaceholder() {
  std::string answer = Form->LastFieldFormat;
  if (!InputQuery("Insert Varlen field", "Field length and decimal place", answer)) return {};
  const TPlaceholderFormat f = PlaceholderOfFormat(answer);
  if (!f.IsNumber) {
    MessageDlg("'" + answer + "' is not a valid floating point value", mtError, TMsgDlgButtons{mbOK});
    return {};
  }
  // Just a format that gave a placeholder is remembered, so the next prompt starts from a usable
  // value.
  if (!f.Placeholder.empty()) Form->LastFieldFormat = answer;
  return f.Placeholder;
}

void TEditTools::QCBtnClick() {
  const std::string placeholder = askPlaceholder();
  if (placeholder.empty()) return;
  insertAt(Form->SMemo1->GetSelStart(), placeholder);
}

// A placeholder at the caret, connected to the grid's selected name.
void TEditTools::InsertFieldClick() {
  // The name is tested before asking, so the user is not prompted for a field that could not be
  // connected.
  TFieldGrid* g = Form->LBB1;
  if (g->currentRow() < 0 || g->RowName(g->currentRow()).empty()) return;
  const std::string placeholder = askPlaceholder();
  if (placeholder.empty()) return;
  TCRRichEdit* e = Form->SMemo1;
  const int at = e->GetSelStart();
  insertAt(at, placeholder);
  // ConnBtnClick takes no position, so the caret is first put back at the start of the new
  // placeholder, and moved on once the connection is made.
  e->SetSelStart(at);
  Form->ConnBtnClick();
  e->SetSelStart(at + static_cast<int>(placeholder.size()));
}

// The RTF counterpart of QCBtnClick. Here the placeholder replaces the selected text, while
// QCBtnClick leaves the selection in place and inserts before it.
void TEditTools::SpeedButton1Click() {
  const std::string placeholder = askPlaceholder();
  if (placeholder.empty()) return;
  TCRRichEdit* e = Form->SMemoRTF;
  const int s = e->GetSelStart();
  const int l = e->GetSelLength();
  e->SetSelStart(s);  // a caret move drops a placeholder's code from the typing format
  // Moving the caret gave up the selection, so its length is set again for SetSelText to replace
  // it.
  e->SetSelLength(l);
  e->SetSelText(placeholder);
  // A new placeholder is connected by Connect only.
  if (l > 0) e->SetFieldCode(s, s + static_cast<int>(placeholder.size()), 0);
}

// Takes the state from the button pressed and copies it to both, so the two pages agree. Zoomed
// hides the PARAM panel and its splitter, leaving their room to the text.
void TEditTools::ZoomOnClick(TSpeedButton* Pressed) {
  const bool zoomed = Pressed->GetDown();
  for (TSpeedButton* b : {ZoomOn, ZomIn}) {
    // ZomIn is created just when Panel3 has a horizontal box layout, so it may be missing.
    if (!b) continue;
    b->SetDown(zoomed);
    b->SetHint(zoomed ? "Zoom Out" : "Zoom In");
  }
  Form->PARAM->setVisible(!zoomed);
  Form->Splitter1->setVisible(!zoomed);
}

}  // namespace varlen
