#pragma once
// Evaluating a simple search statement over rows already held in memory.
//
// The keyword search runs "select * from <table> where" followed by a chain of
// comparisons joined by "or" (in parentheses or not), each a column compared
// with a string literal by LIKE or by "=". Such a statement picks rows of the
// table that a query may already hold; OrFilter reads it back and tells for
// one row's cells whether SQLite would return that row, with SQLite's own
// meaning of LIKE.

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace morvane {

struct OrFilter {
    struct Term {
        QString column;
        bool like = false;     // LIKE, else "="
        QByteArray literal;    // UTF-8, quotes undoubled
    };
    QString table;
    std::vector<Term> terms;
};

// The filter of "select * from <table> where <term> or <term> ...", where a
// term is `<column> like '<text>'` or `<column> = '<text>'` and parentheses
// may group the terms; nullopt for every other statement.
std::optional<OrFilter> ParseOrFilter(const QString& sql);

// A LIKE pattern prepared for matching many texts.
class LikePattern {
public:
    explicit LikePattern(const QByteArray& pattern);
    // SQLite's "text LIKE pattern" without ESCAPE: "%" matches any run of
    // characters, "_" one character, ASCII letters match either case and
    // every other character only itself. Texts are UTF-8 and end at their
    // first NUL, as SQLite reads them.
    bool matches(const char* text, qsizetype len) const;

private:
    QByteArray pattern_;
    // "%literal%" with no wildcard inside: a plain search for the literal.
    bool substring_ = false;
    QByteArray folded_;    // the literal, ASCII letters in lower case
    bool hasLetters_ = false;
    bool endsMultibyte_ = false;
};

// SQLite's LIKE on one text (see LikePattern::matches).
bool SqlLike(const QByteArray& pattern, const char* text, qsizetype len);

}  // namespace morvane
