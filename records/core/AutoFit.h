#pragma once
// The measuring behind the grid's auto-fit: the widest text of each column in
// the grid's font, drawn on one line. Each distinct text of a column is
// measured once, a column stops at its first text past kAutoFitLimit (its
// width no longer depends on the text then), and the texts are measured on
// all cores, each thread with a font of its own.

#include <QByteArrayView>
#include <QFont>
#include <QString>

#include <functional>
#include <vector>

namespace morvane {

// A cell's text as UTF-8 bytes, empty for an empty or NULL cell. Called from
// several threads at once; the bytes must stay where they are until
// WidestColumnTexts returns.
using CellUtf8 = std::function<QByteArrayView(int row, int col)>;

struct FitColumn {
    int column = 0;  // the column the cell function is asked for
    QString header;  // measured with the cells
};

// The width in pixels of text drawn on one line in the font of metrics, as
// the grid draws it: line breaks read as spaces.
int OneLineWidth(const class QFontMetrics& metrics, QString text);

// For each column, the widest of its header and its cells of rows 0 to
// rows - 1 by OneLineWidth in font. A column whose widest text is wider than
// kAutoFitLimit gives the width of one such text, not necessarily the widest.
// threads 0 takes one thread per core.
std::vector<int> WidestColumnTexts(const QFont& font, const std::vector<FitColumn>& columns, int rows,
                                   const CellUtf8& cell, int threads = 0);

// A copy of font that shares no data with it, so that it can measure on a
// thread of its own (fonts that share data share their cached glyph engines,
// which are the engines of one thread only).
QFont IndependentFont(const QFont& font);

}  // namespace morvane
