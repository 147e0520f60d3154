// Item delegates that draw an item's text themselves.
#pragma once

#include <QApplication>
#include <QStyle>
#include <QStyledItemDelegate>

namespace varlen {

class TOwnTextDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  // Draws the item as the style does (background, selection, focus) but
  // without its text; the item's option, its text included, for the rest.
  // Straight to the style: QStyledItemDelegate::paint would take the text
  // from the index again and draw it under ours.
  QStyleOptionViewItem paintWithoutText(QPainter* p, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    QStyleOptionViewItem o = option;
    initStyleOption(&o, index);
    const QString text = o.text;
    o.text.clear();
    const QWidget* widget = option.widget;
    (widget ? widget->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &o, p, widget);
    o.text = text;
    return o;
  }
};

}  // namespace varlen
