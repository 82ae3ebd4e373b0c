// The main window's spreadsheet export.

#include "exchange/Export.h"

#include "app/Dialogs.h"
#include "app/Form1.h"
#include "exchange/core/SheetExport.h"
#include "records/BrowseModel.h"
#include "records/core/Database.h"
#include "records/core/Photo.h"

#include <QPushButton>
#include <QTableView>

namespace morvane {

namespace {

// The grid as a sheet: the header captions, then every row of the browse
// query (not only those the view has shown), with the grid's live widths.
class GridSheet : public SheetSource {
public:
    GridSheet(QTableView* grid, int columns)
        : grid_(grid), model_(qobject_cast<BrowseModel*>(grid->model())), columns_(columns) {
        query_ = model_ ? model_->query() : nullptr;
        if (query_ && !query_->active()) query_ = nullptr;
    }
    int rowCount() const override { return 1 + (query_ ? query_->recordCount() : 0); }
    int columnCount() const override { return columns_; }
    QByteArray cellUtf8(int row, int col) const override {
        if (row == 0) return model_ ? model_->headerData(col, Qt::Horizontal).toString().toUtf8() : QByteArray();
        if (col >= query_->fieldCount() || query_->isBlobColumn(col)) return {};
        return query_->cellUtf8(row - 1, col);
    }
    int columnWidth(int col) const override { return grid_->isColumnHidden(col) ? -1 : grid_->columnWidth(col); }

private:
    QTableView* grid_;
    BrowseModel* model_;
    Query* query_ = nullptr;
    int columns_;
};

// The file name's extension from its last "." on, the dot included; empty
// when the name proper has none.
QString ExtractFileExt(const QString& fileName) {
    const qsizetype slash = std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > slash ? fileName.mid(dot) : QString();
}

}  // namespace

void SaveGridAsXls(QTableView* grid, const QString& fileName, int columnCount, const QString& version) {
    if (!grid || fileName.isEmpty()) return;
    const WorkbookFormat format = version == QLatin1String("v2003") ? WorkbookFormat::Xls : WorkbookFormat::Xlsx;
    SaveSheetAsWorkbook(GridSheet(grid, std::max(columnCount, 0)), fileName, format);
}

void TForm1::wireExport() {
    connect(exp_xlsx, &QPushButton::clicked, this, [this] { guarded([this] { exp_xlsxClick(); }); });
}

void TForm1::exp_xlsxClick() {
    const QString file = dialogs().saveFileName(
        QStringLiteral("匯出資料"), program_folder,
        // Only the lower-case extensions: the export takes no other.
        FileDialogFilter(QStringLiteral("Excel活頁簿(*.xlsx)|*.xlsx|Excel97~2003活頁簿(*.xls)|*.xls"), false),
        QStringLiteral("xlsx"));
    if (file.isEmpty()) return;
    const QString ext = ExtractFileExt(file);
    if (ext == QLatin1String(".xlsx")) {
        SaveGridAsXls(StringGrid1, file, 31, QStringLiteral("v2019"));
    } else if (ext == QLatin1String(".xls")) {
        SaveGridAsXls(StringGrid1, file, 31, QStringLiteral("v2003"));
    } else {
        ShowMessage(QStringLiteral("請選擇 .xlsx 或 .xls"));
        return;
    }
    ShowMessage(QStringLiteral("匯出完成！"));
}

}  // namespace morvane
