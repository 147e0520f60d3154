// The visual table editor: an HTML table of the first page's text as a grid
// in place of the text editor. Merged cells show as one area; the popup menu
// adds rows and columns, merges and splits, and edits cell, row and table
// attributes; the preview shows the text with the table as the grid would
// write it. "Save Table and Exit" writes the grid back in place of the old
// table (placeholders reconnected), "Exit" leaves the text as it was.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTableWidget>

#include <string>
#include <vector>

#include "varlen/editor/TableModel.h"

class QTimer;

namespace varlen {

class TVJUADOR;
class TEditTools;
class TPopupMenu;
class TMenuItem;

class TTableEditor : public QObject {
  Q_OBJECT

 public:
  TTableEditor(TVJUADOR* Form, TEditTools* Tools);

  // The grid (created on first use, kept hidden after an edit) and the
  // table it edits: cells, attributes and spans (TableSpans).
  QPointer<QTableWidget> TableGrid;
  editor::TTableModel Table;
  editor::TTableRegion Region;
  std::vector<editor::TTableSpan>& TableSpans() { return Table.Spans; }
  TPopupMenu* PopupMenu1 = nullptr;
  TMenuItem *N1 = nullptr, *N2 = nullptr, *N3 = nullptr, *N4 = nullptr, *CA = nullptr, *RA = nullptr, *TA = nullptr,
            *N5 = nullptr, *N6 = nullptr;
  // How often the preview was refreshed (it follows changes, never paints).
  int PreviewRefreshCount = 0;

  bool IsOpen() const;
  // Opens on the "<table" tag at the selection start of the first page;
  // false (after a message when the table cannot be edited) otherwise.
  bool OpenTableEditor();
  // Drops the grid left from an earlier edit.
  void Dispose();

  void PopupMenu1Popup();
  void N1Click();  // merge the selection
  void N2Click();  // split
  void N3Click();  // add a row
  void N4Click();  // add a column
  void CAClick();
  void RAClick();
  void TAClick();
  void N5Click();  // save table and exit
  void N6Click();  // exit
  // The selection as a rectangle of the table; false when nothing is selected.
  bool Selection(editor::TTableSpan& Area) const;
  // The whole text with the table as the grid would write it (what the
  // preview shows, header lines left out).
  std::string PreviewText() const;
  void RefreshPreview();

 private:
  void fillGrid();
  void applySpans();
  void takeWidths();
  void changed();
  void close();
  void cellEdited(int Row, int Column);

  TVJUADOR* form_;
  TEditTools* tools_;
  std::vector<std::string> lines_;  // the text's lines as read, fields as markers
  int startColumn16_ = 0, endColumn16_ = 0;  // the table's ends in the text's own lines
  bool open_ = false;
  bool filling_ = false;
  QTimer* previewTimer_ = nullptr;
};

}  // namespace varlen
