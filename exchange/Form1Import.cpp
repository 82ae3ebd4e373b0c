// The main window's spreadsheet import: the button, the insert of one
// imported row and the end of an import. The worker is in SpreadsheetImport.

#include "app/Form1.h"

#include "app/Dialogs.h"
#include "exchange/SpreadsheetImport.h"
#include "records/core/Database.h"

#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace morvane {

void TForm1::SpreadsheetImportDeleter::operator()(SpreadsheetImport* import) const { delete import; }

void TForm1::wireImport() {
    spreadsheet_import.reset(new SpreadsheetImport(this));
    connect(imp_xlsx, &QPushButton::clicked, this, [this] { guarded([this] { imp_xlsxClick(); }); });
}

void TForm1::imp_xlsxClick() {
    // One import at a time; the last one's worker may still be returning.
    if (import_running || spreadsheet_import->import_thread) return;
    const QString path = dialogs().openFileName(QStringLiteral("匯入"), program_folder,
                                                QStringLiteral("Excel 活頁簿 (*.xlsx *.xls)"));
    if (path.isEmpty()) return;
    imp_xlsx->setEnabled(false);
    exp_xlsx->setEnabled(false);
    Gauge1->setRange(0, 100);
    Gauge1->setValue(0);
    Gauge1->show();
    import_running = true;
    spreadsheet_import->start(path);
}

void TForm1::InsertImportedRow() {
    static const QStringList columns = [] {
        QStringList names;
        for (int n = 1; n <= 30; ++n) names << QStringLiteral("item%1").arg(n);
        return names << QStringLiteral("note");
    }();
    const QStringList& cells = spreadsheet_import->import_row_cells;
    MakeRecordKey();
    // Columns the row does not reach get empty texts and the photo stays
    // empty, never what the insert before bound.
    for (int n = 1; n <= 31; ++n) FDQueryCreate->setParamText(columns[n - 1], n <= cells.size() ? cells[n - 1] : QString());
    FDQueryCreate->setParamText(QStringLiteral("random"), new_record_key);
    FDQueryCreate->setParamBlob(QStringLiteral("photo"), QByteArray());
    FDQueryCreate->execSQL();
}

void TForm1::ImportFinished() {
    imp_xlsx->setEnabled(true);
    exp_xlsx->setEnabled(true);
    Gauge1->hide();
    import_running = false;
    const QString& problem = spreadsheet_import->read_failure;
    if (!problem.isEmpty()) {
        // Nothing was inserted: the problem alone is shown.
        ShowMessage(problem);
        return;
    }
    // Only rows that were committed count as imported.
    const SpreadsheetImport& imp = *spreadsheet_import;
    const int dataRows = std::max(0, imp.xls_file.rowCount() - 1);
    if (!imp.stop_reason.isEmpty())
        ShowMessage(QStringLiteral("匯入中止：%1\n\n已存入 %2 筆資料，%3 筆沒有存入。")
                        .arg(imp.stop_reason)
                        .arg(imp.stored_rows)
                        .arg(dataRows - imp.stored_rows));
    else if (imp.failed_rows > 0)
        ShowMessage(QStringLiteral("「匯入完成!」\n\n匯入 %1 筆資料，%2 筆失敗。").arg(imp.stored_rows).arg(imp.failed_rows));
    else
        ShowMessage(QStringLiteral("「匯入完成!」\n\n匯入 %1 筆資料。").arg(imp.stored_rows));
    HideUncheckedColumns();
    FDQuery->refresh();
    FDQuery->first();
}

void TForm1::StopImport() {
    if (!spreadsheet_import || !spreadsheet_import->stop()) return;
    // The worker's end left the window alone: undo what the start did.
    imp_xlsx->setEnabled(true);
    exp_xlsx->setEnabled(true);
    Gauge1->hide();
    import_running = false;
    FDQuery->refresh();
}

}  // namespace morvane
