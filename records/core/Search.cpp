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

namespace {

// SQLite nests a chain of "or" one level deeper with every term and refuses
// an expression deeper than 1000 levels: 32 keywords (992 terms) still read
// as one flat chain.
constexpr int kFlatKeywords = 32;

// The 31 conditions of one keyword, each column name padded to six characters.
QString keywordConditions(const QString& keyword) {
    const QString quoted = DoubleQuotes(keyword);
    QStringList terms;
    auto add = [&](const QString& column) {
        terms << column.leftJustified(6, QLatin1Char(' ')) + QStringLiteral(" like '%") + quoted + QStringLiteral("%'");
    };
    for (int i = 1; i <= 30; ++i) add(QStringLiteral("item%1").arg(i));
    add(QStringLiteral("note"));
    return terms.join(QStringLiteral(" or "));
}

// The keywords' groups joined by "or" in a balanced tree of parentheses, so
// the depth grows with the logarithm of their number.
QString balancedGroups(const QStringList& groups, qsizetype from, qsizetype to) {
    if (to - from == 1) return QLatin1Char('(') + groups[from] + QLatin1Char(')');
    const qsizetype mid = from + (to - from) / 2;
    return QLatin1Char('(') + balancedGroups(groups, from, mid) + QStringLiteral(" or ") +
           balancedGroups(groups, mid, to) + QLatin1Char(')');
}

}  // namespace

QString KeywordSearchSql(const QStringList& keywords) {
    QString sql = QStringLiteral("select *  from  commerce  where ");
    if (keywords.size() <= kFlatKeywords) {
        for (const QString& k : keywords) sql += keywordConditions(k) + QStringLiteral(" or ");
    } else {
        QStringList groups;
        for (const QString& k : keywords) groups << keywordConditions(k);
        sql += balancedGroups(groups, 0, groups.size()) + QStringLiteral(" or ");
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
