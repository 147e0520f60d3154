// Item delegates that draw an item's text themselves.
#pragma once

#include <QStyledItemDelegate>

namespace varlen {

class TOwnTextDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  // Draws the item as the style does (background, selection, focus) but
  // without its text; the item's option, its text included, for the rest.
  QStyleOptionViewItem paintWithoutText(QPainter* p, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    QStyleOptionViewItem o = option;
    initStyleOption(&o, index);
    const QString text = o.text;
    o.text.clear();
    QStyledItemDelegate::paint(p, o, index);
    o.text = text;
    return o;
  }
};

}  // namespace varlen
