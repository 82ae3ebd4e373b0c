// Start-up: the creation sequence, the database it opens, the style choice
// and the failures it must survive.

#include "TestSupport.h"
#include "app/Form1.h"
#include "app/Globals.h"
#include "app/Startup.h"
#include "app/StyleLayer.h"
#include "app/core/Theme.h"
#include "printing/core/Report.h"
#include "records/core/Database.h"
#include "settings/core/IniFile.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include "records/DbNavigator.h"
#include <QTableView>
#include <QWheelEvent>
#include <QtTest>

#include <sqlite3.h>

using namespace morvane;

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void firstStartInEmptyFolder() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        TForm1 form(dir.path());
        QVERIFY(dlg.messages.isEmpty());
        QCOMPARE(form.windowTitle(), QStringLiteral("Morvane64x v1.0"));
        QVERIFY(QFile::exists(dir.file(QStringLiteral("data.db"))));
        QVERIFY(form.FDConnection1->connected());
        QCOMPARE(form.open_database, QStringLiteral("data"));
        QCOMPARE(form.FDQuery->sqlText(), QStringLiteral("select * from commerce\r\n"));
        QCOMPARE(form.StringGrid1->model()->columnCount(), 33);
        QCOMPARE(form.StringGrid1->model()->rowCount(), 0);
        // The password panel alone, and nothing is loading any more.
        QCOMPARE(form.size(), QSize(314, 181));
        QVERIFY(!form.password_win->isHidden());
        QVERIFY(form.project_panel->isHidden());
        QVERIFY(form.psssword_change->isHidden());
        QVERIFY(form.right_fastreport->isHidden());
        QVERIFY(form.grid_ready);
        QVERIFY(!is_loading);
        QVERIFY(form.Timer1->isActive());
        QVERIFY(!form.Timer2->isActive());
        QCOMPARE(form.password_edit->toolTip(), QString());
        QCOMPARE(form.database_name->toolTip(), QStringLiteral("可以變更資料庫名稱。\n變更後按【Enter】鍵，立即生效"));
        // Without templates the preview stays empty.
        QVERIFY(form.frxReport1->fileName().isEmpty());
        // The settings file is written back with the database name key absent.
        QVERIFY(QFile::exists(dir.file(QStringLiteral("setup.ini"))));
    }

    void startupPreviewComesFromAboutTemplate() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        CopyTemplates(dir.path());
        TForm1 form(dir.path());
        QVERIFY(dlg.messages.isEmpty());
        QCOMPARE(form.frxReport1->fileName(), dir.file(QStringLiteral("about.fr3")));
    }

    void databaseNameComesFromSettings() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        {
            IniFile ini(dir.file(QStringLiteral("setup.ini")));
            ini.WriteString(QStringLiteral("SETUP"), QStringLiteral("database_name_Text"), QStringLiteral("客戶"));
            ini.UpdateFile();
        }
        TForm1 form(dir.path());
        QVERIFY(QFile::exists(dir.file(QStringLiteral("客戶.db"))));
        QCOMPARE(form.open_database, QStringLiteral("客戶"));
    }

    void existingRecordsShowInTheGrid() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        {
            sqlite3* db = nullptr;
            sqlite3_open(dir.file(QStringLiteral("data.db")).toUtf8().constData(), &db);
            sqlite3_exec(db, morvane::kCreateTableSql, nullptr, nullptr, nullptr);
            sqlite3_exec(db,
                         "insert into commerce (item1, item30, note, random) values "
                         "('王小明', 'z', 'line1\nline2', '1'), ('陳大文', NULL, NULL, '2')",
                         nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        TForm1 form(dir.path());
        QCOMPARE(form.StringGrid1->model()->rowCount(), 2);
        QCOMPARE(form.StringGrid1->model()->index(1, 0).data().toString(), QStringLiteral("陳大文"));
        QCOMPARE(form.random_num->text(), QStringLiteral("1"));
        QCOMPARE(form.Brow_Edit[1]->text(), QStringLiteral("王小明"));
        QCOMPARE(form.Brow_Edit[30]->text(), QStringLiteral("z"));
        QCOMPARE(form.Brow_Memo->toPlainText(), QStringLiteral("line1\nline2"));
        emit form.DBNavigator1->lastClicked();
        QCOMPARE(form.random_num->text(), QStringLiteral("2"));
        QCOMPARE(form.Brow_Edit[1]->text(), QStringLiteral("陳大文"));
        QCOMPARE(form.Brow_Edit[30]->text(), QString());
        QCOMPARE(form.Brow_Memo->toPlainText(), QString());
        QCOMPARE(form.StringGrid1->currentIndex().row(), 1);
        form.StringGrid1->setCurrentIndex(form.StringGrid1->model()->index(0, 3));
        QCOMPARE(form.FDQuery->recNo(), 1);
    }

    void failedConnectionShowsMessageAndEndsAtPasswordPanel_data() {
        QTest::addColumn<bool>("notADatabase");
        QTest::newRow("not an SQLite file") << true;
        QTest::newRow("folder cannot hold the file") << false;
    }
    void failedConnectionShowsMessageAndEndsAtPasswordPanel() {
        QFETCH(bool, notADatabase);
        ScriptedDialogs dlg;
        ProgramFolder dir;
        QString folder = dir.path();
        const QByteArray junk = QByteArray("this is no database ").repeated(300);
        if (notADatabase) {
            QFile f(dir.file(QStringLiteral("data.db")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(junk);
        } else {
            folder = dir.file(QStringLiteral("missing/"));  // a folder that does not exist
        }
        TForm1 form(folder);
        QCOMPARE(dlg.messages.value(0), QStringLiteral("資料庫 無法連線!"));
        if (notADatabase) {
            QCOMPARE(dlg.messages.size(), 1);
        } else {  // the settings cannot be written back either, and say so
            QCOMPARE(dlg.messages.size(), 2);
            QVERIFY(dlg.messages[1].contains(QStringLiteral("setup.ini")));
        }
        QVERIFY(!form.FDConnection1->connected());
        QCOMPARE(form.size(), QSize(314, 181));
        QVERIFY(!form.password_win->isHidden());
        QVERIFY(form.project_panel->isHidden());
        QVERIFY(!is_loading);
        if (notADatabase) {
            QFile f(dir.file(QStringLiteral("data.db")));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), junk);
        }
    }

    void startupStyleIsRecorded_data() {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("gtkTheme");
        QTest::addColumn<QString>("expected");
        QTest::newRow("prefer-dark") << "'prefer-dark'" << "" << "Windows10 Dark";
        QTest::newRow("default") << "'default'" << "" << "Windows10";
        QTest::newRow("dark gtk theme") << "" << "Adwaita-dark" << "Windows10 Dark";
        QTest::newRow("light gtk theme") << "" << "Adwaita" << "Windows10";
        QTest::newRow("nothing known") << "" << "" << "Windows10";
    }
    void startupStyleIsRecorded() {
        QFETCH(QString, scheme);
        QFETCH(QString, gtkTheme);
        QFETCH(QString, expected);
        ProgramFolder dir;
        ThemeSources s;
        s.colorScheme = scheme;
        s.gtkThemeEnv = gtkTheme;
        s.gtkSettingsFile = dir.file(QStringLiteral("none.ini"));
        ApplyStartupStyle(dir.path(), IsAppsDarkTheme(s));
        QCOMPARE(StyleLayer::activeStyle(), expected);
        QFile f(dir.file(QStringLiteral("setup.ini")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("\xEF\xBB\xBF[Style]\r\nstyle_name=") + expected.toUtf8() + "\r\n\r\n");
    }

    void standardDialogsSpeakTraditionalChinese() {
        LoadTranslations(*qApp);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    }

    void styleLayerAnswers() {
        QVERIFY(StyleLayer::styleNames().contains(QStringLiteral("Windows")));
        QVERIFY(StyleLayer::styleNames().contains(QStringLiteral("Windows10 Dark")));
        QVERIFY(StyleLayer::styleNames().size() >= 6);
        QVERIFY(!StyleLayer::setStyle(QStringLiteral("No such style"), false));
        QVERIFY(StyleLayer::setStyle(QStringLiteral("Windows"), false));
        QVERIFY(!StyleLayer::stylingEnabled());
        QVERIFY(StyleLayer::setStyle(QStringLiteral("Windows10 Dark"), false));
        QVERIFY(StyleLayer::stylingEnabled());
        QVERIFY(StyleLayer::colours().gridSelected.isValid());
        QVERIFY(StyledPanelColor(nullptr).isValid());
    }

    void wheelIsDiscardedOnFocusedClosedCombo() {
        ScriptedDialogs dlg;
        ProgramFolder dir;
        TForm1 form(dir.path());
        form.show();
        form.style_name->addItems({QStringLiteral("A"), QStringLiteral("B")});
        form.style_name->setCurrentIndex(0);
        form.project_panel->show();
        form.Setup->show();
        form.style_name->setFocus();
        QApplication::setActiveWindow(&form);
        QTRY_COMPARE(QApplication::focusWidget(), form.style_name);
        QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QVERIFY(form.ApplicationEvents1Message(form.style_name, &wheel));
        QApplication::sendEvent(form.style_name, &wheel);
        QCOMPARE(form.style_name->currentIndex(), 0);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
        QVERIFY(!form.ApplicationEvents1Message(form.style_name, &key));
    }
};

QTEST_MAIN(StartupTest)
#include "test_startup.moc"
