#pragma once
// The browse grid's painting hooks: a delegate for the data cells and a
// header for the header row. Both hand every cell to one drawing function;
// when it declines (returns false) the toolkit's own drawing is used.
// Also the grid's auto-fit of column widths.

#include <QHeaderView>
#include <QStyledItemDelegate>

#include <functional>

class QTableView;

namespace morvane {

// Every column not hidden becomes as wide as its widest text (header
// included, measured in the grid's font as one line) plus margin, with the
// cap of AutoFitWidth. Does nothing without a grid.
void AutoSizeGridColumns(QTableView* grid, int margin);

struct GridCellState {
    bool fixed = false;     // the header row
    bool selected = false;
    bool focused = false;
};

// Draws one cell; row 0 is the header row, data rows count from 1.
using GridDrawCell = std::function<bool(QPainter& canvas, int col, int row, const QRect& rect, GridCellState state)>;

class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit GridDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
    GridDrawCell drawCell;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class GridHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit GridHeader(QWidget* parent = nullptr);
    GridDrawCell drawCell;
    // Colour of the lines between header cells.
    std::function<QColor()> lineColour;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

}  // namespace morvane
