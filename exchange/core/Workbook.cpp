#include "exchange/core/Workbook.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace morvane {

WorkbookError::WorkbookError(const QString& message) : std::runtime_error(message.toStdString()) {}

// ---- the sheet -------------------------------------------------------------------

void SheetCells::noteRow(int row) {
    if (row < 1 || row > kMaxRows) throw WorkbookError(QStringLiteral("列號 %1 超出範圍").arg(row));
    rows_ = std::max(rows_, row);
}

qsizetype SheetCells::appendText(QStringView text) {
    const qsizetype at = arena_.size();
    arena_.append(text);
    return at;
}

void SheetCells::addSharedCell(int row, int col, qsizetype offset, qsizetype length) {
    noteRow(row);
    if (col < 1 || col > kMaxCols) throw WorkbookError(QStringLiteral("欄號 %1 超出範圍").arg(col));
    cols_ = std::max(cols_, col);
    if (length == 0) return;
    if (!cells_.empty()) {
        const Cell& last = cells_.back();
        if (row < last.row || (row == last.row && col <= last.col)) sorted_ = false;
    }
    cells_.push_back({row, col, offset, int32_t(length)});
}

void SheetCells::addCell(int row, int col, QStringView text) {
    if (text.isEmpty()) {
        addSharedCell(row, col, 0, 0);
        return;
    }
    addSharedCell(row, col, appendText(text), text.size());
}

void SheetCells::finish() {
    if (!sorted_) {
        // A later cell of the same place replaces an earlier one.
        std::stable_sort(cells_.begin(), cells_.end(), [](const Cell& a, const Cell& b) {
            return a.row != b.row ? a.row < b.row : a.col < b.col;
        });
        std::vector<Cell> unique;
        unique.reserve(cells_.size());
        for (const Cell& c : cells_) {
            if (!unique.empty() && unique.back().row == c.row && unique.back().col == c.col)
                unique.back() = c;
            else
                unique.push_back(c);
        }
        cells_.swap(unique);
        sorted_ = true;
    }
    rowFirst_.assign(size_t(rows_) + 2, uint32_t(cells_.size()));
    for (size_t i = cells_.size(); i-- > 0;) rowFirst_[size_t(cells_[i].row)] = uint32_t(i);
    // Rows without cells start where the next row starts.
    for (size_t r = size_t(rows_) + 1; r-- > 1;) rowFirst_[r] = std::min(rowFirst_[r], rowFirst_[r + 1]);
}

QString SheetCells::cellText(int row, int col) const {
    if (row < 1 || row > rows_ || rowFirst_.empty()) return {};
    for (uint32_t i = rowFirst_[size_t(row)]; i < rowFirst_[size_t(row) + 1]; ++i) {
        const Cell& c = cells_[i];
        if (c.col == col) return arena_.mid(c.offset, c.length);
    }
    return {};
}

void SheetCells::rowTexts(int row, QStringList& out) const {
    out.clear();
    out.reserve(cols_);
    for (int c = 0; c < cols_; ++c) out.append(QString());
    if (row < 1 || row > rows_ || rowFirst_.empty()) return;
    for (uint32_t i = rowFirst_[size_t(row)]; i < rowFirst_[size_t(row) + 1]; ++i) {
        const Cell& c = cells_[i];
        out[c.col - 1] = arena_.mid(c.offset, c.length);
    }
}

// ---- texts ---------------------------------------------------------------------

QString GeneralNumberText(double value) {
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (value == 0) return QStringLiteral("0");
    char buf[40];
    // d.dddddddddddddde±XX: fifteen significant digits, rounded.
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    QByteArray digits;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits.append(*p);
    int exponent = std::atoi(p + 1);
    while (digits.size() > 1 && digits.endsWith('0')) digits.chop(1);

    QByteArray out;
    if (value < 0) out.append('-');
    if (exponent >= 15 || exponent < -5) {
        out.append(digits[0]);
        if (digits.size() > 1) out.append('.').append(digits.mid(1));
        out.append('E');
        if (exponent < 0) out.append('-');
        out.append(QByteArray::number(std::abs(exponent)));
    } else if (exponent >= 0) {
        const int whole = exponent + 1;
        if (digits.size() <= whole) {
            out.append(digits).append(QByteArray(whole - digits.size(), '0'));
        } else {
            out.append(digits.left(whole)).append('.').append(digits.mid(whole));
        }
    } else {
        out.append("0.").append(QByteArray(-exponent - 1, '0')).append(digits);
    }
    return QString::fromLatin1(out);
}

QString DecodeEscapedText(QStringView text) {
    if (!text.contains(u"_x")) return text.toString();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
            bool ok = false;
            const uint code = text.mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out.append(QChar(char16_t(code)));
                i += 6;
                continue;
            }
        }
        out.append(text[i]);
    }
    return out;
}

// ---- which reader ----------------------------------------------------------------

SheetCells ReadWorkbook(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw WorkbookError(QStringLiteral("無法開啟檔案 %1：%2").arg(QFileInfo(path).fileName(), file.errorString()));
    const QByteArray head = file.read(8);
    file.close();
    if (head.startsWith("PK")) return ReadXlsx(path);
    if (head == QByteArray::fromHex("D0CF11E0A1B11AE1")) return ReadXls(path);
    if (head.isEmpty()) throw WorkbookError(QStringLiteral("檔案 %1 是空的").arg(QFileInfo(path).fileName()));
    throw WorkbookError(QStringLiteral("檔案 %1 不是 .xlsx 或 .xls 活頁簿").arg(QFileInfo(path).fileName()));
}

}  // namespace morvane
