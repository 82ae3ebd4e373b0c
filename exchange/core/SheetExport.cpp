#include "exchange/core/SheetExport.h"

#include "app/core/TempFiles.h"
#include "exchange/core/CompoundFile.h"
#include "exchange/core/XlsWriter.h"

#include <QFile>
#include <QFileInfo>

#include <xlsxwriter.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace morvane {

ExportError::ExportError(const QString& message) : std::runtime_error(message.toStdString()) {}

QByteArrayView TrimmedCell(QByteArrayView utf8) {
    qsizetype from = 0, to = utf8.size();
    while (from < to && quint8(utf8[from]) <= 0x20) ++from;
    while (to > from && quint8(utf8[to - 1]) <= 0x20) --to;
    return utf8.sliced(from, to - from);
}

int SheetColumnWidth(int pixels) { return int(std::trunc(double(pixels) * 256.0 / 7.0 + 0.5)); }

namespace {

// Characters the way spreadsheets count them: UTF-16 units.
qsizetype utf16Length(QByteArrayView utf8) {
    qsizetype n = 0;
    for (char c : utf8) {
        const auto b = quint8(c);
        if ((b & 0xC0) != 0x80) ++n;     // each character's first byte
        if ((b & 0xF8) == 0xF0) ++n;     // four-byte characters take two units
    }
    return n;
}

void checkCellLength(QByteArrayView text, int row, int col) {
    if (text.size() <= kMaxCellChars) return;  // never more units than bytes
    const qsizetype n = utf16Length(text);
    if (n > kMaxCellChars)
        throw ExportError(QStringLiteral("第 %1 列第 %2 欄的文字有 %3 個字元，超過試算表一格可存的 %4 個字元，無法匯出。")
                              .arg(row + 1)
                              .arg(col + 1)
                              .arg(n)
                              .arg(kMaxCellChars));
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// In .xlsx text "_xHHHH_" stands for the character HHHH, and the library
// writes control characters that way. A text that holds such a sequence
// itself has its "_" written as "_x005F_" so that it reads back unchanged.
void escapeXlsxText(QByteArrayView text, std::string& out) {
    out.clear();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '_' && i + 6 < n && text[i + 1] == 'x' && isHex(text[i + 2]) && isHex(text[i + 3]) &&
            isHex(text[i + 4]) && isHex(text[i + 5]) && text[i + 6] == '_')
            out += "_x005F";
        out += c;
    }
}

void checkFits(const SheetSource& sheet, WorkbookFormat format) {
    if (format != WorkbookFormat::Xls) {
        if (sheet.rowCount() > LXW_ROW_MAX)
            throw ExportError(QStringLiteral("一個 .xlsx 工作表最多容納 %1 列，這次要匯出 %2 列。")
                                  .arg(LXW_ROW_MAX)
                                  .arg(sheet.rowCount()));
        return;
    }
    if (sheet.rowCount() > kXlsMaxRows)
        throw ExportError(QStringLiteral("一個 .xls 工作表最多容納 65,536 列（含標題列），這次要匯出 %1 列。\n"
                                         "請改存為 .xlsx，或先搜尋縮小範圍再匯出。")
                              .arg(sheet.rowCount()));
    if (sheet.columnCount() > kXlsMaxColumns)
        throw ExportError(QStringLiteral("一個 .xls 工作表最多容納 256 欄，這次要匯出 %1 欄。").arg(sheet.columnCount()));
}

// Calls write(row, col, text) for every cell left with text after trimming,
// row by row.
template <class Write>
void forEachWrittenCell(const SheetSource& sheet, Write&& write) {
    const int rows = sheet.rowCount(), cols = sheet.columnCount();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const QByteArray cell = sheet.cellUtf8(r, c);
            const QByteArrayView t = TrimmedCell(cell);
            if (t.isEmpty()) continue;
            checkCellLength(t, r, c);
            write(r, c, t);
        }
    }
}

// A column's width as written, in 1/256 of a character.
int writtenWidth(const SheetSource& sheet, int col) {
    const int px = sheet.columnWidth(col);
    return SheetColumnWidth(px < 0 ? kHiddenColumnPixels : px);
}

struct WorkbookCloser {
    void operator()(lxw_workbook* wb) const {
        // Closing is the only way to free a workbook; the half-written file
        // it leaves is removed by the caller.
        if (wb) workbook_close(wb);
    }
};

void writeXlsx(const SheetSource& sheet, const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;  // rows go to disk as they are written
    std::unique_ptr<lxw_workbook, WorkbookCloser> wb(workbook_new_opt(name.constData(), &options));
    if (!wb) throw ExportError(QStringLiteral("無法建立活頁簿：%1").arg(path));
    lxw_worksheet* ws = workbook_add_worksheet(wb.get(), nullptr);
    if (!ws) throw ExportError(QStringLiteral("無法建立工作表。"));
    auto check = [](lxw_error err) {
        if (err != LXW_NO_ERROR) throw ExportError(QStringLiteral("寫入活頁簿失敗：%1").arg(QString::fromUtf8(lxw_strerror(err))));
    };

    for (int c = 0; c < sheet.columnCount(); ++c) {
        lxw_row_col_options hidden{};
        hidden.hidden = LXW_TRUE;
        // The library counts widths in whole pixels, which the width rule's
        // 1/256 of a character at seven pixels each comes back to.
        const double px = std::round(writtenWidth(sheet, c) * 7.0 / 256.0);
        check(worksheet_set_column_pixels_opt(ws, lxw_col_t(c), lxw_col_t(c), quint32(px), nullptr,
                                              sheet.columnWidth(c) < 0 ? &hidden : nullptr));
    }
    std::string text;
    forEachWrittenCell(sheet, [&](int r, int c, QByteArrayView t) {
        if (t.contains(QByteArrayView("_x")))
            escapeXlsxText(t, text);
        else
            text.assign(t.data(), size_t(t.size()));
        check(worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), text.c_str(), nullptr));
    });
    const lxw_error err = workbook_close(wb.release());
    check(err);
}

void writeXls(const SheetSource& sheet, const QString& path) {
    XlsWriter xls;
    for (int c = 0; c < sheet.columnCount(); ++c) xls.setColumn(c, writtenWidth(sheet, c), sheet.columnWidth(c) < 0);
    forEachWrittenCell(sheet, [&](int r, int c, QByteArrayView t) { xls.addText(r, c, QString::fromUtf8(t)); });
    const QByteArray stream = xls.workbookStream();
    QFile file(path);
    auto failed = [&] { return ExportError(QStringLiteral("無法寫入檔案：%1\n%2").arg(path, file.errorString())); };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw failed();
    WriteCompoundFile(file, stream);
    if (!file.flush()) throw failed();
    file.close();
    if (file.error() != QFileDevice::NoError) throw failed();
}

}  // namespace

void WriteBesideThenReplace(const QString& target, const std::function<void(const QString& path)>& write) {
    try {
        replaceFile(target, write);
    } catch (const FileError& e) {
        throw ExportError(e.message());
    }
}

void SaveSheetAsWorkbook(const SheetSource& sheet, const QString& fileName, WorkbookFormat format) {
    checkFits(sheet, format);
    WriteBesideThenReplace(fileName, [&](const QString& path) {
        if (format == WorkbookFormat::Xlsx)
            writeXlsx(sheet, path);
        else
            writeXls(sheet, path);
    });
}

}  // namespace morvane
