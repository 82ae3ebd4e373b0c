#pragma once
// A small writer of Excel 97-2003 workbooks: one sheet of text cells in the
// BIFF8 record format, inside the Compound File container those files use.
// Strings go to the shared string table (deduplicated), cells refer to it.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <vector>


namespace morvane {

class XlsWriter {
public:
    XlsWriter();

    // Width of a column in 1/256 of a character; a hidden column keeps its width.
    void setColumn(int col, int width, bool hidden);
    // Adds a text cell. Cells come row by row, rows ascending; row < 65536,
    // col < 256, text at most 32767 UTF-16 units (the caller checks).
    void addText(int row, int col, const QString& text);

    // The whole "Workbook" stream: the workbook globals and the one sheet.
    QByteArray workbookStream() const;

private:
    struct Column {
        int col;
        int width;
        bool hidden;
    };
    std::vector<Column> columns_;
    std::vector<QString> strings_;   // shared strings, in order of first use
    QHash<QString, quint32> index_;  // string -> its place in strings_
    QByteArray cells_;               // the sheet's cell records
    quint32 cellCount_ = 0;
    int firstRow_ = -1, lastRow_ = -1, firstCol_ = -1, lastCol_ = -1;
};

}  // namespace morvane
