// The data-access layer over SQLite: connection set-up, the record table and
// the query operations the windows rely on.

#include "TestSupport.h"
#include "records/core/Database.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <sqlite3.h>

using namespace morvane;

namespace {

QString pragma(Connection& c, const char* name) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(c.handle(), QByteArray("PRAGMA ").append(name).constData(), -1, &st, nullptr);
    QString v;
    if (sqlite3_step(st) == SQLITE_ROW) v = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return v;
}

// afterConnect runs the create-table statement on each connect, so the commerce table exists
// before any query runs.
void openTable(Connection& c, const QString& path) {
    c.setParam(QStringLiteral("Database"), path);
    c.setParam(QStringLiteral("LockingMode"), QStringLiteral("0"));
    c.setParam(QStringLiteral("Synchronous"), QStringLiteral("1"));
    c.afterConnect = [](Connection& con) { con.execSQL(QString::fromLatin1(kCreateTableSql)); };
    // Setting connected to true opens the file with the parameters above; the first test checks
    // that they give locking_mode normal and synchronous 1.
    c.setConnected(true);
}

void insert(Query& q, const QString& item1, const QString& key, const QVariant& photo = QVariant()) {
    // Every item parameter is first reset to empty, because bound values stay bound between
    // executions and one call would otherwise inherit the previous call's items.
    for (int i = 1; i <= 30; ++i) q.setParamText(QStringLiteral("item%1").arg(i), QString());
    q.setParamText(QStringLiteral("item1"), item1);
    q.setParamText(QStringLiteral("note"), QStringLiteral("n"));
    q.setParamText(QStringLiteral("random"), key);
    // With no photo given, an empty byte array is bound instead of leaving the parameter without a
    // value.
    if (photo.isNull())
        q.setParamBlob(QStringLiteral("photo"), QByteArray());
    else
        q.setParamBlob(QStringLiteral("photo"), photo.toByteArray());
    q.execSQL();
}

}  // namespace

class DatabaseTest : public QObject {
    Q_OBJECT
private slots:
    void connectCreatesFileTableAndSettings() {
        ProgramFolder dir;
        Connection c;
        // after is never incremented; only the beforeConnect count is checked.
        int before = 0, after = 0;
        c.beforeConnect = [&](Connection&) { ++before; };
        openTable(c, dir.file(QStringLiteral("data.db")));
        QVERIFY(QFile::exists(dir.file(QStringLiteral("data.db"))));
        QCOMPARE(pragma(c, "cache_size"), QStringLiteral("10000"));
        QCOMPARE(pragma(c, "journal_mode"), QStringLiteral("delete"));
        QCOMPARE(pragma(c, "foreign_keys"), QStringLiteral("1"));
        QCOMPARE(pragma(c, "locking_mode"), QStringLiteral("normal"));
        QCOMPARE(pragma(c, "synchronous"), QStringLiteral("1"));
        Q_UNUSED(after);
        // beforeConnect runs once, on the single connect made by openTable.
        QCOMPARE(before, 1);

        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(c.handle(), "select sql from sqlite_master where name='commerce'", -1, &st, nullptr);
        QCOMPARE(sqlite3_step(st), SQLITE_ROW);
        // SQLite stores the statement without its IF NOT EXISTS clause, so the expected text is
        // kCreateTableSql with that prefix replaced by "CREATE TABLE".
        QCOMPARE(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))),
                 QString::fromLatin1(kCreateTableSql).mid(QStringLiteral("CREATE TABLE IF NOT EXISTS ").size())
                     .prepend(QStringLiteral("CREATE TABLE ")));
        sqlite3_finalize(st);

        // Another connection may read the file while this one holds it.
        sqlite3* other = nullptr;
        // A second raw connection must be able to read while c stays open, so c does not hold the
        // file exclusively.
        QCOMPARE(sqlite3_open(dir.file(QStringLiteral("data.db")).toUtf8().constData(), &other), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "select count(*) from commerce", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);
    }

    void existingTableIsUsedUnchanged() {
        ProgramFolder dir;
        const QString path = dir.file(QStringLiteral("old.db"));
        {
            sqlite3* db = nullptr;
            sqlite3_open(path.toUtf8().constData(), &db);
            // A commerce table of only four columns is created beforehand, one of them INTEGER and
            // one not among the items.
            sqlite3_exec(db,
                         "create table commerce (item1 TEXT, extra INTEGER, random TEXT, photo BLOB);"
                         "insert into commerce values ('舊資料', 7, '1', x'0102');"
                         "create table other (x);",
                         nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        Connection c;
        openTable(c, path);
        Query q(&c, QStringLiteral("FDQuery"));
        q.setSQL(QStringLiteral("select * from commerce"));
        q.open();
        // The create-if-not-exists leaves the older table as it is: four fields and one row, not
        // the full column set.
        QCOMPARE(q.fieldCount(), 4);
        QCOMPARE(q.recordCount(), 1);
        QCOMPARE(q.fieldValue(QStringLiteral("item1")).toString(), QStringLiteral("舊資料"));
        // An INTEGER column is read back as text "7".
        QCOMPARE(q.fieldValue(QStringLiteral("extra")).toString(), QStringLiteral("7"));
        QCOMPARE(q.fieldValue(QStringLiteral("photo")).toByteArray(), QByteArray("\x01\x02"));
    }

    void notADatabaseIsLeftUntouched() {
        ProgramFolder dir;
        const QString path = dir.file(QStringLiteral("data.db"));
        // 8192 bytes that lack SQLite's file header, so opening must fail with DbError.
        QByteArray junk(8192, 'x');
        junk.replace(0, 12, "hello world!");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(junk);
        }
        Connection c;
        QVERIFY_THROWS_EXCEPTION(DbError, openTable(c, path));
        QVERIFY(!c.connected());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file's bytes must be unchanged, and no journal file may appear next to it.
        QCOMPARE(f.readAll(), junk);
        QVERIFY(!QFile::exists(path + QStringLiteral("-journal")));
    }

    void unusablePathRaises() {
        Connection c;
        // A folder that does not exist makes the connect throw, and the connection stays
        // unconnected.
        QVERIFY_THROWS_EXCEPTION(DbError, openTable(c, QStringLiteral("/nonexistent-folder-xyz/data.db")));
        QVERIFY(!c.connected());
    }

    void queryMovesCountsAndNotifies() {
        ProgramFolder dir;
        Connection c;
        openTable(c, dir.file(QStringLiteral("data.db")));
        Query ins(&c, QStringLiteral("FDQueryCreate"));
        ins.setSQL(QString::fromLatin1(kInsertSql));
        for (int i = 1; i <= 5; ++i) insert(ins, QStringLiteral("名%1").arg(i), QString::number(i));

        Query q(&c, QStringLiteral("FDQuery"));
        QSignalSpy changes(&q, &Query::dataChanged);
        q.setSQL(QStringLiteral("select *\nfrom commerce"));
        // setSQL turns each line ending into CR LF and ends the text with CR LF; setting the
        // result again adds no second ending.
        QCOMPARE(q.sqlText(), QStringLiteral("select *\r\nfrom commerce\r\n"));
        q.setSQL(q.sqlText());
        QCOMPARE(q.sqlText(), QStringLiteral("select *\r\nfrom commerce\r\n"));
        q.open();
        // Opening emits dataChanged exactly once.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(q.recordCount(), 5);
        // 33 fields: item1 to item30, note, random and photo, the same parameters that insert
        // binds.
        QCOMPARE(q.fieldCount(), 33);
        QCOMPARE(q.recNo(), 1);
        q.setRecNo(1);
        // recNo counts from 1, and moving to the current record emits nothing.
        QCOMPARE(changes.count(), 1);  // already there: nothing happens
        q.setRecNo(4);
        QCOMPARE(changes.count(), 2);
        QCOMPARE(q.fieldValue(QStringLiteral("item1")).toString(), QStringLiteral("名4"));
        q.last();
        QVERIFY(!q.eof());
        // next from the last record sets eof while recNo stays at 5.
        q.next();
        QVERIFY(q.eof());
        QCOMPARE(q.recNo(), 5);
        q.first();
        QCOMPARE(q.recNo(), 1);
        const int before = changes.count();
        insert(ins, QStringLiteral("名6"), QStringLiteral("6"));
        // Rows written after open are not seen until refresh, which reads them and emits
        // dataChanged once.
        QCOMPARE(q.recordCount(), 5);
        q.refresh();
        QCOMPARE(changes.count(), before + 1);
        QCOMPARE(q.recordCount(), 6);
        q.last();
        QCOMPARE(q.fieldValue(QStringLiteral("random")).toString(), QStringLiteral("6"));
        // rowId takes a row index from 0, so rows 4 and 5 are the fifth and sixth records.
        QVERIFY(q.rowId(5) > q.rowId(4));

        // The work query with a narrower statement counts its own result.
        Query w(&c, QStringLiteral("FDQueryWork"));
        w.setSQL(QStringLiteral("select * from commerce where item1 like '%5%' or item1 like '%2%'"));
        w.open();
        // Of 名1 to 名6 only 名5 and 名2 match, giving 2 rows, while the table holds 6.
        QCOMPARE(w.recordCount(), 2);
        QCOMPARE(c.scalarInt(QStringLiteral("select count(*) from commerce")), 6);
    }

    void nullDiffersFromEmptyAndPhotosLoadLazily() {
        ProgramFolder dir;
        Connection c;
        openTable(c, dir.file(QStringLiteral("data.db")));
        // The first row has an empty item1 and NULL item2 and photo, so empty text and NULL can be
        // told apart.
        c.execSQL(QStringLiteral("insert into commerce (item1, item2, photo) values ('', NULL, NULL)"));
        Query ins(&c, QStringLiteral("FDQueryCreate"));
        ins.setSQL(QString::fromLatin1(kInsertSql));
        QByteArray photo(20000, '\0');
        // The photo bytes are i times 7 wrapped into a char, so any shift or truncation changes
        // the content.
        for (int i = 0; i < photo.size(); ++i) photo[i] = char(i * 7);
        insert(ins, QStringLiteral("x"), QStringLiteral("2"), photo);

        Query q(&c, QStringLiteral("FDQuery"));
        q.setSQL(QStringLiteral("select * from commerce"));
        q.open();
        const QVariant empty = q.fieldValue(QStringLiteral("item1"));
        QVERIFY(!empty.isNull());
        QCOMPARE(empty.toString(), QString());
        QVERIFY(q.fieldValue(QStringLiteral("item2")).isNull());
        QVERIFY(q.fieldValue(QStringLiteral("photo")).isNull());
        // fieldAsText refuses a NULL field with DbError, and an unknown column name also throws.
        QVERIFY_THROWS_EXCEPTION(DbError, q.fieldAsText(QStringLiteral("item2")));
        QVERIFY_THROWS_EXCEPTION(DbError, q.fieldValue(QStringLiteral("nosuchcolumn")));
        const int photoCol = q.fieldIndex(QStringLiteral("photo"));
        QVERIFY(q.isBlobColumn(photoCol));
        // The blob size of row 1 is known while the cursor is still on row 0, before that photo is
        // read.
        QCOMPARE(q.cellBlobSize(1, photoCol), 20000);
        q.next();
        QCOMPARE(q.fieldValue(QStringLiteral("photo")).toByteArray(), photo);
    }

    void parametersKeepValuesAndMissingOnesFail() {
        ProgramFolder dir;
        Connection c;
        openTable(c, dir.file(QStringLiteral("data.db")));
        Query ins(&c, QStringLiteral("FDQueryCreate"));
        ins.setSQL(QString::fromLatin1(kInsertSql));
        ins.setParamText(QStringLiteral("item1"), QStringLiteral("a"));
        // Only item1 is bound, so executing fails on the parameters that have no value.
        QVERIFY_THROWS_EXCEPTION(DbError, ins.execSQL());  // item2 ... have no value
        insert(ins, QStringLiteral("a"), QStringLiteral("1"));
        ins.setParamText(QStringLiteral("random"), QStringLiteral("2"));
        // Only random is rebound; the second row reuses the other values, giving two rows with
        // item1 'a'.
        ins.execSQL();  // the other values stay bound
        QCOMPARE(c.scalarInt(QStringLiteral("select count(*) from commerce where item1 = 'a'")), 2);

        Query upd(&c, QStringLiteral("FDQueryEdit"));
        upd.setSQL(QString::fromLatin1(kUpdateSql));
        for (int i = 1; i <= 30; ++i) upd.setParamText(QStringLiteral("item%1").arg(i), QStringLiteral("u"));
        // An empty note is stored as '' and not as NULL, which the count below relies on.
        upd.setParamText(QStringLiteral("note"), QString());
        upd.setParamBlob(QStringLiteral("photo"), QByteArray("\x89PNG"));
        upd.setParamText(QStringLiteral("random"), QStringLiteral("2"));
        upd.execSQL();
        // Exactly one of the two 'a' rows may end up with item30 'u' and an empty note.
        QCOMPARE(c.scalarInt(QStringLiteral("select count(*) from commerce where item30 = 'u' and note = ''")), 1);
    }

    void disconnectClosesQueriesAndOpenReconnects() {
        ProgramFolder dir;
        Connection c;
        int connects = 0;
        openTable(c, dir.file(QStringLiteral("data.db")));
        // The hook is set only after the first connect, so it counts reconnects alone.
        c.beforeConnect = [&](Connection&) { ++connects; };
        Query q(&c, QStringLiteral("FDQuery"));
        q.setSQL(QStringLiteral("select * from commerce"));
        q.open();
        QSignalSpy closed(&q, &Query::closed);
        // Disconnecting closes every open query on the connection and emits closed once.
        c.setConnected(false);
        QVERIFY(!q.active());
        QCOMPARE(closed.count(), 1);
        // Opening a query on a closed connection reconnects it, so beforeConnect runs once more.
        q.open();  // connects first, with both events
        QVERIFY(c.connected());
        QCOMPARE(connects, 1);
        q.setSQL(QStringLiteral("select * from nosuchtable"));
        QVERIFY_THROWS_EXCEPTION(DbError, q.open());
        // A failed open leaves the query inactive.
        QVERIFY(!q.active());
    }

    void refreshAfterInsertsMatchesAFullRead_data() {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("change");  // what happens between the open and the refresh
        QTest::newRow("own inserts") << "select * from commerce" << "insert";
        // With '%1%' four of 名1 to 名12 match; the insert adds 名13 and 名21, so the refresh must end
        // with six.
        QTest::newRow("own inserts, filtered") << "select * from commerce where item1 like '%1%'" << "insert";
        QTest::newRow("an update") << "select * from commerce" << "update";
        QTest::newRow("a delete") << "select * from commerce" << "delete";
        QTest::newRow("another program's insert") << "select * from commerce" << "other";
        QTest::newRow("clearing the table") << "select * from commerce" << "truncate";
        QTest::newRow("nothing") << "select * from commerce" << "none";
    }
    void refreshAfterInsertsMatchesAFullRead() {
        QFETCH(QString, statement);
        QFETCH(QString, change);
        ProgramFolder dir;
        Connection c;
        openTable(c, dir.file(QStringLiteral("data.db")));
        Query ins(&c, QStringLiteral("FDQueryCreate"));
        ins.setSQL(QString::fromLatin1(kInsertSql));
        for (int i = 1; i <= 12; ++i) insert(ins, QStringLiteral("名%1").arg(i), QString::number(i));
        Query q(&c, QStringLiteral("FDQuery"));
        q.setSQL(statement);
        q.open();
        if (change == QLatin1String("insert")) {
            insert(ins, QStringLiteral("名13"), QStringLiteral("13"));
            insert(ins, QStringLiteral("名21"), QStringLiteral("21"), QByteArray("photo"));
        } else if (change == QLatin1String("update")) {
            c.execSQL(QStringLiteral("update commerce set item1 = '改1' where random = '1'"));
        } else if (change == QLatin1String("delete")) {
            c.execSQL(QStringLiteral("delete from commerce where random = '12'"));
        } else if (change == QLatin1String("truncate")) {
            c.execSQL(QStringLiteral("delete from commerce"));
            // Clearing the table and inserting one row leaves a single row with a new rowid.
            insert(ins, QStringLiteral("名99"), QStringLiteral("99"));
        } else if (change == QLatin1String("other")) {
            sqlite3* other = nullptr;
            sqlite3_open(dir.file(QStringLiteral("data.db")).toUtf8().constData(), &other);
            // This insert comes from a connection the query does not know of and fills only item1.
            sqlite3_exec(other, "insert into commerce (item1) values ('名51')", nullptr, nullptr, nullptr);
            sqlite3_close(other);
        }
        q.refresh();
        // Read afresh on a connection of its own, so it shares nothing with q.
        Connection c2;
        openTable(c2, dir.file(QStringLiteral("data.db")));
        Query full(&c2, QStringLiteral("FDQueryWork"));
        full.setSQL(statement);
        full.open();
        QCOMPARE(q.recordCount(), full.recordCount());
        const int photo = full.fieldIndex(QStringLiteral("photo"));
        for (int r = 0; r < full.recordCount(); ++r) {
            QCOMPARE(q.rowId(r), full.rowId(r));
            for (int col = 0; col < full.fieldCount(); ++col) {
                // Every cell is compared for NULL and text, and the photo column also for size and
                // bytes.
                QCOMPARE(q.cellIsNull(r, col), full.cellIsNull(r, col));
                QCOMPARE(q.cellText(r, col), full.cellText(r, col));
            }
            QCOMPARE(q.cellBlobSize(r, photo), full.cellBlobSize(r, photo));
            QCOMPARE(q.cellBlob(r, photo), full.cellBlob(r, photo));
        }
    }

    void queriesOfOneStatementShareTheirRows() {
        ProgramFolder dir;
        Connection c;
        openTable(c, dir.file(QStringLiteral("data.db")));
        Query ins(&c, QStringLiteral("FDQueryCreate"));
        ins.setSQL(QString::fromLatin1(kInsertSql));
        for (int i = 1; i <= 4; ++i) insert(ins, QStringLiteral("名%1").arg(i), QString::number(i));
        Query browse(&c, QStringLiteral("FDQuery"));
        browse.setSQL(QStringLiteral("select * from commerce"));
        browse.open();
        browse.setRecNo(3);
        Query work(&c, QStringLiteral("FDQueryWork"));
        // sqlText hands the statement back with CR LF endings, and it still counts as the same
        // statement, so both queries share one set of rows.
        work.setSQL(browse.sqlText());  // read back with CR LF: the same statement
        work.open();
        QVERIFY(work.sharesRowsWith(browse));
        QCOMPARE(work.recordCount(), 4);
        // Rows are shared but positions are not: work starts at 1 while browse stays at 3.
        QCOMPARE(work.recNo(), 1);  // each query keeps its own position
        QCOMPARE(browse.recNo(), 3);

        QSignalSpy workOpened(&work, &Query::opened);
        QSignalSpy workChanged(&work, &Query::dataChanged);
        auto item1 = [](const Query& q, int row) { return q.cellText(row, q.fieldIndex(QStringLiteral("item1"))); };
        // An insert, an update and a delete, each refreshed through the browse query.
        insert(ins, QStringLiteral("名5"), QStringLiteral("5"));
        browse.refresh();
        // A refresh through browse also updates work.
        QCOMPARE(work.recordCount(), 5);
        QCOMPARE(item1(work, 4), QStringLiteral("名5"));
        c.execSQL(QStringLiteral("update commerce set item1 = '改2' where random = '2'"));
        browse.refresh();
        QVERIFY(work.sharesRowsWith(browse));
        QCOMPARE(item1(work, 1), QStringLiteral("改2"));
        c.execSQL(QStringLiteral("delete from commerce where random = '1'"));
        browse.refresh();
        QCOMPARE(work.recordCount(), 4);
        QCOMPARE(item1(work, 0), QStringLiteral("改2"));
        // Three refreshes through browse each emit opened and dataChanged once on work.
        QCOMPARE(workOpened.count(), 3);
        QCOMPARE(workChanged.count(), 3);
        // And the other way round: a refresh through the work query moves the browse query's rows.
        QSignalSpy browseOpened(&browse, &Query::opened);
        insert(ins, QStringLiteral("名6"), QStringLiteral("6"));
        work.refresh();
        QCOMPARE(browse.recordCount(), 5);
        QCOMPARE(browseOpened.count(), 1);
        // A refresh that finds no change emits nothing on the other holder.
        work.refresh();  // nothing new: nobody hears of it
        QCOMPARE(browseOpened.count(), 1);

        // Another statement reads on its own; closing one holder leaves the other its rows.
        Query other(&c, QStringLiteral("FDQueryWork"));
        other.setSQL(QStringLiteral("select * from commerce where item1 = '名6'"));
        other.open();
        QVERIFY(!other.sharesRowsWith(browse));
        QCOMPARE(other.recordCount(), 1);
        // Closing browse leaves work with all five rows, including 名6.
        browse.close();
        QCOMPARE(work.recordCount(), 5);
        QCOMPARE(item1(work, 4), QStringLiteral("名6"));
        // A statement replaced without opening it is no longer shared on refresh.
        browse.setSQL(QStringLiteral("select * from commerce"));
        browse.open();
        QVERIFY(browse.sharesRowsWith(work));
        work.setSQL(QStringLiteral("select * from commerce where item1 = '改2'"));
        // work's statement was changed without opening it, so the refresh reads it alone: one row
        // for work and still five for browse.
        work.refresh();
        QVERIFY(!work.sharesRowsWith(browse));
        QCOMPARE(work.recordCount(), 1);
        QCOMPARE(browse.recordCount(), 5);
    }

    // A whole table of many rows is read on several connections at once, a
    // range of rowids each; the rows must come out exactly as SQLite's own
    // scan gives them, whatever the rowids and whatever the connection holds.
    void wholeTableReadMatchesSQLitesScan_data() {
        QTest::addColumn<QString>("shape");
        QTest::newRow("dense rowids, NULLs, CJK, photos, a blob in a text column") << "dense";
        QTest::newRow("gaps, negative and huge rowids") << "sparse";
        QTest::newRow("an index covering every column") << "covering";
        QTest::newRow("uncommitted inserts on the reading connection") << "transaction";
        QTest::newRow("another program holding a write lock") << "reserved";
    }
    void wholeTableReadMatchesSQLitesScan() {
        QFETCH(QString, shape);
        ProgramFolder dir;
        const QString path = dir.file(QStringLiteral("data.db"));
        Connection c;
        openTable(c, path);
        // 40000 rows with varied cells: item1 NULL on every 7th, a three-byte blob in item5 on
        // every 1000th, item30 '' on every 3rd else NULL, and a photo that is NULL on every 5th
        // and otherwise i % 97 zero bytes, so row 97 holds an empty but non-NULL blob.
        c.execSQL(QStringLiteral(
            "begin; with recursive n(i) as (select 1 union all select i + 1 from n where i < 40000) "
            "insert into commerce (item1, item2, item5, item30, note, random, photo) select "
            "case when i % 7 = 0 then null else '名字' || i end, 'Acme ' || (i % 13), "
            "case when i % 1000 = 0 then x'00ff41' else '高雄市 ' || i end, "
            "case when i % 3 = 0 then '' else null end, 'n', 'k' || i, "
            "case when i % 5 = 0 then null else zeroblob(i % 97) end from n; commit"));
        sqlite3* other = nullptr;
        sqlite3_open(path.toUtf8().constData(), &other);
        if (shape == QLatin1String("sparse")) {
            // Removes rowids 5000 to 25000 and every eleventh, then adds a negative rowid, 2 to
            // the 62nd and the largest 64-bit rowid.
            c.execSQL(QStringLiteral("delete from commerce where rowid between 5000 and 25000 or rowid % 11 = 0"));
            c.execSQL(QStringLiteral("insert into commerce (rowid, item1) values (-42, '負'), "
                                     "(4611686018427387904, '大'), (9223372036854775807, '最大')"));
        } else if (shape == QLatin1String("covering")) {
            QString list;
            for (int i = 1; i <= 30; ++i) list += QStringLiteral("item%1,").arg(i);
            // With an index over every column, SQLite may answer from the index; the reference
            // below is whatever order sqlite3_step gives, and q must match it.
            c.execSQL(QStringLiteral("create index every on commerce (item2, %1 note, random, photo)").arg(list));
        } else if (shape == QLatin1String("transaction")) {
            // The transaction stays open, so the reading connection sees its own uncommitted
            // insert and delete; it is rolled back at the end.
            c.execSQL(QStringLiteral("begin; insert into commerce (item1) values ('未提交'); "
                                     "delete from commerce where rowid = 2"));
        } else if (shape == QLatin1String("reserved")) {
            // The other connection takes a write lock and keeps it while q reads; it is released
            // at the end.
            sqlite3_exec(other, "begin immediate; insert into commerce (item1) values ('別的程式')", nullptr,
                         nullptr, nullptr);
        }
        Query q(&c, QStringLiteral("FDQuery"));
        q.setSQL(QStringLiteral("select * from commerce"));
        q.open();

        // SQLite's own answer, on the same connection.
        sqlite3_stmt* st = nullptr;
        // The rowid comes first, so column col of q is col + 1 of this statement.
        QCOMPARE(sqlite3_prepare_v2(c.handle(), "select rowid, * from commerce", -1, &st, nullptr), SQLITE_OK);
        const int photo = q.fieldIndex(QStringLiteral("photo"));
        int r = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            QVERIFY2(r < q.recordCount(), "fewer rows than SQLite gives");
            QCOMPARE(q.rowId(r), qint64(sqlite3_column_int64(st, 0)));
            for (int col = 0; col < q.fieldCount(); ++col) {
                const bool null = sqlite3_column_type(st, col + 1) == SQLITE_NULL;
                QCOMPARE(q.cellIsNull(r, col), null);
                // Photos are compared by size only; other cells by text with their exact byte
                // length, so a NULL must read as empty text and an embedded zero byte must
                // survive.
                if (col == photo)
                    QCOMPARE(q.cellBlobSize(r, col), qint64(sqlite3_column_bytes(st, col + 1)));
                else
                    QCOMPARE(q.cellText(r, col),
                             QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, col + 1)),
                                               sqlite3_column_bytes(st, col + 1)));
            }
            ++r;
        }
        sqlite3_finalize(st);
        QCOMPARE(q.recordCount(), r);
        // More than 1000 rows must match, so an almost empty read cannot pass.
        QVERIFY(r > 1000);
        if (shape == QLatin1String("transaction")) c.execSQL(QStringLiteral("rollback"));
        if (shape == QLatin1String("reserved")) sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    }

    void changeStampFollowsWritesFromAnyConnection() {
        ProgramFolder dir;
        Connection c;
        openTable(c, dir.file(QStringLiteral("data.db")));
        const qint64 s0 = c.changeStamp();
        // Reading the stamp twice with no writes in between gives the same value.
        QCOMPARE(c.changeStamp(), s0);
        c.execSQL(QStringLiteral("insert into commerce (item1) values ('x')"));
        const qint64 s1 = c.changeStamp();
        QVERIFY(s1 != s0);
        sqlite3* other = nullptr;
        sqlite3_open(dir.file(QStringLiteral("data.db")).toUtf8().constData(), &other);
        sqlite3_exec(other, "insert into commerce (item1) values ('y')", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        // A write made through another connection must also change the stamp.
        QVERIFY(c.changeStamp() != s1);
    }
};

// These tests need no windows, so the test main runs without a GUI.
QTEST_GUILESS_MAIN(DatabaseTest)
#include "test_database.moc"
