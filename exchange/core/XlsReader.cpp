// The .xls reader (BIFF workbooks) through freexl. freexl gives no sign of
// the workbook's active tab, so the first sheet is read. It turns date cells
// into text ("YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS", "HH:MM:SS"); we turn them
// back into the serial numbers the sheet stores, as the .xlsx reader gives.

#include "exchange/core/Workbook.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>

#include <freexl.h>

namespace morvane {

namespace {

QString freexlProblem(int code) {
    switch (code) {
    case FREEXL_FILE_NOT_FOUND: return QStringLiteral("找不到檔案");
    case FREEXL_INSUFFICIENT_MEMORY: return QStringLiteral("記憶體不足");
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
    case FREEXL_CFBF_INVALID_SECTOR_SIZE: return QStringLiteral("不是 Excel 活頁簿");
    case FREEXL_CFBF_READ_ERROR:
    case FREEXL_CFBF_SEEK_ERROR: return QStringLiteral("檔案不完整或無法讀取");
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return QStringLiteral("檔案裡沒有活頁簿");
    case FREEXL_UNSUPPORTED_CHARSET: return QStringLiteral("不支援活頁簿的字元集");
    case FREEXL_INVALID_CHARACTER: return QStringLiteral("活頁簿有無效的字元");
    default: return QStringLiteral("活頁簿已損壞（freexl %1）").arg(code);
    }
}

struct Handle {
    const void* h = nullptr;
    ~Handle() {
        if (h) freexl_close(h);
    }
};

// Days (and the fraction of a day) since the workbook's day zero.
QString serialText(const QString& text, unsigned dateMode, unsigned char type) {
    const QDate zero = dateMode == FREEXL_BIFF_DATEMODE_1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    double days = 0;
    QString time;
    if (type == FREEXL_CELL_TIME) {
        time = text;
    } else {
        const QDate d = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
        if (!d.isValid()) return text;
        days = double(zero.daysTo(d));
        if (type == FREEXL_CELL_DATETIME) time = text.mid(11);
    }
    if (!time.isEmpty()) {
        const QTime t = QTime::fromString(time, QStringLiteral("HH:mm:ss"));
        if (!t.isValid()) return text;
        days += t.msecsSinceStartOfDay() / 86400000.0;
    }
    return GeneralNumberText(days);
}

}  // namespace

SheetCells ReadXls(const QString& path) {
    const QString fileName = QFileInfo(path).fileName();
    auto fail = [&](int code) {
        return WorkbookError(QStringLiteral("檔案 %1 無法讀取：%2").arg(fileName, freexlProblem(code)));
    };
    Handle book;
    int rc = freexl_open(QFile::encodeName(path).constData(), &book.h);
    if (rc != FREEXL_OK) throw fail(rc);
    unsigned int info = 0;
    if (freexl_get_info(book.h, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
        throw WorkbookError(QStringLiteral("檔案 %1 有密碼保護，無法讀取").arg(fileName));
    unsigned int sheets = 0;
    if ((rc = freexl_get_info(book.h, FREEXL_BIFF_SHEET_COUNT, &sheets)) != FREEXL_OK) throw fail(rc);
    if (sheets == 0) throw WorkbookError(QStringLiteral("檔案 %1 的活頁簿沒有工作表").arg(fileName));
    unsigned int dateMode = FREEXL_BIFF_DATEMODE_1900;
    freexl_get_info(book.h, FREEXL_BIFF_DATEMODE, &dateMode);
    if ((rc = freexl_select_active_worksheet(book.h, 0)) != FREEXL_OK) throw fail(rc);
    unsigned int rows = 0;
    unsigned short cols = 0;
    if ((rc = freexl_worksheet_dimensions(book.h, &rows, &cols)) != FREEXL_OK) throw fail(rc);

    SheetCells sheet;
    if (rows > 0) sheet.noteRow(int(rows));
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < cols; ++c) {
            FreeXL_CellValue cell;
            if ((rc = freexl_get_cell_value(book.h, r, c, &cell)) != FREEXL_OK) throw fail(rc);
            const int row = int(r) + 1;
            const int col = int(c) + 1;
            switch (cell.type) {
            case FREEXL_CELL_INT:
                sheet.addCell(row, col, QString::number(cell.value.int_value));
                break;
            case FREEXL_CELL_DOUBLE:
                sheet.addCell(row, col, GeneralNumberText(cell.value.double_value));
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
                sheet.addCell(row, col, std::string_view(cell.value.text_value));
                break;
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                sheet.addCell(row, col, serialText(QString::fromUtf8(cell.value.text_value), dateMode, cell.type));
                break;
            default:
                break;
            }
        }
    }
    sheet.finish();
    return sheet;
}

}  // namespace morvane
