#pragma once
// Keyword search and quick filter: cutting the search text into keywords and
// building the statements that the browse query runs.

#include <QString>
#include <QStringList>

namespace morvane {

// Cuts text at every occurrence of delimiter (letter case ignored) and at
// every line break (CR, LF or CR LF); returns the non-empty pieces in order,
// unchanged (spaces around a piece stay).
QStringList SplitText(const QString& text, const QString& delimiter);

// The keywords of a search text: split at ","; when that gives exactly one
// piece, the whole text is split at the full-width comma instead, and when
// that too gives one piece, at the space. The last split made wins.
QStringList ChooseKeywords(const QString& text);

// Text for an SQL string literal: every single quote written twice.
QString DoubleQuotes(const QString& text);

// The search statement: every keyword looked for in item1 .. item30 and note,
// chained with "or" and closed by a condition that is all of it when there
// is no keyword. "%" and "_" in a keyword keep their LIKE meaning. Beyond 32
// keywords each keyword's conditions are put in parentheses and the groups
// paired off in a balanced tree, which SQLite's limit on the depth of an
// expression allows for any number of keywords.
QString KeywordSearchSql(const QStringList& keywords);

// The quick filter: item1 equal to first and item2 equal to second; an empty
// value sets no condition.
QString QuickSelectSql(const QString& first, const QString& second);

}  // namespace morvane
