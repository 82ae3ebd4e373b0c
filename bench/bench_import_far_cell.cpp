// An .xlsx of about 1 KB whose sheet holds a header cell at A1 and one
// number at XFD1048576, the far corner of the sheet: 1,048,576 rows and
// 16,384 columns by its extent, of which the import reads 31.
//
//   far_cell_file_bytes: the file's size;
//   far_cell_rows_s: ReadWorkbook, the import worker's reader, then every
//     row's texts as the worker takes them (median of 3);
//   far_cell_import_s: the import through the window, button to the end
//     message and the grid refreshed (1,048,575 empty records inserted);
//   far_cell_import_rows_per_s: data rows per second of that.
// Cells right of the 31 columns read cost nothing, so the rows take about
// as long as rows of 31 empty cells would.
#include "app/Dialogs.h"
#include "app/Form1.h"
#include "bench/support/Measure.h"
#include "exchange/SpreadsheetImport.h"
#include "exchange/core/Workbook.h"
#include "records/core/Database.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QPushButton>
#include <QTemporaryDir>

#include <zip.h>

#include <cstdio>
#include <cstring>

using namespace morvane;
using namespace morvane::bench;

namespace {

class SilentDialogs : public DialogSeam {
public:
    QStringList messages;
    QString file;
    void showMessage(const QString& text) override { messages << text; }
    bool question(const QString&, const QString&) override { return true; }
    QString openFileName(const QString&, const QString&, const QString&) override { return file; }
    QString saveFileName(const QString&, const QString&, const QString&, const QString&) override { return {}; }
    bool printDialog(QPrinter&) override { return false; }
    int execModal(QDialog&) override { return 0; }
};

bool writeFarCell(const QString& path) {
    static const char* const parts[][2] = {
        {"_rels/.rels",
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
        {"xl/workbook.xml",
         R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
         R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
         R"(<sheets><sheet name="A" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
        {"xl/worksheets/sheet1.xml",
         R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
         R"(<row r="1"><c r="A1" t="inlineStr"><is><t>姓名</t></is></c></row>)"
         R"(<row r="1048576"><c r="XFD1048576"><v>1</v></c></row></sheetData></worksheet>)"},
    };
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) return false;
    for (const auto& part : parts) {
        zip_source_t* src = zip_source_buffer(z, part[1], std::strlen(part[1]), 0);
        if (!src || zip_file_add(z, part[0], src, 0) < 0) {
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    SilentDialogs dialogs;
    setDialogs(&dialogs);

    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    const QString path = folder + QStringLiteral("far.xlsx");
    if (!writeFarCell(path)) {
        std::fprintf(stderr, "could not write the workbook\n");
        return 1;
    }
    printMetric(QStringLiteral("far_cell_file_bytes"), QFileInfo(path).size(), QStringLiteral("bytes"));

    const double rowsSeconds = medianSeconds(3, [&] {
        const SheetCells sheet = ReadWorkbook(path);
        QStringList row;
        qsizetype entries = 0;
        for (int r = 1; r <= sheet.rowCount(); ++r) {
            sheet.rowTexts(r, row, kImportedColumns);
            entries += row.size();
        }
        if (sheet.rowCount() != SheetCells::kMaxRows || entries == 0)
            std::fprintf(stderr, "read %d rows\n", sheet.rowCount());
    });
    printMetric(QStringLiteral("far_cell_rows_s"), rowsSeconds, QStringLiteral("s"));

    TForm1 form(folder);
    form.password_win->hide();
    form.project_panel->show();
    form.show();
    QCoreApplication::processEvents();
    dialogs.file = path;
    QElapsedTimer clock;
    clock.start();
    form.imp_xlsx->click();
    while (form.import_running || form.spreadsheet_import->import_thread)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const int dataRows = SheetCells::kMaxRows - 1;
    const QString expected = QStringLiteral("「匯入完成!」\n\n匯入 %1 筆資料。").arg(dataRows);
    if (dialogs.messages != QStringList{expected} || form.FDQuery->recordCount() != dataRows) {
        std::fprintf(stderr, "import failed: %s, %d rows\n", qPrintable(dialogs.messages.join(QLatin1Char('\n'))),
                     form.FDQuery->recordCount());
        return 1;
    }
    printMetric(QStringLiteral("far_cell_import_s"), seconds, QStringLiteral("s"));
    printMetric(QStringLiteral("far_cell_import_rows_per_s"), dataRows / seconds, QStringLiteral("rows/s"), 0);
    return 0;
}
