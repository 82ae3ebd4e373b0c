// The map search: which field names are address words, the encoding of the
// search text, and the thirty map buttons of the browse view.

#include "TestSupport.h"
#include "app/Form1.h"
#include "exchange/core/MapSearch.h"
#include "records/core/Database.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace morvane;

namespace {

const QString kBase = QStringLiteral("https://www.google.com/maps/search/?api=1&query=");

struct MapForm {
    ScriptedDialogs dlg;
    ProgramFolder dir;
    TForm1 form{dir.path()};

    // One record whose field n holds "第n欄"; field 7 is empty.
    MapForm() {
        QStringList cols, values;
        for (int n = 1; n <= 30; ++n) {
            cols << QStringLiteral("item%1").arg(n);
            values << (n == 7 ? QStringLiteral("''") : QStringLiteral("'第%1欄'").arg(n));
        }
        form.FDConnection1->execSQL(QStringLiteral("insert into commerce (%1, random) values (%2, '1')")
                                        .arg(cols.join(u','), values.join(u',')));
        form.RunQuery(QStringLiteral("select * from commerce"));
    }
    QList<int> shownButtons() const {
        QList<int> out;
        for (int n = 1; n <= 30; ++n)
            if (!form.Brow_map[size_t(n)]->isHidden()) out << n;
        return out;
    }
};

}  // namespace

class MapTest : public QObject {
    Q_OBJECT
private slots:
    void addressWords_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("address");
        for (const char* w : {"地址", "住址", "Address", "通訊", "戶籍"}) QTest::newRow(w) << QString::fromUtf8(w) << true;
        QTest::newRow("lower case") << "address" << false;
        QTest::newRow("space after") << "Address " << false;
        QTest::newRow("space before") << " 地址" << false;
        QTest::newRow("longer name") << "通訊地址" << false;
        QTest::newRow("empty") << "" << false;
    }
    void addressWords() {
        QFETCH(QString, name);
        QFETCH(bool, address);
        QCOMPARE(IsAddressLabel(name), address);
    }

    void encoding_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("CJK and space") << "台北市 信義區"
                                       << "%E5%8F%B0%E5%8C%97%E5%B8%82%20%E4%BF%A1%E7%BE%A9%E5%8D%80";
        // These would end or change the query value.
        QTest::newRow("ampersand") << "A&B" << "A%26B";
        QTest::newRow("plus equals question") << "a+b=c?d" << "a%2Bb%3Dc%3Fd";
        QTest::newRow("kept punctuation") << "1/2:3,4;5!~'()$@-_." << "1/2:3,4;5!~'()$@-_.";
        QTest::newRow("unsafe ASCII") << "*<>#\"{}|\\^[]`" << "%2A%3C%3E%23%22%7B%7D%7C%5C%5E%5B%5D%60";
        QTest::newRow("existing escape stays") << "%41%e5" << "%41%e5";
        QTest::newRow("lone percent") << "50%" << "50%25";
        QTest::newRow("percent without two hex digits") << "%4G%" << "%254G%25";
        QTest::newRow("control and non-ASCII") << "\t\u00e9" << "%09%C3%A9";
        QTest::newRow("surrogate pair") << QString::fromUtf8("\xF0\x9F\x98\x80") << "%F0%9F%98%80";
    }
    void encoding() {
        QFETCH(QString, text);
        QFETCH(QString, encoded);
        QCOMPARE(EncodeMapQuery(text), encoded);
        QCOMPARE(MapSearchUrl(text), kBase + encoded);
    }

    // The buttons follow the field names: at every name change and on
    // returning to the browse view.
    void buttonsFollowFieldNames() {
        MapForm f;
        for (int n = 1; n <= 30; ++n) f.form.Setup_Edit[size_t(n)]->setText(QStringLiteral("欄%1").arg(n));
        QVERIFY(f.shownButtons().isEmpty());
        f.form.Setup_Edit[17]->setText(QStringLiteral("Address"));
        f.form.Setup_Edit[5]->setText(QStringLiteral("address"));
        f.form.Setup_Edit[9]->setText(QStringLiteral("Address "));
        f.form.Setup_Edit[30]->setText(QStringLiteral("地址"));
        QCOMPARE(f.shownButtons(), (QList<int>{17, 30}));
        f.form.Setup_BitBtnClick();
        f.form.Setup_Edit[3]->setText(QStringLiteral("戶籍"));
        f.form.Setup_Edit[30]->setText(QStringLiteral("地址2"));
        f.form.Brow_BitBtnClick();
        QCOMPARE(f.shownButtons(), (QList<int>{3, 17}));
        QVERIFY(f.form.Brow_map[3]->isVisibleTo(f.form.Brow));
    }

    // Every button searches for its own field's text; an empty field opens nothing.
    void buttonsSearchTheirField() {
        MapForm f;
        for (int n = 1; n <= 30; ++n) f.form.Setup_Edit[size_t(n)]->setText(QStringLiteral("地址"));
        QCOMPARE(f.form.Brow_Edit[17]->text(), QStringLiteral("第17欄"));
        for (int n = 1; n <= 30; ++n) {
            f.dlg.openedUrls.clear();
            f.form.Brow_map[size_t(n)]->click();
            if (n == 7) {
                QVERIFY(f.dlg.openedUrls.isEmpty());
                continue;
            }
            QCOMPARE(f.dlg.openedUrls, QStringList{MapSearchUrl(QStringLiteral("第%1欄").arg(n))});
        }
        // A text of spaces is searched for, read from the box at the click.
        f.dlg.openedUrls.clear();
        f.form.Brow_Edit[7]->setText(QStringLiteral("  "));
        f.form.Brow_map[7]->click();
        QCOMPARE(f.dlg.openedUrls, QStringList{kBase + QStringLiteral("%20%20")});
        QVERIFY(f.dlg.messages.isEmpty());
    }

    // Without a browser to open the address the click says so, once, and
    // names the address; an empty field still does nothing.
    void noBrowser() {
        MapForm f;
        f.form.Setup_Edit[2]->setText(QStringLiteral("地址"));
        f.form.Setup_Edit[7]->setText(QStringLiteral("住址"));
        f.dlg.browserOpens = false;
        f.form.Brow_map[2]->click();
        const QString url = MapSearchUrl(QStringLiteral("第2欄"));
        QCOMPARE(f.dlg.openedUrls, QStringList{url});
        QCOMPARE(f.dlg.messages, QStringList{QStringLiteral("無法開啟網頁瀏覽器來顯示這個網址：\n") + url});
        f.form.Brow_map[7]->click();
        QCOMPARE(f.dlg.messages.size(), 1);
    }
};

QTEST_MAIN(MapTest)
#include "test_map.moc"
