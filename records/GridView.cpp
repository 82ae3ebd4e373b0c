/*
 * Each grid cell is first offered to the drawCell function inside a saved painter state; when no
 * function is set or it returns false, Qt's own painting is used instead. Data rows reach drawCell
 * as row + 1, so row 0 always means the header row. After a header cell is drawn by drawCell, the
 * header adds its right and bottom separator lines itself.
 */
#include "records/GridView.h"

#include <QPainter>

namespace morvane {

void GridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    GridCellState state;
    state.selected = option.state & QStyle::State_Selected;
    state.focused = option.state & QStyle::State_HasFocus;
    painter->save();
    // Saving and restoring the painter keeps pen or brush changes made by drawCell from reaching
    // the default painting.
    const bool drawn = drawCell && drawCell(*painter, index.column(), index.row() + 1, option.rect, state);
    painter->restore();
    if (!drawn) QStyledItemDelegate::paint(painter, option, index);
}

GridHeader::GridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
    setHighlightSections(false);
}

void GridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid()) return;
    // The cell lies inside the lines that separate it from its neighbours.
    const QRect cell = rect.adjusted(0, 0, -1, -1);
    GridCellState state;
    state.fixed = true;
    if (!drawCell || !drawCell(*painter, logicalIndex, 0, cell, state)) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    painter->setPen(lineColour ? lineColour() : palette().color(QPalette::Mid));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
}

}  // namespace morvane
