// Labels and edit fields of forms built in code.
#pragma once

#include <QLabel>
#include <QLineEdit>

#include <string>
#include <string_view>

#include "varlen/platform/qt/Control.h"

namespace varlen {

// A label sized to its caption (AutoSize), optionally the buddy of an edit.
class TLabel : public QLabel, public TQtControl {
  Q_OBJECT

 public:
  explicit TLabel(QWidget* Parent = nullptr);
  std::string ClassName() const override { return "TLabel"; }
  QWidget* Widget() override { return this; }

  std::string GetCaption() const { return text().toStdString(); }
  void SetCaption(std::string_view Utf8);
  void SetFocusControl(QWidget* Control) { setBuddy(Control); }
};

class TEdit : public QLineEdit, public TQtControl {
  Q_OBJECT

 public:
  explicit TEdit(QWidget* Parent = nullptr);
  std::string ClassName() const override { return "TEdit"; }
  QWidget* Widget() override { return this; }

  std::string GetText() const { return text().toStdString(); }
  void SetText(std::string_view Utf8);
};

}  // namespace varlen
