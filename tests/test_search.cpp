// Keyword search and quick filter: cutting the search text, the statements
// the browse query runs, and what the search bar and the filter lists do.

#include "TestSupport.h"
#include "app/Form1.h"
#include "app/Globals.h"
#include "records/Search.h"
#include "records/core/Database.h"
#include "records/core/Search.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace morvane;

namespace {

// A main window over a table of known rows.
struct SeededForm {
    // Members are built in declaration order, so dlg and dir exist before form, which is given
    // dir.path().
    ScriptedDialogs dlg;
    ProgramFolder dir;
    TForm1 form{dir.path()};

    SeededForm() {
        // Four rows are keyed '1' to '4' in random. Between them they hold NULLs, a stored single
        // quote (O'Brien, doubled in the literal), a note with spaces, and the characters % and _,
        // so each case below has something to hit.
        form.FDConnection1->execSQL(QStringLiteral(
            "insert into commerce (item1, item2, item5, item12, note, random) values "
            "('王小明', '台北', 'apple', NULL, '常客', '1'),"
            "('陳大文', '台中', 'banana', 'O''Brien', NULL, '2'),"
            "('王小明', '台中', NULL, NULL, 'a b 同行', '3'),"
            "('林美', '高雄', 'Cherry_1', NULL, '50%折扣', '4')"));
        // The browse query starts on all four rows, which is what a search with no hits must leave
        // shown.
        form.RunQuery(QStringLiteral("select * from commerce"));
    }
    // item1 of the rows the browse query shows, in order.
    QStringList shown() const {
        QStringList out;
        for (int r = 0; r < form.FDQuery->recordCount(); ++r) out << form.FDQuery->cellText(r, 0);
        return out;
    }
    QStringList keys() const {
        QStringList out;
        // The key column is found by name, so the helper does not depend on the column order of
        // select *.
        const int col = form.FDQuery->fieldIndex(QStringLiteral("random"));
        for (int r = 0; r < form.FDQuery->recordCount(); ++r) out << form.FDQuery->cellText(r, col);
        return out;
    }
    void search(const QString& text) {
        form.serach_name->setText(text);
        // Clicking quick_search runs the search the way the button does, after the text has been
        // placed in the box.
        form.quick_search->click();
    }
};

void setItems(QComboBox* c, const QStringList& items) {
    c->clear();
    c->addItems(items);
    // addItems on an empty box makes item 0 current, so the index is reset to -1 to start with
    // nothing picked.
    c->setCurrentIndex(-1);
}

// Picks an item of a filter list as the user would.
void pick(QComboBox* c, int index) {
    c->setCurrentIndex(index);
    // setCurrentIndex alone does not emit activated, the signal a user's pick raises, so it is
    // emitted by hand. replacingTheListsDoesNotFilter relies on this difference.
    emit c->activated(index);
}

}  // namespace

class SearchTest : public QObject {
    Q_OBJECT
private slots:
    // The rows fix the cutting rules: pieces keep their spaces, empty pieces are dropped, the
    // delimiter matches in any letter case, and CR, LF and CRLF also cut, whatever the delimiter
    // is.
    void splitText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("comma") << "a,b" << "," << QStringList{"a", "b"};
        QTest::newRow("spaces stay") << "a, b ,c" << "," << QStringList{"a", " b ", "c"};
        QTest::newRow("empty pieces dropped") << ",,a,,b," << "," << QStringList{"a", "b"};
        QTest::newRow("only delimiters") << ",,," << "," << QStringList{};
        QTest::newRow("letter case ignored") << "redANDblueandgreen" << "and" << QStringList{"red", "blue", "green"};
        QTest::newRow("line breaks cut too") << "a\r\nb\rc\nd" << "," << QStringList{"a", "b", "c", "d"};
        QTest::newRow("full-width comma") << "甲，乙" << "\uFF0C" << QStringList{"甲", "乙"};
        QTest::newRow("no delimiter") << "abc" << "," << QStringList{"abc"};
    }
    void splitText() {
        QFETCH(QString, text);
        QFETCH(QString, delimiter);
        QFETCH(QStringList, pieces);
        QCOMPARE(SplitText(text, delimiter), pieces);
        // SplitToWorkList must leave the same pieces in the shared split_items that SplitText
        // returns.
        SplitToWorkList(text, delimiter);
        QCOMPARE(split_items, pieces);
    }

    // A comma, half or full width, is tried before a space. "a b,c" gives two pieces with the
    // space kept inside, while "a b", which has no comma, splits on the space.
    void chooseKeywords_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("keywords");
        QTest::newRow("a,b") << "a,b" << QStringList{"a", "b"};
        QTest::newRow("full-width comma") << "a，b" << QStringList{"a", "b"};
        QTest::newRow("space") << "a b" << QStringList{"a", "b"};
        QTest::newRow("comma wins over space") << "a b,c" << QStringList{"a b", "c"};
        QTest::newRow("leading space kept") << "a, b" << QStringList{"a", " b"};
        // With only one comma piece the comma split is not taken, and the text stays a single
        // keyword, comma included.
        QTest::newRow("one piece keeps its comma") << "a," << QStringList{"a,"};
        QTest::newRow("no piece at all") << ",,," << QStringList{};
        QTest::newRow("all with another word") << "all,x" << QStringList{"all", "x"};
        QTest::newRow("single word") << "王小明" << QStringList{"王小明"};
    }
    void chooseKeywords() {
        QFETCH(QString, text);
        QFETCH(QStringList, keywords);
        QCOMPARE(ChooseKeywords(text), keywords);
    }

    void keywordStatementText() {
        // Column names are padded to six characters before " like", so "item1" gets two spaces,
        // "item10" one and "note" three.
        const QString one = KeywordSearchSql({QStringLiteral("k")});
        QVERIFY(one.startsWith(
            QStringLiteral("select *  from  commerce  where item1  like '%k%' or item2  like '%k%' or ")));
        QVERIFY(one.contains(QStringLiteral("or item9  like '%k%' or item10 like '%k%' or ")));
        QVERIFY(one.endsWith(
            QStringLiteral("or item30 like '%k%' or note   like '%k%' or item1 = 'Zelkora設計'")));
        // Each keyword tests 31 columns, item1 to item30 plus note. The last like is also followed
        // by " or " because the closing condition comes after it, so all 31 match.
        QCOMPARE(one.count(QStringLiteral(" like '%k%' or ")), 31);

        const QString two = KeywordSearchSql({QStringLiteral("x"), QStringLiteral("y")});
        // Two keywords give 2 × 31 = 62 conditions, and the second keyword's block starts right
        // after the first one's note.
        QCOMPARE(two.count(QStringLiteral(" like '%")), 62);
        QVERIFY(two.indexOf(QStringLiteral("note   like '%x%' or item1  like '%y%'")) > 0);

        // With no keyword, only the closing condition remains.
        QCOMPARE(KeywordSearchSql({}), QStringLiteral("select *  from  commerce  where item1 = 'Zelkora設計'"));
        // A single quote inside a keyword is doubled inside the literal.
        QVERIFY(KeywordSearchSql({QStringLiteral("O'Brien")}).contains(QStringLiteral("like '%O''Brien%'")));
    }

    void quickSelectStatements_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("sql");
        // The where clause always ends with 7<>6, which is always true, so the clause stays valid
        // when neither value adds a condition.
        QTest::newRow("none") << "" << "" << "select * from commerce where 7<>6";
        QTest::newRow("first") << "王" << "" << "select * from commerce where item1  = '王' and 7<>6";
        QTest::newRow("second") << "" << "台中" << "select * from commerce where item2  = '台中' and 7<>6";
        QTest::newRow("both") << "王" << "台中"
                              << "select * from commerce where item1  = '王' and item2  = '台中' and 7<>6";
        // Each given value adds "column = 'value' and", using item1 for the first value and item2
        // for the second, with quotes doubled.
        QTest::newRow("quotes doubled") << "it's" << "" << "select * from commerce where item1  = 'it''s' and 7<>6";
    }
    void quickSelectStatements() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, sql);
        QCOMPARE(QuickSelectSql(first, second), sql);
    }

    // ---- the search bar ----------------------------------------------------------

    void searchFindsRows_data() {
        // Hits are given as random keys. LIKE in SQLite ignores case for ASCII letters only, so
        // CHERRY finds Cherry_1. % and _ are passed on unescaped and act as wildcards. Upper-case
        // ALL and the pair all,x are plain keywords that find nothing.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("one keyword") << "王小明" << QStringList{"1", "3"};
        QTest::newRow("any field or the note") << "常客" << QStringList{"1"};
        QTest::newRow("two keywords") << "apple,banana" << QStringList{"1", "2"};
        QTest::newRow("space inside a comma piece") << "a b,zzz" << QStringList{"3"};
        QTest::newRow("ASCII case ignored") << "CHERRY" << QStringList{"4"};
        QTest::newRow("single quote") << "O'Brien" << QStringList{"2"};
        QTest::newRow("percent matches every row") << "%" << QStringList{"1", "2", "3", "4"};
        QTest::newRow("underscore is a wildcard") << "y_1" << QStringList{"4"};
        QTest::newRow("upper-case ALL is a keyword") << "ALL" << QStringList{};
        QTest::newRow("all,x searches for both") << "all,x" << QStringList{};
    }
    void searchFindsRows() {
        QFETCH(QString, text);
        QFETCH(QStringList, keys);
        SeededForm s;
        s.search(text);
        // With no hit, the not-found message shows, the text stays in the box and all four rows
        // remain.
        if (keys.isEmpty()) {
            QCOMPARE(s.dlg.messages, QStringList{QStringLiteral("沒有找到任何資料!")});
            QCOMPARE(s.form.serach_name->text(), text);
            QCOMPARE(s.keys(), (QStringList{"1", "2", "3", "4"}));
        } else {
            QVERIFY2(s.dlg.messages.isEmpty(), qPrintable(s.dlg.messages.join(QLatin1Char('\n'))));
            QCOMPARE(s.keys(), keys);
            QCOMPARE(s.form.serach_name->text(), QString());
            // After a hit, the box is cleared and the query runs search_sql with CRLF appended.
            QCOMPARE(s.form.FDQuery->sqlText(), s.form.search_sql + QStringLiteral("\r\n"));
        }
    }

    void notFoundReopensThePreviousStatement() {
        SeededForm s;
        // A quick select first narrows the rows to keys 1 and 3. That way, a failed search can be
        // seen to reopen this statement rather than the whole table.
        s.form.RunQuickSelect(QStringLiteral("王小明"), QString());
        const QString filtered = s.form.FDQuery->sqlText();
        s.search(QStringLiteral("不存在"));
        QCOMPARE(s.dlg.messages, QStringList{QStringLiteral("沒有找到任何資料!")});
        QCOMPARE(s.form.FDQuery->sqlText(), filtered);
        QCOMPARE(s.keys(), (QStringList{"1", "3"}));
        // Nothing to search for: only the closing condition, which finds nothing.
        s.dlg.messages.clear();
        s.search(QStringLiteral(",,,"));
        // search_sql still records the attempted statement even though it found nothing.
        QCOMPARE(s.form.search_sql, QStringLiteral("select *  from  commerce  where item1 = 'Zelkora設計'"));
        QCOMPARE(s.dlg.messages, QStringList{QStringLiteral("沒有找到任何資料!")});
    }

    void allAndStarsShowEveryRow_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("all") << "all";
        QTest::newRow("**") << "**";
    }
    void allAndStarsShowEveryRow() {
        QFETCH(QString, text);
        SeededForm s;
        // A first search sets search_sql, so the later check can see that all and ** leave it
        // unchanged.
        s.search(QStringLiteral("陳大文"));
        const QString lastSearch = s.form.search_sql;
        QCOMPARE(s.form.FDQuery->recordCount(), 1);
        s.search(text);
        QCOMPARE(s.form.FDQuery->recordCount(), 4);
        // all and ** run the plain select of the whole table instead of a keyword statement.
        QCOMPARE(s.form.FDQuery->sqlText(), QStringLiteral("select * from commerce\r\n"));
        QCOMPARE(s.form.serach_name->text(), QString());
        QCOMPARE(s.form.search_sql, lastSearch);
        QVERIFY(s.dlg.messages.isEmpty());
    }

    void emptyBoxAsksForAKeyword() {
        SeededForm s;
        s.search(QString());
        QCOMPARE(s.dlg.messages, QStringList{QStringLiteral("請先輸入關鍵字!")});
        // An empty box stops before any statement is built, so search_sql stays empty.
        QCOMPARE(s.form.search_sql, QString());
        // Spaces alone are not empty: a search with no keyword.
        s.dlg.messages.clear();
        s.search(QStringLiteral("  "));
        QCOMPARE(s.dlg.messages, QStringList{QStringLiteral("沒有找到任何資料!")});
    }

    void enterSearchesAndClearKeepsTheRows() {
        SeededForm s;
        s.form.show();
        s.form.serach_name->setText(QStringLiteral("台中"));
        // Return in the box searches like the button does; 台中 is item2 of rows 2 and 3.
        QTest::keyClick(s.form.serach_name, Qt::Key_Return);
        QCOMPARE(s.keys(), (QStringList{"2", "3"}));
        s.form.serach_name->setText(QStringLiteral("abc"));
        // key_clr empties the box but does not run the query again, so rows 2 and 3 stay.
        s.form.key_clr->click();
        QCOMPARE(s.form.serach_name->text(), QString());
        QCOMPARE(s.keys(), (QStringList{"2", "3"}));
    }

    // The error is the one message, and the rows shown before stay.
    void failingStatementIsReportedOnce() {
        SeededForm s;
        s.form.RunQuickSelect(QStringLiteral("王小明"), QString());
        const QString filtered = s.form.FDQuery->sqlText();
        // Renaming note makes every keyword statement, each of which names note, fail in SQLite.
        s.form.FDConnection1->execSQL(QStringLiteral("alter table commerce rename column note to remark"));
        s.search(QStringLiteral("王"));
        QCOMPARE(s.dlg.messages.size(), 1);
        // The single message carries the database error, which names the missing column.
        QVERIFY(s.dlg.messages[0].contains(QStringLiteral("note")));
        QCOMPARE(s.form.FDQuery->sqlText(), filtered);
        QCOMPARE(s.keys(), (QStringList{"1", "3"}));
        // The text stays in the box, as it does after a search that finds nothing.
        QCOMPARE(s.form.serach_name->text(), QStringLiteral("王"));
    }

    // Any number of keywords: past 32 the conditions are grouped, which SQLite's
    // limit on the depth of an expression allows; the rows found are the same.
    void manyKeywords_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("32") << 32;
        QTest::newRow("33") << 33;
        QTest::newRow("40") << 40;
        QTest::newRow("1000") << 1000;
    }
    void manyKeywords() {
        QFETCH(int, count);
        SeededForm s;
        QStringList words;
        // The list holds count words: count - 2 placeholders that match no row, banana inserted at
        // count / 2, and Cherry at the end. For 33 that is 31 placeholders, banana at index 16 and
        // Cherry last.
        for (int i = 1; i <= count - 2; ++i) words << QStringLiteral("無%1").arg(i);
        words.insert(count / 2, QStringLiteral("banana"));
        words << QStringLiteral("Cherry");
        s.search(words.join(QLatin1Char(',')));
        QVERIFY2(s.dlg.messages.isEmpty(), qPrintable(s.dlg.messages.join(QLatin1Char('\n'))));
        // Only banana and Cherry hit, giving keys 2 and 4, however many keywords surround them.
        QCOMPARE(s.keys(), (QStringList{"2", "4"}));
        // Each keyword still yields 31 conditions, so 33 words give 33 × 31 = 1023.
        QCOMPARE(s.form.search_sql.count(QStringLiteral(" like '%")), 31 * count);
        // Parentheses appear only past 32 keywords, where the grouping starts.
        QCOMPARE(s.form.search_sql.contains(QLatin1Char('(')), count > 32);
    }

    void nulCharactersAreDropped() {
        SeededForm s;
        // A NUL inside the text is removed, so "ban", NUL, "ana" searches for banana and finds key
        // 2.
        s.search(QStringLiteral("ban") + QChar(0) + QStringLiteral("ana"));
        QVERIFY(s.dlg.messages.isEmpty());
        QCOMPARE(s.keys(), QStringList{"2"});
        QVERIFY(!s.form.search_sql.contains(QChar(0)));
    }

    // ---- the quick filter ----------------------------------------------------------

    void quickFilterPicks() {
        SeededForm s;
        // Index 1 is an empty item, and index 3 is a value that no row holds in item1.
        setItems(s.form.q_combox_1, {QStringLiteral("王小明"), QString(), QStringLiteral("陳大文"), QStringLiteral("無人")});
        setItems(s.form.q_combox_2, {QStringLiteral("台中"), QStringLiteral("台北")});
        pick(s.form.q_combox_1, 0);
        QCOMPARE(s.keys(), (QStringList{"1", "3"}));
        pick(s.form.q_combox_2, 0);  // both must hold
        QCOMPARE(s.keys(), QStringList{"3"});
        pick(s.form.q_combox_1, 1);  // an empty item sets no condition
        QCOMPARE(s.keys(), (QStringList{"2", "3"}));
        // The empty first pick dropped the item1 condition, leaving only the item2 one.
        QCOMPARE(s.form.search_sql, QStringLiteral("select * from commerce where item2  = '台中' and 7<>6"));
        // A value that no row holds leaves the rows shown, without a message.
        pick(s.form.q_combox_1, 3);
        QCOMPARE(s.keys(), (QStringList{"2", "3"}));
        QVERIFY(s.dlg.messages.isEmpty());
        // The list keeps showing the pick even though the rows did not change.
        QCOMPARE(s.form.q_combox_1->currentIndex(), 3);

        // Clearing unpicks both lists without filtering again, and shows all rows.
        const QString before = s.form.search_sql;
        s.form.q_combox_clear->click();
        QCOMPARE(s.form.q_combox_1->currentIndex(), -1);
        QCOMPARE(s.form.q_combox_2->currentIndex(), -1);
        // Clearing builds no new statement, so search_sql keeps the last filter while the query
        // shows the whole table.
        QCOMPARE(s.form.search_sql, before);
        QCOMPARE(s.form.FDQuery->sqlText(), QStringLiteral("select * from commerce\r\n"));
        QCOMPARE(s.form.FDQuery->recordCount(), 4);
    }

    void quickFilterSecondAloneAndQuotes() {
        SeededForm s;
        // Row 5 holds a quote in both item1 and item2, stored as it's and x'y.
        s.form.FDConnection1->execSQL(
            QStringLiteral("insert into commerce (item1, item2, random) values ('it''s', 'x''y', '5')"));
        s.form.RunQuery(QStringLiteral("select * from commerce"));
        setItems(s.form.q_combox_1, {QStringLiteral("it's")});
        setItems(s.form.q_combox_2, {QStringLiteral("台北"), QStringLiteral("x'y")});
        pick(s.form.q_combox_2, 0);
        // 台北 alone in the second list matches item2 of key 1 only.
        QCOMPARE(s.keys(), QStringList{"1"});
        pick(s.form.q_combox_2, 1);
        pick(s.form.q_combox_1, 0);
        // Picking x'y and then it's combines both conditions, with quotes doubled, and only key 5
        // meets both.
        QCOMPARE(s.keys(), QStringList{"5"});
        // Equality is exact: letter case matters.
        s.form.RunQuickSelect(QStringLiteral("IT'S"), QString());
        // IT'S matches no row exactly, so, as with any value no row holds, the row with key 5
        // stays shown.
        QCOMPARE(s.keys(), QStringList{"5"});
    }

    void replacingTheListsDoesNotFilter() {
        SeededForm s;
        setItems(s.form.q_combox_1, {QStringLiteral("王小明")});
        // Setting the index from code raises no activated signal, so no filter runs: search_sql
        // stays empty and all four rows stay.
        s.form.q_combox_1->setCurrentIndex(0);
        QCOMPARE(s.form.search_sql, QString());
        QCOMPARE(s.form.FDQuery->recordCount(), 4);
    }
};

// QTEST_MAIN supplies main, and the moc include is needed for the Q_OBJECT class declared in this
// file.
QTEST_MAIN(SearchTest)
#include "test_search.moc"
