// A keyword search over rows the program already holds is answered in memory:
// it must give exactly the rows SQLite gives for the same statement, in the
// same order, with SQLite's meaning of LIKE.

#include "TestSupport.h"
#include "records/core/Database.h"
#include "records/core/RowFilter.h"
#include "records/core/Search.h"

#include <QtTest>

#include <sqlite3.h>

using namespace morvane;

namespace {

void openTable(Connection& c, const QString& path) {
    c.setParam(QStringLiteral("Database"), path);
    c.afterConnect = [](Connection& con) { con.execSQL(QString::fromLatin1(kCreateTableSql)); };
    c.setConnected(true);
}

// Stores raw bytes as text in a column of a new row (NULs and broken UTF-8 included).
void insertRaw(Connection& c, const char* column, const QByteArray& bytes) {
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = QByteArray("insert into commerce (") + column + ") values (?)";
    sqlite3_prepare_v2(c.handle(), sql.constData(), -1, &st, nullptr);
    sqlite3_bind_text(st, 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    QCOMPARE(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
}

QList<qint64> rowids(const Query& q) {
    QList<qint64> out;
    for (int r = 0; r < q.recordCount(); ++r) out << q.rowId(r);
    return out;
}

}  // namespace

class MemorySearchTest : public QObject {
    Q_OBJECT
private slots:
    void sameRowsAsSqlite_data() {
        QTest::addColumn<QString>("text");  // as typed into the search box
        QTest::newRow("ASCII letters, either case") << "apple";
        QTest::newRow("upper-case keyword") << "APPLE";
        QTest::newRow("non-ASCII letters keep their case") << "äpfel";
        QTest::newRow("Kelvin sign is not K") << "k";
        QTest::newRow("CJK") << "中正";
        QTest::newRow("CJK and ASCII mixed") << "x中Y";
        QTest::newRow("underscore is one character") << "a_c";
        QTest::newRow("underscore is one CJK character") << "台_市";
        QTest::newRow("underscore alone") << "_";
        QTest::newRow("percent alone: every non-NULL cell") << "%";
        QTest::newRow("percent inside") << "p%e";
        QTest::newRow("percent and underscore") << "5_%t";
        QTest::newRow("CJK around a percent") << "中%路";
        QTest::newRow("text after a NUL is not seen") << "cd";
        QTest::newRow("text before a NUL is") << "ab";
        QTest::newRow("single quote") << "O'B";
        QTest::newRow("bytes that are not UTF-8") << "中";
        QTest::newRow("replacement character") << "\uFFFD";
        QTest::newRow("nothing found") << "不存在";
        QTest::newRow("three keywords") << "apple,蘋果,50%";
        QTest::newRow("no keyword: the closing test alone") << ",,,";
        QTest::newRow("40 keywords") << "a1,a2,a3,a4,a5,a6,a7,a8,a9,a10,a11,a12,a13,a14,a15,a16,a17,a18,a19,a20,"
                                        "a21,a22,a23,a24,a25,a26,a27,a28,a29,a30,a31,a32,a33,a34,a35,a36,a37,a38,"
                                        "蘋果,a_c";
    }
    void sameRowsAsSqlite() {
        QFETCH(QString, text);
        ProgramFolder dir;
        const QString path = dir.file(QStringLiteral("data.db"));
        Connection c;
        openTable(c, path);
        c.execSQL(QStringLiteral(
            "insert into commerce (item1, item5, item30, note) values "
            "('Apple pie', NULL, NULL, NULL), ('蘋果', 'APPLE', NULL, NULL), (NULL, NULL, NULL, NULL),"
            "('Äpfel', NULL, 'äpfel', NULL), ('台北市中正路', NULL, NULL, '50%折扣'), ('abc', 'a_c', NULL, ''),"
            "('', NULL, NULL, '50 points'), ('Zelkora設計', NULL, NULL, NULL), ('zelkora設計', NULL, NULL, NULL),"
            "(NULL, NULL, NULL, 'x中y'), ('O''Brien', NULL, NULL, NULL), ('\u212A', 'pie', NULL, NULL)"));
        insertRaw(c, "note", QByteArray("ab\0cd", 5));
        insertRaw(c, "item2", QByteArray("\xE4\xB8", 2));          // a character cut short
        insertRaw(c, "item3", QByteArray("\xE4\xB8\xAD\x80", 4));  // 中 with a stray byte after it
        insertRaw(c, "item4", QByteArray("\xC3" "A", 2));

        Query table(&c, QStringLiteral("FDQuery"));
        table.setSQL(QStringLiteral("select * from commerce"));
        table.open();
        const QString sql = KeywordSearchSql(ChooseKeywords(text));
        Query held(&c, QStringLiteral("FDQueryWork"));
        held.setSQL(sql);
        held.open();
        QVERIFY(held.pickedFromHeldRows());

        Connection other;  // nothing held: SQLite runs the statement
        openTable(other, path);
        Query read(&other, QStringLiteral("FDQuery"));
        read.setSQL(sql);
        read.open();
        QVERIFY(!read.pickedFromHeldRows());
        QCOMPARE(rowids(held), rowids(read));
        for (int r = 0; r < read.recordCount(); ++r)
            for (int col = 0; col < read.fieldCount(); ++col) QCOMPARE(held.cellUtf8(r, col), read.cellUtf8(r, col));
    }

    // The picked rows follow the table: a refresh after an insert, an update or
    // a delete gives what SQLite gives, and what SQLite would refuse goes to it.
    void pickedRowsFollowChangesAndHardCasesGoToSqlite() {
        ProgramFolder dir;
        Connection c;
        openTable(c, dir.file(QStringLiteral("data.db")));
        c.execSQL(QStringLiteral("insert into commerce (item1) values ('甲'), ('乙'), ('甲乙')"));
        Query table(&c, QStringLiteral("FDQuery"));
        table.setSQL(QStringLiteral("select * from commerce"));
        table.open();
        Query search(&c, QStringLiteral("FDQueryWork"));
        search.setSQL(KeywordSearchSql({QStringLiteral("乙")}));
        search.open();
        QVERIFY(search.pickedFromHeldRows());
        QCOMPARE(search.recordCount(), 2);
        c.execSQL(QStringLiteral("insert into commerce (item1) values ('丙乙')"));
        search.refresh();
        QCOMPARE(search.recordCount(), 3);
        c.execSQL(QStringLiteral("update commerce set item1 = '丁' where item1 = '乙'"));
        search.refresh();
        QCOMPARE(search.recordCount(), 2);
        QCOMPARE(search.cellText(0, 0), QStringLiteral("甲乙"));
        QCOMPARE(table.cellText(1, 0), QStringLiteral("丁"));  // the table's holder sees it too

        // A pattern longer than SQLite allows: SQLite's own error.
        search.setSQL(KeywordSearchSql({QString(20000, QChar(0x4E59))}));
        QVERIFY_THROWS_EXCEPTION(DbError, search.open());
        // An unknown column, and a statement of any other shape, are SQLite's too.
        search.setSQL(QStringLiteral("select * from commerce where nosuch like '%乙%'"));
        QVERIFY_THROWS_EXCEPTION(DbError, search.open());
        search.setSQL(QStringLiteral("select * from commerce where item1 like '%乙%' and item2 is null"));
        search.open();
        QVERIFY(!search.pickedFromHeldRows());
        QCOMPARE(search.recordCount(), 2);
        // With an index on the table the order is SQLite's to choose.
        c.execSQL(QStringLiteral("create index byname on commerce(item1)"));
        search.setSQL(KeywordSearchSql({QStringLiteral("乙")}));
        search.open();
        QVERIFY(!search.pickedFromHeldRows());
    }

    void parsesOnlyChainsOfOr_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("terms");  // -1: not a chain the filter reads
        QTest::newRow("search") << KeywordSearchSql({QStringLiteral("k")}) << 32;
        QTest::newRow("grouped") << "select * from t where ((a like 'x') or (b = 'y''z')) or c LIKE '%'" << 3;
        QTest::newRow("and") << "select * from t where a like 'x' and b like 'y'" << -1;
        QTest::newRow("quick select") << QuickSelectSql(QStringLiteral("a"), QString()) << -1;
        QTest::newRow("unbalanced") << "select * from t where (a like 'x'" << -1;
        QTest::newRow("misplaced parenthesis") << "select * from t where (a) like 'x'" << -1;
        QTest::newRow("trailing text") << "select * from t where a like 'x' order by a" << -1;
        QTest::newRow("unclosed string") << "select * from t where a like 'x" << -1;
        QTest::newRow("columns named") << "select a from t where a like 'x'" << -1;
        QTest::newRow("no where") << "select * from t" << -1;
    }
    void parsesOnlyChainsOfOr() {
        QFETCH(QString, sql);
        QFETCH(int, terms);
        const auto filter = ParseOrFilter(sql);
        QCOMPARE(filter ? int(filter->terms.size()) : -1, terms);
    }
};

QTEST_GUILESS_MAIN(MemorySearchTest)
#include "test_memory_search.moc"
