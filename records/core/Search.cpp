#include "records/core/Search.h"

namespace morvane {

QStringList SplitText(const QString& text, const QString& delimiter) {
    QStringList pieces;
    QString piece;
    auto cut = [&] {
        if (!piece.isEmpty()) pieces << piece;
        piece.clear();
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            cut();
            i += (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) ? 2 : 1;
            continue;
        }
        if (!delimiter.isEmpty() &&
            QStringView(text).mid(i, delimiter.size()).compare(delimiter, Qt::CaseInsensitive) == 0) {
            cut();
            i += delimiter.size();
            continue;
        }
        piece += c;
        ++i;
    }
    cut();
    return pieces;
}

QStringList ChooseKeywords(const QString& text) {
    QStringList keywords = SplitText(text, QStringLiteral(","));
    if (keywords.size() == 1) {
        keywords = SplitText(text, QStringLiteral("\uFF0C"));
        if (keywords.size() == 1) keywords = SplitText(text, QStringLiteral(" "));
    }
    return keywords;
}

QString DoubleQuotes(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('\''), QLatin1String("''"));
    return out;
}

QString KeywordSearchSql(const QStringList& keywords) {
    QString sql = QStringLiteral("select *  from  commerce  where ");
    for (const QString& k : keywords) {
        const QString quoted = DoubleQuotes(k);
        auto add = [&](const QString& column) {
            // The column name padded to six characters.
            sql += column.leftJustified(6, QLatin1Char(' ')) + QStringLiteral(" like '%") + quoted +
                   QStringLiteral("%' or ");
        };
        for (int i = 1; i <= 30; ++i) add(QStringLiteral("item%1").arg(i));
        add(QStringLiteral("note"));
    }
    sql += QStringLiteral("item1 = 'Zelkora設計'");
    return sql;
}

QString QuickSelectSql(const QString& first, const QString& second) {
    QString sql = QStringLiteral("select * from commerce where ");
    if (!first.isEmpty()) sql += QStringLiteral("item1  = '") + DoubleQuotes(first) + QStringLiteral("' and ");
    if (!second.isEmpty()) sql += QStringLiteral("item2  = '") + DoubleQuotes(second) + QStringLiteral("' and ");
    sql += QStringLiteral("7<>6");
    return sql;
}

}  // namespace morvane
