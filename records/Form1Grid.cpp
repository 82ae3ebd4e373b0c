// The main window's browse grid: its cell drawing, the header-click
// alignment cycle, the hints, column widths kept, auto-fitted and reset
// through the popup menu, and the browse query's data-change handler.

#include "app/Form1.h"

#include "app/Dialogs.h"
#include "app/Globals.h"
#include "app/PictureBox.h"
#include "app/StyleLayer.h"
#include "records/BrowseModel.h"
#include "records/GridView.h"
#include "records/core/AutoFit.h"
#include "records/core/Database.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

namespace morvane {

namespace {

// Forwards the mouse events of the grid's header and cells to the window.
class GridMouseHook : public QObject {
public:
    GridMouseHook(QObject* parent, std::function<void(QWidget*, QMouseEvent*)> move,
                  std::function<void()> release)
        : QObject(parent), move_(std::move(move)), release_(std::move(release)) {}

protected:
    // The static_cast to QWidget relies on the hook being installed on the header's and the grid's
    // viewports, as wireGrid does.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::MouseMove)
            move_(static_cast<QWidget*>(watched), static_cast<QMouseEvent*>(e));
        else if (e->type() == QEvent::MouseButtonRelease)
            release_();
        // Returning false passes every event on, so resizing, selecting and clicking work as they
        // would without the hook.
        return false;
    }

private:
    std::function<void(QWidget*, QMouseEvent*)> move_;
    std::function<void()> release_;
};

}  // namespace

void TForm1::wireGrid() {
    // Header and cells share this bold 12-pixel font; StringGrid1DrawCell sets it on the painter
    // for every cell.
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(12);
    font.setBold(true);
    StringGrid1->setFont(font);
    StringGrid1->setShowGrid(true);
    StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setWordWrap(false);

    // One draw function serves header and cells: StringGrid1DrawCell treats row 0 as the header
    // and row n as model row n-1.
    auto draw = [this](QPainter& canvas, int col, int row, const QRect& rect, GridCellState state) {
        return StringGrid1DrawCell(canvas, col, row, rect, state);
    };
    auto* header = new GridHeader(StringGrid1);
    header->setObjectName(QStringLiteral("StringGrid1_header"));
    header->drawCell = draw;
    // Styled mode takes the style's grid-line colour when it is valid; otherwise, and in plain
    // mode, the palette's Mid colour is used.
    header->lineColour = [this] {
        const QColor line = StyleLayer::stylingEnabled() ? StyleLayer::colours().gridLine : QColor();
        return line.isValid() ? line : StringGrid1->palette().color(QPalette::Mid);
    };
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setMinimumSectionSize(0);  // a switched-off field's column is zero wide
    StringGrid1->setHorizontalHeader(header);
    // A header click cycles the column's alignment; it selects nothing.
    disconnect(header, &QHeaderView::sectionPressed, StringGrid1, nullptr);
    // Passing nullptr as the slot drops every connection from the header's pressed and entered
    // signals to the grid, through which a press or drag over sections would select columns.
    disconnect(header, &QHeaderView::sectionEntered, StringGrid1, nullptr);
    // The click reaches StringGrid1FixedCellClick as row 0, the only row it acts on.
    connect(header, &QHeaderView::sectionClicked, this,
            [this](int col) { guarded([&] { StringGrid1FixedCellClick(col, 0); }); });

    auto* cells = new GridDelegate(StringGrid1);
    cells->drawCell = draw;
    StringGrid1->setItemDelegate(cells);

    // Moves reach StringGrid1MouseMove in grid coordinates, so y can be compared with the header's
    // bottom edge whichever viewport sent the move; a release, including the end of a column drag,
    // stores the current widths.
    auto* hook = new GridMouseHook(
        this,
        [this](QWidget* source, QMouseEvent* e) {
            const QPoint p = source->mapTo(StringGrid1, e->position().toPoint());
            StringGrid1MouseMove(p.x(), p.y());
        },
        [this] { guarded([this] { StringGrid1MouseUp(); }); });
    for (QWidget* w : {header->viewport(), StringGrid1->viewport()}) {
        w->setMouseTracking(true);
        w->installEventFilter(hook);
    }

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    // N2 auto-fits and N3 restores default widths; N4 has no handler, so choosing it only closes
    // the menu.
    N2 = PopupMenu2->addAction(QStringLiteral("自動調整欄位大小"));
    N2->setObjectName(QStringLiteral("N2"));
    N3 = PopupMenu2->addAction(QStringLiteral("欄位還原成預設值"));
    N3->setObjectName(QStringLiteral("N3"));
    N4 = PopupMenu2->addAction(QStringLiteral("放棄"));
    N4->setObjectName(QStringLiteral("N4"));
    connect(N2, &QAction::triggered, this, [this] { guarded([this] { N2Click(); }); });
    connect(N3, &QAction::triggered, this, [this] { guarded([this] { N3Click(); }); });
    StringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(StringGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu2->popup(StringGrid1->viewport()->mapToGlobal(pos)); });
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this,
            [this, header](const QPoint& pos) { PopupMenu2->popup(header->mapToGlobal(pos)); });
}

bool TForm1::StringGrid1DrawCell(QPainter& canvas, int col, int row, const QRect& rect, const GridCellState& state) {
    // Draws nothing and returns false until grid_ready is set; true means the cell was painted
    // here.
    if (!grid_ready) return false;
    const QString text = row == 0 ? grid_model->headerData(col, Qt::Horizontal).toString()
                                  : grid_model->data(grid_model->index(row - 1, col)).toString();

    // Plain mode draws with the desktop's colours, styled mode with the style's grid colours.
    const bool styled = StyleLayer::stylingEnabled();
    const QPalette& pal = StringGrid1->palette();
    const QColor gridColour = pal.color(QPalette::Base);
    const QColor fontColour = pal.color(QPalette::Text);
    QColor background;
    QColor foreground;
    // Header cells are checked first, so a selected or focused header still looks like a button;
    // in styled mode an unset selection colour falls back to the style's highlight colours, and an
    // unset cell colour falls back to the palette's.
    if (state.fixed) {
        background = pal.color(QPalette::Button);
        foreground = fontColour;
    } else if (state.selected || state.focused) {
        if (styled) {
            const StyleColours sc = StyleLayer::colours();
            background = sc.gridSelected.isValid() ? sc.gridSelected : sc.highlight;
            foreground = sc.gridSelectedText.isValid() ? sc.gridSelectedText : sc.highlightText;
        } else {
            background = pal.color(QPalette::Highlight);
            foreground = pal.color(QPalette::HighlightedText);
        }
    } else if (styled) {
        const StyleColours sc = StyleLayer::colours();
        background = sc.gridCell.isValid() ? sc.gridCell : gridColour;
        foreground = sc.gridCellText.isValid() ? sc.gridCellText : fontColour;
    } else {
        background = gridColour;
        foreground = fontColour;
    }
    canvas.fillRect(rect, background);
    canvas.setFont(StringGrid1->font());
    canvas.setPen(foreground);

    // Header text is always centred; data cells follow column_alignments, and columns from
    // kGridColumns on stay left aligned.
    Qt::Alignment align = Qt::AlignLeft;
    if (row == 0) {
        align = Qt::AlignHCenter;
    } else if (col >= 0 && col < kGridColumns) {
        if (column_alignments[size_t(col)] == kAlignRight)
            align = Qt::AlignRight;
        else if (column_alignments[size_t(col)] == kAlignCentre)
            align = Qt::AlignHCenter;
    }
    // Four pixels of gap on each side: a cell 8 pixels wide or less, such as a zero-width column,
    // gets its background only.
    const QRect area = rect.adjusted(4, 0, -4, 0);
    if (text.isEmpty() || area.width() <= 0) return true;
    // Intersecting keeps any clip already set and cuts long text at the cell edge instead of
    // letting it run into neighbouring cells.
    canvas.setClipRect(area, Qt::IntersectClip);
    canvas.drawText(area, int(align | Qt::AlignVCenter | Qt::TextSingleLine), text);
    return true;
}

void TForm1::StringGrid1FixedCellClick(int col, int row) {
    if (row != 0 || col < 0 || col >= kGridColumns) return;
    quint8& entry = column_alignments[size_t(col)];
    // The entry is changed in place and every later draw reads it, so a viewport repaint is all
    // that needs to follow.
    entry = NextAlignment(entry);
    StringGrid1->viewport()->update();
}

void TForm1::StringGrid1MouseMove(int, int y) {
    // y is in grid coordinates, so a point at or above the header's bottom edge gets the header
    // hint and any lower point gets the cell hint.
    const int headerBottom = StringGrid1->horizontalHeader()->geometry().bottom();
    StringGrid1->setToolTip(y <= headerBottom
                                ? QStringLiteral("「標題欄位」上按滑鼠左鍵可以改變欄位顯示方式\n置中、靠右、靠左。")
                                : QStringLiteral("按滑鼠右鍵可以改變欄位寬度。"));
}

void TForm1::StringGrid1MouseUp() { StoreColumnWidths(); }

void TForm1::StoreColumnWidths() {
    const int cols = std::min(kGridColumns, grid_model->columnCount());
    // A hidden column is stored as -1, kept apart from the 0 width of a switched-off field's
    // column.
    for (int c = 0; c < cols; ++c)
        column_widths[size_t(c)] = StringGrid1->isColumnHidden(c) ? -1 : StringGrid1->columnWidth(c);
}

void TForm1::N2Click() {
    // Fits with a margin of 12, stores the new widths, and saves them to setup.ini in the program
    // folder unless settings are being loaded.
    AutoSizeGridColumns(StringGrid1, 12);
    StoreColumnWidths();
    if (!is_loading) SaveSettings(program_folder + QStringLiteral("setup.ini"));
}

void TForm1::N3Click() {
    // Resets column_widths, then applies it to the grid; unlike N2, nothing is written to
    // setup.ini here.
    ResetColumnWidths(column_widths);
    ApplyColumnWidths();
}

void TForm1::BindSourceDB1SubDataSourceDataChange() {
    // 1. and 2. The counter: rows shown of rows in the table.
    record_total = record_counter.total(*FDConnection1);
    // The second figure is the browse query's row count, 0 while it is closed, shown beside
    // record_total taken from the connection.
    customer_count->setText(RecordCounterText(record_total, FDQuery->active() ? FDQuery->recordCount() : 0));
    // 3. The picture shows only for a record with a photo, else "無圖片" behind it.
    Brow_Image->setVisible(Brow_Image->hasImage());
    // 4. The open print tab rebuilds its preview once the moves have settled.
    QWidget* page = utility_page_control->currentWidget();
    // Only the tab on show has a timer reset; the other tabs are left as they are.
    if (page == TabSheet1)
        ResetRefreshTimers();
    else if (page == TabSheet2)
        ResetPortraitTimer();
    else if (page == TabSheet3)
        ResetLandscapeTimer();
    // 5. The columns and the header as the user set them.
    ApplyColumnWidths();
    UpdateGridHeader();
}

// Does nothing without a grid or model; otherwise it sets each measured column's width from its
// widest text.
void AutoSizeGridColumns(QTableView* grid, int margin) {
    if (!grid || !grid->model()) return;
    QAbstractItemModel* model = grid->model();
    // A BrowseModel's cells are measured straight from the query as UTF-8 views; any other model's
    // texts are copied first.
    const auto* browse = qobject_cast<BrowseModel*>(model);
    // A hidden column stays hidden and a switched-off field's column (zero
    // wide) keeps its width whatever its texts: neither is measured.
    std::vector<FitColumn> columns;
    // columns keeps the measured columns in order, and widest[i] later belongs to
    // columns[i].column.
    for (int c = 0; c < model->columnCount(); ++c)
        if (!grid->isColumnHidden(c) && grid->columnWidth(c) > 0)
            columns.push_back({c, model->headerData(c, Qt::Horizontal).toString()});
    std::vector<int> widest;
    if (browse) {
        const Query* query = browse->query();
        // The lambda hands out the query's own UTF-8 cell views rather than building a QString for
        // each cell.
        widest = WidestColumnTexts(grid->font(), columns, model->rowCount(),
                                   [query](int r, int c) { return query->cellUtf8View(r, c); });
    } else {
        // Any other model's texts, read here on the window's thread.
        const int rows = model->rowCount();
        // Column-major storage: row r of column c is at c*rows + r, so with 10 rows, column 2 row
        // 3 is slot 23; the slots of unmeasured columns stay empty.
        std::vector<QByteArray> cells(size_t(rows) * size_t(model->columnCount()));
        for (const FitColumn& f : columns)
            for (int r = 0; r < rows; ++r)
                cells[size_t(f.column) * size_t(rows) + size_t(r)] = model->index(r, f.column).data().toString().toUtf8();
        widest = WidestColumnTexts(grid->font(), columns, rows, [&cells, rows](int r, int c) {
            return QByteArrayView(cells[size_t(c) * size_t(rows) + size_t(r)]);
        });
    }
    // AutoFitWidth is given the current width, the widest text and the margin, and its result goes
    // back to that same column.
    for (size_t i = 0; i < columns.size(); ++i)
        grid->setColumnWidth(columns[i].column, AutoFitWidth(grid->columnWidth(columns[i].column), widest[i], margin));
}

}  // namespace morvane
