// The browse grid: cell drawing and its colours, the alignment cycle, hints,
// widths kept, auto-fitted and reset, the record counter and the rest of the
// data-change handler, the navigator, row selection and the grid's model.

#include "TestSupport.h"
#include "app/Form1.h"
#include "app/Globals.h"
#include "app/PictureBox.h"
#include "app/StyleLayer.h"
#include "records/BrowseModel.h"
#include "records/DbNavigator.h"
#include "records/GridView.h"
#include "records/core/AutoFit.h"
#include "records/core/Database.h"
#include "records/core/GridRules.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include <sqlite3.h>

#include <functional>
#include <thread>

using namespace morvane;

namespace {

// Builds an 8×6 red image and encodes it as PNG in memory; the picture check in the data-change
// test expects exactly this 8×6 size back.
QByteArray pngPhoto() {
    QImage img(8, 6, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

// Rows (item1, item2, photo?) written into the folder's data.db before the window opens.
struct Row {
    QString item1;
    QString item2;
    // When true the row gets the PNG from pngPhoto as its photo blob; when false parameter 5 is
    // left unbound, which SQLite stores as NULL.
    bool photo = false;
};

// Writes through its own SQLite connection, not the form's, so a form already open sees these rows
// only after it re-reads. The create statement's result is ignored, so rows are added to an
// existing table as well.
void writeRows(const QString& dbPath, const QList<Row>& rows) {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(dbPath.toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_exec(db, kCreateTableSql, nullptr, nullptr, nullptr);
    const QByteArray photo = pngPhoto();
    // Counts from 1, so the random column gets "1", "2", "3" … in the order the rows are listed.
    int key = 0;
    for (const Row& r : rows) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "insert into commerce (item1, item2, note, random, photo) values (?, ?, ?, ?, ?)", -1,
                           &st, nullptr);
        const QByteArray a = r.item1.toUtf8(), b = r.item2.toUtf8(), k = QByteArray::number(++key);
        sqlite3_bind_text(st, 1, a.constData(), int(a.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        // Every row gets the same two-line note with a CR LF pair; the memo test expects it back
        // with a single line feed, and auto-fit measures it as "第一行 第二行".
        sqlite3_bind_text(st, 3, "第一行\r\n第二行", -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, k.constData(), int(k.size()), SQLITE_TRANSIENT);
        if (r.photo) sqlite3_bind_blob(st, 5, photo.constData(), int(photo.size()), SQLITE_TRANSIENT);
        QCOMPARE(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
}

// The window as after the login, with the widths and alignments a fresh
// settings file gives.
void showLoggedIn(TForm1& form) {
    // Leaves the login panel behind and gives the window a fixed size, so header positions used by
    // the click tests fall inside the visible grid.
    form.column_widths = DefaultColumnWidths();
    form.column_alignments.fill(kAlignCentre);
    form.ApplyColumnWidths();
    form.password_win->hide();
    form.project_panel->show();
    form.resize(990, 857);
    form.show();
    // Waits until the window is on screen so mouse events and viewport geometry are real before a
    // test clicks.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
}

// Rows of the first columns (item1 ... item30, then the note) written into
// the folder's data.db; a null string is stored as NULL.
void writeTable(const QString& dbPath, const QList<QStringList>& rows) {
    // Column names follow each list position: index c becomes item(c+1), except kNoteColumn, which
    // becomes note. A three-element row gives "insert into commerce (item1,item2,item3,random)
    // values (?,?,?,?)"; an empty row gives "(random) values (?)".
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(dbPath.toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_exec(db, kCreateTableSql, nullptr, nullptr, nullptr);
    // One transaction around all inserts, so fixtures of thousands of rows are written in a single
    // commit.
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    int key = 0;
    for (const QStringList& r : rows) {
        QStringList names;
        QStringList marks;
        for (int c = 0; c < r.size(); ++c) {
            names << (c == kNoteColumn ? QStringLiteral("note") : QStringLiteral("item%1").arg(c + 1));
            marks << QStringLiteral("?");
        }
        const QByteArray sql = QStringLiteral("insert into commerce (%1random) values (%2?)")
                                   .arg(names.isEmpty() ? QString() : names.join(u',') + u',',
                                        marks.isEmpty() ? QString() : marks.join(u',') + u',')
                                   .toUtf8();
        sqlite3_stmt* st = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr), SQLITE_OK);
        for (int c = 0; c < r.size(); ++c) {
            // A null QString leaves its parameter unbound and the column NULL; an empty but
            // non-null string is bound and stored as ''.
            if (r[c].isNull()) continue;
            const QByteArray v = r[c].toUtf8();
            sqlite3_bind_text(st, c + 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        }
        const QByteArray k = QByteArray::number(++key);
        // The random value always takes the last parameter, one past the row's own fields.
        sqlite3_bind_text(st, int(r.size()) + 1, k.constData(), int(k.size()), SQLITE_TRANSIENT);
        QCOMPARE(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
    }
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// What auto-fit gives by measuring every cell of every visible column one
// after the other, the header included, each text on one line; hidden
// columns as -1.
std::array<int, kGridColumns> everyCellWidths(TForm1& form, int margin) {
    // Reference widths built the slow way, to compare with what the auto-fit command gives.
    const QFontMetrics fm(form.StringGrid1->font());
    auto width = [&fm](QString text) {
        // CR LF is replaced first so the pair becomes one space, not two; lone LF and CR are then
        // spaces each. "a\r\nb" measures as "a b", "\r\r\r" as three spaces.
        text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
        return fm.horizontalAdvance(text);
    };
    std::array<int, kGridColumns> out{};
    for (int c = 0; c < kGridColumns; ++c) {
        // Hidden columns report -1, the same value the auto-fit test reads back for a hidden
        // column.
        if (form.StringGrid1->isColumnHidden(c)) {
            out[size_t(c)] = -1;
            continue;
        }
        // The header text is the starting width, so a column of empty cells still gets its
        // caption's width.
        int widest = width(form.grid_model->headerData(c, Qt::Horizontal).toString());
        for (int r = 0; r < form.FDQuery->recordCount(); ++r)
            widest = std::max(widest, width(form.FDQuery->cellText(r, c)));
        // AutoFitWidth gets the column's current width, so hidden (-1) and switched-off (0)
        // columns are decided by the same rule as the real auto-fit.
        out[size_t(c)] = AutoFitWidth(form.StringGrid1->columnWidth(c), widest, margin);
    }
    return out;
}

// A text of i's and l's just past the given width in the font of fm.
QString textOfWidth(const QFontMetrics& fm, int pixels) {
    // Adds characters until the width reaches the target, so the result is at least that wide and
    // the last character crossed it. The first character is 'l' (0 % 3 is 0), then two 'i's, and
    // so on.
    QString t;
    while (fm.horizontalAdvance(t) < pixels) t += t.size() % 3 ? QLatin1Char('i') : QLatin1Char('l');
    return t;
}

// Draws one cell on an image; returns the image.
QImage drawCell(TForm1& form, int col, int row, GridCellState state, QSize size = {200, 24}) {
    QImage img(size, QImage::Format_RGB32);
    // Magenta marks pixels the cell drawing leaves untouched, so inkSpan and the colour checks see
    // only what was drawn.
    img.fill(Qt::magenta);
    QPainter p(&img);
    form.StringGrid1DrawCell(p, col, row, QRect(QPoint(0, 0), size), state);
    return img;
}

// Leftmost and rightmost columns whose pixels differ from the background.
std::pair<int, int> inkSpan(const QImage& img) {
    // The top-left pixel is taken as the cell's fill; a row with no different pixel gives left =
    // width and right = -1, which the right > left check rejects.
    const QRgb bg = img.pixel(0, 0);
    int left = img.width(), right = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != bg) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return {left, right};
}

}  // namespace

class GridTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test and returns to the plain "Windows" style, so the dark style set in the
    // colour test cannot reach the next test.
    void cleanup() { StyleLayer::setStyle(QStringLiteral("Windows"), false); }

    // The cycle is 0 → 2 → 1 → 0 (left, centred, right); 3 and 255, outside the cycle, are
    // returned unchanged.
    void alignmentCycle_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("left to centred") << 0 << 2;
        QTest::newRow("centred to right") << 2 << 1;
        QTest::newRow("right to left") << 1 << 0;
        QTest::newRow("3 stays") << 3 << 3;
        QTest::newRow("255 stays") << 255 << 255;
    }
    void alignmentCycle() {
        QFETCH(int, from);
        QFETCH(int, to);
        QCOMPARE(int(NextAlignment(quint8(from))), to);
    }

    void autoFitWidthRule_data() {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("widest");
        QTest::addColumn<int>("expected");
        QTest::newRow("hidden stays hidden") << -1 << 120 << -1;
        QTest::newRow("switched-off field stays off") << 0 << 50 << 0;
        QTest::newRow("no text: the margin") << 64 << 0 << 12;
        QTest::newRow("288 pixels") << 64 << 288 << 300;
        QTest::newRow("289 pixels kept to what a load accepts") << 64 << 289 << 300;
        QTest::newRow("300 pixels") << 64 << 300 << 300;
        QTest::newRow("301 pixels capped at 200") << 64 << 301 << 212;
        QTest::newRow("very wide") << 64 << 5000 << 212;
    }
    void autoFitWidthRule() {
        QFETCH(int, current);
        QFETCH(int, widest);
        QFETCH(int, expected);
        QCOMPARE(AutoFitWidth(current, widest, 12), expected);
    }

    // A table with no rows gives one fixed text; otherwise "資料(shown/total)" with plain digits and
    // no thousands separators.
    void counterText_data() {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty table") << 0 << 0 << "沒有資料";
        QTest::newRow("search finds 3 of 120") << 120 << 3 << "資料(3/120)";
        QTest::newRow("search finds none") << 5 << 0 << "資料(0/5)";
        QTest::newRow("no grouping") << 100000 << 100000 << "資料(100000/100000)";
    }
    void counterText() {
        QFETCH(int, total);
        QFETCH(int, shown);
        QFETCH(QString, text);
        QCOMPARE(RecordCounterText(total, shown), text);
    }

    void counterFollowsEveryChangeButCountsOnlyAfterWrites() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        // No data.db rows yet, so the counter shows the empty-table text from the first moment.
        TForm1 form(dir.path());
        QCOMPARE(form.customer_count->text(), QStringLiteral("沒有資料"));

        writeRows(dir.file(QStringLiteral("data.db")), {{"甲", "x"}, {"乙", "y"}, {"丙", "x"}, {"丁", "z"}, {"戊", "x"}});
        // writeRows used a second connection, so the rows become visible, and counted, only on
        // this refresh.
        form.FDQuery->refresh();  // written by another connection
        QCOMPARE(form.customer_count->text(), QStringLiteral("資料(5/5)"));
        form.RunQuery(QStringLiteral("select * from commerce where item2 = 'x'"));
        QCOMPARE(form.customer_count->text(), QStringLiteral("資料(3/5)"));
        form.RunQuery(QStringLiteral("select * from commerce where item2 = 'none'"));
        QCOMPARE(form.customer_count->text(), QStringLiteral("資料(0/5)"));

        form.RunQuery(QStringLiteral("select * from commerce"));
        // counts() tells how many times the rows were counted; the cursor moves and the repeated
        // query write nothing, so the number must not grow.
        const int counted = form.record_counter.counts();
        form.FDQuery->next();
        form.FDQuery->last();
        form.RunQuery(QStringLiteral("select * from commerce"));
        QCOMPARE(form.record_counter.counts(), counted);  // nothing written, nothing recounted

        // A write through the form's own connection followed by refresh counts again: 5 + 1 gives
        // 6/6.
        form.FDConnection1->execSQL(QStringLiteral("insert into commerce (item1) values ('己')"));
        form.FDQuery->refresh();
        QCOMPARE(form.customer_count->text(), QStringLiteral("資料(6/6)"));
        // 甲 and 丙 have item2 'x'; 己 was inserted with item2 NULL and stays, so 6 - 2 leaves 4 rows
        // before this delete removes one more x row, 戊, giving 3/3.
        form.FDConnection1->execSQL(QStringLiteral("delete from commerce where item2 = 'x'"));
        form.FDQuery->refresh();
        QCOMPARE(form.customer_count->text(), QStringLiteral("資料(3/3)"));
        // Clearing by dropping and re-creating the table changes no row counter.
        form.FDConnection1->execSQL(QStringLiteral("drop table commerce"));
        form.FDConnection1->execSQL(QString::fromLatin1(kCreateTableSql));
        form.RunQuery(QStringLiteral("select * from commerce"));
        QCOMPARE(form.customer_count->text(), QStringLiteral("沒有資料"));
    }

    // The whole table just read gives the count without counting again; a
    // write the rows have not seen, by this program or another, is counted.
    void counterTakesTheWholeTablesRowsWhileNothingWasWritten() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        const QString db = dir.file(QStringLiteral("data.db"));
        writeRows(db, {{"甲", "x"}, {"乙", "y"}, {"丙", "x"}});
        TForm1 form(dir.path());
        QCOMPARE(form.customer_count->text(), QStringLiteral("資料(3/3)"));
        // The whole table read at start gives the total without a separate count, so counts() is
        // still 0.
        QCOMPARE(form.record_counter.counts(), 0);

        // A statement SQLite answers leaves the held rows as they were read.
        const QString byRowid = QStringLiteral("select * from commerce where rowid > 1");
        // Deleting 乙 leaves 甲, 丙; the rowid query then returns only 丙 (rowid 3), while the total
        // of 2 needs one count because of the write.
        form.FDConnection1->execSQL(QStringLiteral("delete from commerce where item1 = '乙'"));
        form.RunQuery(byRowid);
        QCOMPARE(form.customer_count->text(), QStringLiteral("資料(1/2)"));
        QCOMPARE(form.record_counter.counts(), 1);

        // 丁 is appended with rowid 4 by another connection, so the rowid query now returns 丙 and 丁
        // out of 3 rows, with a second count.
        writeRows(db, {{"丁", "z"}});  // another connection
        form.RunQuery(byRowid);
        QCOMPARE(form.customer_count->text(), QStringLiteral("資料(2/3)"));
        QCOMPARE(form.record_counter.counts(), 2);

        // A search re-reads the held rows first, so their number is current again.
        form.RunQuery(QStringLiteral("select * from commerce where item2 = 'x'"));
        QCOMPARE(form.customer_count->text(), QStringLiteral("資料(2/3)"));
        QCOMPARE(form.record_counter.counts(), 2);
    }

    void dataChangeShowsPictureAndFieldsAndRestartsTheOpenTabsTimer() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        writeRows(dir.file(QStringLiteral("data.db")), {{"甲", "a", true}, {"乙", "b", false}, {"丙", "c", true}});
        TForm1 form(dir.path());
        // The first record, 甲, has a photo, so the picture is visible at the PNG's 8×6 size.
        QVERIFY(!form.Brow_Image->isHidden());
        QCOMPARE(form.Brow_Image->image().size(), QSize(8, 6));
        // Brow_Edit[1] shows the first field, item1, of the current record.
        QCOMPARE(form.Brow_Edit[1]->text(), QStringLiteral("甲"));
        QCOMPARE(form.Brow_Memo->toPlainText(), QStringLiteral("第一行\n第二行"));

        // Each tab page is paired with the one timer expected to run after a record move while
        // that page is open.
        struct Case {
            QWidget* page;
            QTimer* running;
        };
        for (const Case& c : {Case{form.TabSheet2, form.Timer2}, Case{form.TabSheet3, form.Timer3},
                              Case{form.TabSheet1, form.Timer1}}) {
            form.utility_page_control->setCurrentWidget(c.page);
            // All three timers are started before the move, so the check proves the move leaves
            // only the open page's timer active.
            for (QTimer* t : {form.Timer1, form.Timer2, form.Timer3}) t->start();
            form.FDQuery->next();
            for (QTimer* t : {form.Timer1, form.Timer2, form.Timer3}) QCOMPARE(t->isActive(), t == c.running);
            // Back to the first record so each case moves from the same place.
            form.FDQuery->first();
        }

        // The second record has no photo, so the picture widget hides.
        form.FDQuery->next();  // no photo: "無圖片" shows behind
        QVERIFY(form.Brow_Image->isHidden());
        QCOMPARE(form.Brow_Edit[1]->text(), QStringLiteral("乙"));
        form.FDQuery->next();
        QVERIFY(!form.Brow_Image->isHidden());
        // The grid's current row follows the query cursor: the third record is row 2.
        QCOMPARE(form.StringGrid1->currentIndex().row(), 2);
    }

    // Row 0 is the header and is drawn centred whatever alignment the column holds; alignment 3,
    // outside the cycle, draws like left.
    void cellDrawingAlignment_data() {
        QTest::addColumn<int>("alignment");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("where");
        QTest::newRow("left") << 0 << 1 << "left";
        QTest::newRow("right") << 1 << 1 << "right";
        QTest::newRow("centred") << 2 << 1 << "centre";
        QTest::newRow("3 draws left") << 3 << 1 << "left";
        QTest::newRow("header row is centred whatever the entry") << 1 << 0 << "centre";
    }
    void cellDrawingAlignment() {
        QFETCH(int, alignment);
        QFETCH(int, row);
        QFETCH(QString, where);
        ScriptedDialogs dlg;
        ProgramFolder dir;
        writeRows(dir.file(QStringLiteral("data.db")), {{"WWW", "b"}});
        TForm1 form(dir.path());
        // The caption of column 0 is set to the same "WWW", so the header row and the data row
        // draw text of equal width.
        form.Setup_Edit[1]->setText(QStringLiteral("WWW"));
        form.column_alignments[0] = quint8(alignment);
        // The first state flag is true only for row 0, marking the header cell.
        const auto [left, right] = inkSpan(drawCell(form, 0, row, {row == 0, false, false}));
        QVERIFY(right > left);
        if (where == QLatin1String("left")) {
            // In the 200-pixel cell left text starts at x 4–9, right text ends at x 191–196, and
            // centred text has its midpoint within 3 pixels of 100.
            QVERIFY2(left >= 4 && left < 10, qPrintable(QString::number(left)));
        } else if (where == QLatin1String("right")) {
            QVERIFY2(right <= 196 && right > 190, qPrintable(QString::number(right)));
        } else {
            QVERIFY(std::abs((left + right) / 2 - 100) <= 3);
        }
    }

    void cellDrawingWaitsForGridReady() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        TForm1 form(dir.path());
        QImage img(10, 10, QImage::Format_RGB32);
        QPainter p(&img);
        // While grid_ready is false the draw call returns false; once true it returns true for the
        // same cell.
        form.grid_ready = false;
        QVERIFY(!form.StringGrid1DrawCell(p, 0, 1, img.rect(), {}));
        form.grid_ready = true;
        QVERIFY(form.StringGrid1DrawCell(p, 0, 1, img.rect(), {}));
    }

    void selectedCellColoursFollowTheStyle() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        writeRows(dir.file(QStringLiteral("data.db")), {{"甲", "b"}});
        TForm1 form(dir.path());
        // The dark colours are read up front, so they can be compared against the plain palette
        // later.
        const StyleColours dark = StyleLayer::coloursOf(QStringLiteral("Windows10 Dark"));

        QVERIFY(StyleLayer::setStyle(QStringLiteral("Windows"), false));
        const QPalette plain = form.StringGrid1->palette();
        // Pixel (1,1) lies in the cell's fill, away from any text. The second and the third state
        // flag each give the highlight colour, no flag gives the base colour, and a header cell
        // the button colour.
        QCOMPARE(drawCell(form, 0, 1, {false, true, false}).pixelColor(1, 1), plain.color(QPalette::Highlight));
        QCOMPARE(drawCell(form, 0, 1, {false, false, true}).pixelColor(1, 1), plain.color(QPalette::Highlight));
        QCOMPARE(drawCell(form, 0, 1, {}).pixelColor(1, 1), plain.color(QPalette::Base));
        QCOMPARE(drawCell(form, 0, 0, {true, false, false}).pixelColor(1, 1), plain.color(QPalette::Button));

        QVERIFY(StyleLayer::setStyle(QStringLiteral("Windows10 Dark"), false));
        QCOMPARE(drawCell(form, 0, 1, {false, true, false}).pixelColor(1, 1), dark.gridSelected);
        QCOMPARE(drawCell(form, 0, 1, {}).pixelColor(1, 1), dark.gridCell);
        // These two checks make sure the dark-style results cannot match the plain ones by chance.
        QVERIFY(dark.gridSelected != plain.color(QPalette::Highlight));
        QVERIFY(dark.gridCell != plain.color(QPalette::Base));

        // Any letter case of "Windows" is the plain mode again.
        QVERIFY(StyleLayer::setStyle(QStringLiteral("WINDOWS"), false));
        QCOMPARE(drawCell(form, 0, 1, {false, true, false}).pixelColor(1, 1),
                 form.StringGrid1->palette().color(QPalette::Highlight));
    }

    void headerClicksCycleTheColumnAndSelectNothing() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        writeRows(dir.file(QStringLiteral("data.db")), {{"甲", "b"}, {"乙", "c"}});
        TForm1 form(dir.path());
        showLoggedIn(form);
        QHeaderView* header = form.StringGrid1->horizontalHeader();
        // A point 10 pixels into section 2 at half the header's height, so each click lands on
        // column 2's header.
        const QPoint onColumn2(header->sectionViewportPosition(2) + 10, header->height() / 2);
        form.column_alignments[2] = kAlignLeft;
        // Three clicks starting from left give centre, right, left, the cycle checked in
        // alignmentCycle.
        const QList<int> seen = [&] {
            QList<int> out;
            for (int i = 0; i < 3; ++i) {
                QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, onColumn2);
                out << form.column_alignments[2];
            }
            return out;
        }();
        QCOMPARE(seen, (QList<int>{kAlignCentre, kAlignRight, kAlignLeft}));
        // A header click only changes the alignment; the column must not become selected.
        QVERIFY(!form.StringGrid1->selectionModel()->isColumnSelected(2));
        // 7 lies outside the cycle, so a header click leaves it at 7.
        form.column_alignments[3] = 7;
        form.StringGrid1FixedCellClick(3, 0);
        QCOMPARE(int(form.column_alignments[3]), 7);
    }

    void hintsDependOnTheBand() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        writeRows(dir.file(QStringLiteral("data.db")), {{"甲", "b"}});
        TForm1 form(dir.path());
        showLoggedIn(form);
        QHeaderView* header = form.StringGrid1->horizontalHeader();
        QMouseEvent overHeader(QEvent::MouseMove, QPointF(20, 5), QPointF(), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(header->viewport(), &overHeader);
        QCOMPARE(form.StringGrid1->toolTip(),
                 QStringLiteral("「標題欄位」上按滑鼠左鍵可以改變欄位顯示方式\n置中、靠右、靠左。"));
        QMouseEvent overCells(QEvent::MouseMove, QPointF(20, 15), QPointF(), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(form.StringGrid1->viewport(), &overCells);
        QCOMPARE(form.StringGrid1->toolTip(), QStringLiteral("按滑鼠右鍵可以改變欄位寬度。"));
    }

    void draggedWidthSurvivesTheNextMove() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        writeRows(dir.file(QStringLiteral("data.db")), {{"甲", "b"}, {"乙", "c"}});
        TForm1 form(dir.path());
        showLoggedIn(form);
        QHeaderView* header = form.StringGrid1->horizontalHeader();
        // resizeSection alone does not store the width; only the mouse release after it copies it
        // into column_widths.
        header->resizeSection(3, 150);
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(form.column_widths[3], 150);
        // Column 31 stays at -1, so storing one dragged width leaves hidden columns hidden.
        QCOMPARE(form.column_widths[31], -1);
        // A record move reapplies the stored widths, so the released width 150 survives it.
        form.FDQuery->next();
        QCOMPARE(form.StringGrid1->columnWidth(3), 150);
        // Without the release the move puts the stored width back.
        header->resizeSection(4, 170);
        form.FDQuery->first();
        QCOMPARE(form.StringGrid1->columnWidth(4), 64);
    }

    void popupMenuAndAutoFit() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        const QString wide = QString(60, QLatin1Char('W'));
        writeRows(dir.file(QStringLiteral("data.db")), {{"ab", wide}, {"abc", ""}});
        TForm1 form(dir.path());
        showLoggedIn(form);

        QStringList texts;
        // Checks the popup menu's entries, by object name and text, in their order.
        for (QAction* a : form.PopupMenu2->actions()) texts << a->objectName() + QLatin1Char('=') + a->text();
        QCOMPARE(texts, (QStringList{"N2=自動調整欄位大小", "N3=欄位還原成預設值", "N4=放棄"}));

        // The caption "i" is narrower than "abc", so column 0's width comes from its cells, not
        // its header.
        form.Setup_Edit[1]->setText(QStringLiteral("i"));
        // Setup_Edit[4] is the caption of column 3 (field 4); writeRows leaves item4 NULL, so the
        // column fits to the bare margin, 12.
        form.Setup_Edit[4]->setText(QString());
        form.column_widths[5] = -1;  // hidden for good
        form.column_widths[6] = 0;   // a switched-off field
        form.ApplyColumnWidths();
        form.N2->trigger();

        const QFontMetrics fm(form.StringGrid1->font());
        // Column 0's widest cell is "abc", giving 12 plus its width.
        QCOMPARE(form.StringGrid1->columnWidth(0), 12 + fm.horizontalAdvance(QStringLiteral("abc")));
        // Sixty W's measure over 300 pixels, so the rule gives 200 plus the margin of 12.
        QCOMPARE(form.StringGrid1->columnWidth(1), 212);  // wider than 300 pixels
        QCOMPARE(form.StringGrid1->columnWidth(3), 12);   // no text, empty header
        QVERIFY(form.StringGrid1->isColumnHidden(5));
        // Columns 31 and 32 stay hidden through the auto-fit.
        QVERIFY(form.StringGrid1->isColumnHidden(31));
        QVERIFY(form.StringGrid1->isColumnHidden(32));
        QCOMPARE(form.column_widths[6], 0);  // stays switched off
        QCOMPARE(form.StringGrid1->columnWidth(6), 0);
        QCOMPARE(form.column_widths[0], form.StringGrid1->columnWidth(0));
        QCOMPARE(form.column_widths[5], -1);
        // The note is measured as one line.
        QCOMPARE(form.StringGrid1->columnWidth(30), 12 + fm.horizontalAdvance(QStringLiteral("第一行 第二行")));

        // Default widths: -1 stays, a switched-off field comes back at 64, the note at 128.
        form.column_widths[6] = 0;
        form.N3->trigger();
        QCOMPARE(form.column_widths[0], 64);
        QCOMPARE(form.column_widths[5], -1);
        QCOMPARE(form.column_widths[6], 64);
        QCOMPARE(form.column_widths[30], 128);
        QCOMPARE(form.StringGrid1->columnWidth(6), 64);
        QCOMPARE(form.StringGrid1->columnWidth(30), 128);
        QVERIFY(form.StringGrid1->isColumnHidden(5));
    }

    void autoFittedGridComesBackTheSame() {
        // A text just under the 300-pixel limit fits to more than a load
        // accepts; the fitted grid must still come back as it was.
        ScriptedDialogs dlg;
        ProgramFolder dir;
        QString nearLimit;
        {
            // A throwaway window, in its own scope, only to learn the grid's font; it is gone
            // before its files are removed.
            TForm1 probe(dir.path());
            const QFontMetrics fm(probe.StringGrid1->font());
            while (fm.horizontalAdvance(nearLimit) <= 290) nearLimit += QLatin1Char('i');
            QVERIFY(fm.horizontalAdvance(nearLimit) <= 300);
        }
        // Removes what the probe window left, so the next window opens with the new rows and no
        // saved settings.
        QFile::remove(dir.file(QStringLiteral("data.db")));
        QFile::remove(dir.file(QStringLiteral("setup.ini")));
        writeRows(dir.file(QStringLiteral("data.db")), {{nearLimit, QString(80, QLatin1Char('W'))}});
        std::array<int, kGridColumns> fitted{};
        {
            TForm1 form(dir.path());
            showLoggedIn(form);
            form.N2->trigger();
            // A text under 300 pixels plus the margin of 12 would pass 300, so the column ends at
            // exactly 300.
            QCOMPARE(form.StringGrid1->columnWidth(0), 300);
            for (int c = 0; c <= kNoteColumn; ++c) fitted[size_t(c)] = form.StringGrid1->columnWidth(c);
            // A border dragged past what a load takes back is saved at that limit.
            form.StringGrid1->setColumnWidth(2, 420);
            form.SaveSettings(dir.file(QStringLiteral("setup.ini")));
            fitted[2] = 300;
        }
        TForm1 again(dir.path());
        // The second window reads setup.ini; every column up to the note must open at the width
        // the first one had.
        for (int c = 0; c <= kNoteColumn; ++c) QCOMPARE(again.column_widths[size_t(c)], fitted[size_t(c)]);
    }

    void autoFitGivesTheWidthsOfMeasuringEveryCell() {
        // Each fixture opens as the user's window, runs "自動調整欄位大小" and
        // must give the widths that measuring every cell one by one gives.
        // The larger ones are measured on several threads.
        struct Fixture {
            // name labels a failure; rows may use the grid's font metrics to build texts of a
            // chosen width.
            const char* name;
            std::function<QList<QStringList>(const QFontMetrics&)> rows;
            QMap<int, QString> captions;  // field number (31 the note) -> header text
            QMap<int, int> widths;        // column -> width before the auto-fit
        };
        const QString longCjk = QStringLiteral("臺北市中正區重慶南路一段122號總統府前廣場旁的巷子裡面第三間");
        const QList<Fixture> fixtures{
            {"CJK, Latin and digits",
             [](const QFontMetrics&) {
                 QList<QStringList> rows;
                 // 2500 rows mixing CJK, full-width, Latin and digit texts of varying width.
                 for (int i = 0; i < 2500; ++i)
                     rows << QStringList{QStringLiteral("王%1明").arg(QChar(0x5c0f + i % 40)),
                                         QStringLiteral("台北市%1樓之%2").arg(i % 25 + 1).arg(i % 9),
                                         QStringLiteral("Room %1B-%2").arg(i % 30).arg(i % 7),
                                         QStringLiteral("ＡＢＣ１２３"),
                                         i % 2 ? QStringLiteral("NW1 6XE") : QStringLiteral("No.5 2F-1"),
                                         QStringLiteral("%1").arg(i * 7919)};
                 return rows;
             },
             {},
             {}},
            {"texts past the limit, last and in the middle",
             [longCjk](const QFontMetrics& fm) {
                 QList<QStringList> rows;
                 // Column 1 passes the limit only at row 1500, column 2 only at the last row.
                 // Column 3 gets texts of width 300, 299 … 295 every 500 rows; column 4 has a
                 // 287-pixel text at row 0 and NULL elsewhere.
                 for (int i = 0; i < 3000; ++i)
                     rows << QStringList{QString(i % 9 + 1, QLatin1Char('x')),
                                         i == 1500 ? textOfWidth(fm, 301) : QStringLiteral("短"),
                                         i == 2999 ? longCjk : QStringLiteral("中文"),
                                         i % 500 == 0 ? textOfWidth(fm, 300 - i / 500) : QStringLiteral("y"),
                                         i == 0 ? textOfWidth(fm, 287) : QString()};
                 return rows;
             },
             {},
             {}},
            {"empty and NULL columns, empty and wide headers",
             [](const QFontMetrics&) {
                 QList<QStringList> rows;
                 for (int i = 0; i < 1200; ++i)
                     rows << QStringList{QString(), QStringLiteral(""), QString(), QStringLiteral("a"), QString()};
                 return rows;
             },
             {{1, QString()}, {2, QString()}, {3, QStringLiteral("很長的欄位標題名稱寫在這裡")},
              {4, QStringLiteral("i")}, {5, QString(80, QLatin1Char('H'))}},
             {}},
            {"hidden and switched-off columns keep their widths",
             [](const QFontMetrics&) {
                 QList<QStringList> rows;
                 for (int i = 0; i < 40; ++i)
                     rows << QStringList{QString(60, QLatin1Char('W')), QStringLiteral("甲乙丙"), QStringLiteral("b"),
                                         QString(60, QLatin1Char('W'))};
                 return rows;
             },
             {},
             {{0, -1}, {1, 0}, {3, 0}}},
            {"line breaks read as spaces",
             [](const QFontMetrics&) {
                 QList<QStringList> rows;
                 for (int i = 0; i < 1500; ++i) {
                     // QStringList(31) holds 31 null strings, so only the four fields set below
                     // are bound, the rest stored as NULL; index kNoteColumn is the note.
                     QStringList r(31);
                     r[0] = QStringLiteral("第一行\r\n第二行");
                     r[1] = i == 700 ? QStringLiteral("a\nb\nc\nd\ne\nf") : QStringLiteral("ab");
                     r[2] = QStringLiteral("\r\r\r");
                     r[kNoteColumn] = i % 2 ? QStringLiteral("備註\n%1").arg(i) : QStringLiteral("x\ry");
                     rows << r;
                 }
                 return rows;
             },
             {},
             {}},
            {"few distinct texts, the widest once",
             [](const QFontMetrics&) {
                 QList<QStringList> rows;
                 // Thousands of repeated one-character texts with the widest text in a single row,
                 // 4321.
                 for (int i = 0; i < 5000; ++i)
                     rows << QStringList{i == 4321 ? QStringLiteral("男女男女男女") : (i % 2 ? QStringLiteral("男") : QStringLiteral("女")),
                                         QStringLiteral("%1").arg(i % 3)};
                 return rows;
             },
             {},
             {}},
        };
        for (const Fixture& f : fixtures) {
            ScriptedDialogs dlg;
            ProgramFolder dir;
            // A window used only for its grid font; its files are then removed so the fixture's
            // own data.db and a fresh setup are used.
            TForm1 probe(dir.path());
            const QList<QStringList> rows = f.rows(QFontMetrics(probe.StringGrid1->font()));
            QFile::remove(dir.file(QStringLiteral("data.db")));
            QFile::remove(dir.file(QStringLiteral("setup.ini")));
            writeTable(dir.file(QStringLiteral("data.db")), rows);
            TForm1 form(dir.path());
            showLoggedIn(form);
            QCOMPARE(form.FDQuery->recordCount(), int(rows.size()));
            // Key 31 names the note, whose caption is edited in Setup_Memo_Edit; other keys use
            // Setup_Edit at the same number.
            for (auto c = f.captions.begin(); c != f.captions.end(); ++c)
                (c.key() == 31 ? form.Setup_Memo_Edit : form.Setup_Edit[size_t(c.key())])
                    ->setText(c.value());
            for (auto w = f.widths.begin(); w != f.widths.end(); ++w) form.column_widths[size_t(w.key())] = w.value();
            form.ApplyColumnWidths();
            // The header is refreshed so everyCellWidths measures the captions the fixture set.
            form.UpdateGridHeader();
            // The expected widths are taken before the auto-fit, from the widths as set, since the
            // rule depends on the current width.
            const std::array<int, kGridColumns> expected = everyCellWidths(form, 12);

            form.N2->trigger();
            for (int c = 0; c < kGridColumns; ++c) {
                // A hidden column is read as -1 to match everyCellWidths.
                const int got = form.StringGrid1->isColumnHidden(c) ? -1 : form.StringGrid1->columnWidth(c);
                if (got != expected[size_t(c)])
                    QFAIL(qPrintable(QStringLiteral("%1: column %2 is %3 wide, measuring every cell gives %4")
                                         .arg(QLatin1String(f.name))
                                         .arg(c)
                                         .arg(got)
                                         .arg(expected[size_t(c)])));
                // The stored width must follow what the grid shows.
                QCOMPARE(form.column_widths[size_t(c)], got);
            }
        }
        // With a null grid the call returns and changes nothing.
        AutoSizeGridColumns(nullptr, 12);  // no grid: nothing
    }

    void widestTextsAlikeOnAnyNumberOfThreads() {
        // The measuring alone: one thread or many, each column's widest text
        // is the one measuring every cell finds, or past the limit when that is.
        QFont font(QStringLiteral("Segoe UI"));
        font.setPixelSize(12);
        font.setBold(true);
        const QFontMetrics fm(font);
        const int rows = 4000;
        const QStringList words{QStringLiteral("台北市"), QStringLiteral("Room"), QStringLiteral("12B-3"),
                                QStringLiteral("ＡＢＣ"),   QStringLiteral("之"),   QStringLiteral("號"),
                                QStringLiteral("\r\n"),   QStringLiteral("W"),    QString()};
        std::vector<std::vector<QByteArray>> cells(6, std::vector<QByteArray>(size_t(rows)));
        quint32 seed = 7;
        for (size_t c = 0; c < cells.size(); ++c)
            for (int r = 0; r < rows; ++r) {
                QString text;
                // Column c holds 3c + 1 words, so later columns have longer texts and more line
                // breaks.
                for (size_t n = 0; n < c * 3 + 1; ++n) {
                    // A fixed seed and linear congruential step give the same texts on every run.
                    seed = seed * 1103515245u + 12345u;
                    text += words[int((seed >> 16) % quint32(words.size()))];
                }
                cells[c][size_t(r)] = text.toUtf8();
            }
        const std::vector<FitColumn> columns{{0, QStringLiteral("姓名")}, {1, QString()}, {2, QStringLiteral("x")},
                                             {3, QString()},           {4, QString()}, {5, QString(70, QLatin1Char('M'))}};
        // The callback gives a view into the bytes held in cells, which outlive every call.
        const CellUtf8 cell = [&cells](int r, int c) { return QByteArrayView(cells[size_t(c)][size_t(r)]); };
        for (int threads : {1, 3, 8}) {
            const std::vector<int> widest = WidestColumnTexts(font, columns, rows, cell, threads);
            QCOMPARE(widest.size(), columns.size());
            for (size_t i = 0; i < columns.size(); ++i) {
                int every = OneLineWidth(fm, columns[i].header);
                for (int r = 0; r < rows; ++r)
                    every = std::max(every, OneLineWidth(fm, QString::fromUtf8(cells[i][size_t(r)])));
                // Past the limit only the fact of passing it is required, not the exact widest
                // width.
                if (every > kAutoFitLimit)
                    QVERIFY2(widest[i] > kAutoFitLimit, qPrintable(QStringLiteral("column %1").arg(i)));
                else
                    QCOMPARE(widest[i], every);
            }
        }
        // No columns give an empty result.
        QCOMPARE(WidestColumnTexts(font, {}, rows, cell), std::vector<int>{});

        // A font to measure with on another thread: equal, and measuring alike.
        const QFont own = IndependentFont(font);
        QCOMPARE(own, font);
        QCOMPARE(own.key(), font.key());
        int there = 0;
        // Measuring with the independent font on a separate std::thread must give the main
        // thread's width.
        std::thread([&] { there = QFontMetrics(own).horizontalAdvance(QStringLiteral("台北市 Room 12B-3")); }).join();
        QCOMPARE(there, fm.horizontalAdvance(QStringLiteral("台北市 Room 12B-3")));
    }

    void navigatorMovesTheBrowseQuery() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        writeRows(dir.file(QStringLiteral("data.db")), {{"甲", "a"}, {"乙", "b"}, {"丙", "c"}});
        TForm1 form(dir.path());
        // At the first record the first button is disabled, at the last the next button.
        QVERIFY(!form.DBNavigator1->firstButton()->isEnabled());
        form.DBNavigator1->nextButton()->click();
        QCOMPARE(form.FDQuery->recNo(), 2);
        form.DBNavigator1->lastButton()->click();
        QCOMPARE(form.FDQuery->recNo(), 3);
        QVERIFY(!form.DBNavigator1->nextButton()->isEnabled());
        QCOMPARE(form.Brow_Edit[1]->text(), QStringLiteral("丙"));
        form.DBNavigator1->priorButton()->click();
        QCOMPARE(form.FDQuery->recNo(), 2);
        form.DBNavigator1->firstButton()->click();
        QCOMPARE(form.FDQuery->recNo(), 1);
        // After the navigator moves to the first record the grid's current row is 0.
        QCOMPARE(form.StringGrid1->currentIndex().row(), 0);
    }

    void wholeRowSelection() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        writeRows(dir.file(QStringLiteral("data.db")), {{"甲", "a"}, {"乙", "b"}, {"丙", "c"}});
        TForm1 form(dir.path());
        showLoggedIn(form);
        // Row 1 becomes current as a single cell; the row is not selected yet.
        form.StringGrid1->setCurrentIndex(form.grid_model->index(1, 1));
        QItemSelectionModel* sel = form.StringGrid1->selectionModel();
        QVERIFY(!sel->isRowSelected(1));
        // Switching on whole-row selection selects the current row and leaves the record at 2.
        form.r_select->setChecked(true);
        QCOMPARE(form.FDQuery->recNo(), 2);  // the record stays
        QVERIFY(sel->isRowSelected(1));
        const QPoint cell(form.StringGrid1->columnViewportPosition(0) + 5, form.StringGrid1->rowViewportPosition(2) + 5);
        // A click in row 2 moves to record 3, and the row selection moves with it.
        QTest::mouseClick(form.StringGrid1->viewport(), Qt::LeftButton, {}, cell);
        QCOMPARE(form.FDQuery->recNo(), 3);
        QVERIFY(sel->isRowSelected(2));
        QVERIFY(!sel->isRowSelected(1));
        // Switching it off leaves only the current cell selected.
        form.r_select->setChecked(false);
        QVERIFY(!sel->isRowSelected(2));
        QVERIFY(sel->isSelected(form.grid_model->index(2, 0)));
    }

    void modelFollowsTheQuery() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        writeRows(dir.file(QStringLiteral("data.db")), {{"甲", "a", true}, {"乙", "b"}, {QString(), "c"}});
        TForm1 form(dir.path());
        // The tester checks the model's consistency on every change during this test and reports
        // through QtTest.
        QAbstractItemModelTester tester(form.grid_model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(form.grid_model->rowCount(), 3);
        // 33 columns: the item fields and the note, then random and photo at 31 and 32.
        QCOMPARE(form.grid_model->columnCount(), 33);
        QCOMPARE(form.grid_model->index(1, 0).data().toString(), QStringLiteral("乙"));
        // The photo blob gives no display text.
        QVERIFY(form.grid_model->index(0, 32).data().toString().isEmpty());  // the photo is no text
        // Rows with item2 'a' and 'c' remain, so 2.
        form.RunQuery(QStringLiteral("select * from commerce where item2 <> 'b'"));
        QCOMPARE(form.grid_model->rowCount(), 2);
        form.FDConnection1->execSQL(QStringLiteral("insert into commerce (item1) values ('丁')"));
        form.FDQuery->refresh();
        // Closing the query empties the model.
        form.FDQuery->close();
        QCOMPARE(form.grid_model->rowCount(), 0);
        form.RunQuery(QStringLiteral("select * from commerce"));
        QCOMPARE(form.grid_model->rowCount(), 4);
        // After every change the widths and the user's names come back.
        form.Setup_Edit[1]->setText(QStringLiteral("姓名"));
        QCOMPARE(form.grid_model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("姓名"));
        QCOMPARE(form.grid_model->headerData(31, Qt::Horizontal).toString(), QStringLiteral("random"));
        QVERIFY(form.StringGrid1->isColumnHidden(31));
        QVERIFY(form.StringGrid1->isColumnHidden(32));
    }
};

// Builds the test runner's main for GridTest.
QTEST_MAIN(GridTest)
#include "test_grid.moc"
