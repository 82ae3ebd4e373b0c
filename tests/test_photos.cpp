// Record photos and the two small windows: loading picture files of every
// kind, storing them in their own encoding, reading them back by their first
// bytes, clearing, the double clicks, the About and picture windows.

#include "TestSupport.h"
#include "app/AboutWindows.h"
#include "app/Form1.h"
#include "app/Globals.h"
#include "app/PictureBox.h"
#include "records/core/Database.h"
#include "records/core/Photo.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

using namespace morvane;

namespace {

// Also remembers the file dialogs' titles and filters.
class RecordingDialogs : public ScriptedDialogs {
public:
    // Each call appends its title and filter in call order, whatever the scripted answer is.
    QStringList titles;
    QStringList filters;
    QString openFileName(const QString& title, const QString& dir, const QString& filter) override {
        titles << title;
        filters << filter;
        // Delegates, so the answer still comes from the base class's scripted fileNames.
        return ScriptedDialogs::openFileName(title, dir, filter);
    }
};

// A 1 x 1 GIF: the toolkit reads GIF but does not write it.
QByteArray tinyGif() {
    return QByteArray::fromHex(
        "47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b");
}

// A solid fill with one blue pixel at the top-left corner, so a lossless round trip can be checked
// by that pixel; 7 by 5 unless asked otherwise.
QImage sample(int w = 7, int h = 5) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(200, 30, 40));
    img.setPixelColor(0, 0, Qt::blue);
    return img;
}

// Writes a picture file; returns its bytes.
QByteArray writePicture(const QString& path, const QByteArray& format) {
    // GIF is written from the fixed bytes, every other format by encoding the sample; a failed
    // encoding returns an empty array, which the callers check for.
    if (format == "gif") {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(tinyGif());
    } else {
        if (!sample().save(path, format.constData())) return {};
    }
    // Reading the file back makes the returned bytes exactly what a load finds on disk, to compare
    // with the stored photo.
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

struct Form {
    RecordingDialogs dlg;
    ProgramFolder dir;
    TForm1 form{dir.path()};
    // master_mode starts checked, which clearingAsksUnlessExpert shows lets clearing go ahead
    // without a question; the destructor deletes the window held in image_form, which a double
    // click may have created, and deleting a null pointer does nothing.
    Form() { form.master_mode->setChecked(true); }
    ~Form() { delete image_form; }

    // Reads the photo column through a query of its own, apart from the browse query; row is a
    // zero-based index into its result.
    QByteArray storedPhoto(int row = 0) {
        Query q(form.FDConnection1, QStringLiteral("check"));
        q.setSQL(QStringLiteral("select photo from commerce"));
        q.open();
        return q.cellBlob(row, 0);
    }
};

// Sends a left-button double click at point (2, 2) of the widget with the matching global point;
// sendEvent delivers it before returning.
void doubleClick(QWidget* w) {
    QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

}  // namespace

class PhotosTest : public QObject {
    Q_OBJECT
private slots:
    // Each extension in lower and upper case; the GIF rows use the fixed 1 by 1 file, every other
    // row the 7 by 5 sample.
    void roundTripForEveryKind_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("size");
        QTest::newRow("png") << "p.png" << QByteArray("png") << QSize(7, 5);
        QTest::newRow("gif") << "p.gif" << QByteArray("gif") << QSize(1, 1);
        QTest::newRow("jpg") << "p.jpg" << QByteArray("jpeg") << QSize(7, 5);
        QTest::newRow("jpeg") << "p.jpeg" << QByteArray("jpeg") << QSize(7, 5);
        QTest::newRow("bmp") << "p.bmp" << QByteArray("bmp") << QSize(7, 5);
        QTest::newRow("tif") << "p.tif" << QByteArray("tiff") << QSize(7, 5);
        QTest::newRow("tiff") << "p.tiff" << QByteArray("tiff") << QSize(7, 5);
        QTest::newRow("upper-case JPG") << "P.JPG" << QByteArray("jpeg") << QSize(7, 5);
        QTest::newRow("upper-case TIFF") << "P.TIFF" << QByteArray("tiff") << QSize(7, 5);
        QTest::newRow("upper-case GIF") << "P.GIF" << QByteArray("gif") << QSize(1, 1);
    }
    void roundTripForEveryKind() {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        QFETCH(QSize, size);
        Form f;
        const QString path = f.dir.file(name);
        const QByteArray bytes = writePicture(path, format);
        QVERIFY(!bytes.isEmpty());
        f.dlg.fileNames = {path};
        // BitBtn3 loads the scripted file into Create_Image; BitBtn7 inserts the record and
        // empties Create_Image.
        f.form.BitBtn3->click();
        QVERIFY2(f.dlg.messages.isEmpty(), qPrintable(f.dlg.messages.join(QLatin1Char('\n'))));
        QCOMPARE(f.form.Create_Image->image().size(), size);
        f.form.BitBtn7->click();
        QVERIFY(!f.form.Create_Image->hasImage());
        // Stored as the file's own bytes, read back by its first bytes.
        QCOMPARE(f.storedPhoto(), bytes);
        QCOMPARE(f.form.Brow_Image->image().size(), size);
        // JPEG is lossy and the GIF is not the sample, so the blue corner is checked only for PNG,
        // BMP and TIFF.
        if (format != "jpeg" && format != "gif") QCOMPARE(f.form.Brow_Image->image().pixelColor(0, 0), QColor(Qt::blue));
    }

    void dialogTitlesAndFilter() {
        Form f;
        // No file names are scripted, so both dialogs come back empty: the create one from
        // BitBtn3, then the edit one from BitBtn5, sharing one filter and leaving no picture or
        // message.
        f.form.BitBtn3->click();  // cancelled
        f.form.BitBtn5->click();
        QCOMPARE(f.dlg.titles, (QStringList{QStringLiteral("讀取新建圖片"), QStringLiteral("讀取編輯圖片")}));
        QCOMPARE(f.dlg.filters.at(0), f.dlg.filters.at(1));
        QVERIFY(!f.form.Create_Image->hasImage());
        QVERIFY(f.dlg.messages.isEmpty());
        // Entries are separated by two semicolons; only the first, second and last are compared.
        const QStringList entries = f.dlg.filters.at(0).split(QStringLiteral(";;"));
        // Eight description and pattern pairs, "All" first.
        QCOMPARE(entries.size(), 8);
        QCOMPARE(entries.at(0), QStringLiteral("All (*.png *.gif *.jpg *.jpeg *.bmp *.tif *.tiff *.PNG *.GIF *.JPG "
                                               "*.JPEG *.BMP *.TIF *.TIFF)"));
        QCOMPARE(entries.at(1), QStringLiteral("JPEG Image File (*.jpg *.JPG)"));
        QCOMPARE(entries.at(7), QStringLiteral("TIFF Images (*.tiff *.TIFF)"));
    }

    void unreadableFilesKeepThePicture_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("named");
        // named is what the single message must mention: the file name, or only the extension when
        // that is not a picture kind.
        QTest::newRow("corrupt jpeg") << "broken.jpg" << QByteArray("\xFF\xD8\xFF garbage") << "broken.jpg";
        QTest::newRow("text named png") << "notes.png" << QByteArray("hello") << "notes.png";
        QTest::newRow("unknown extension") << "photo.txt" << QByteArray("hello") << ".txt";
        QTest::newRow("missing file") << "" << QByteArray() << "nothere.bmp";
    }
    void unreadableFilesKeepThePicture() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, named);
        Form f;
        const QString good = f.dir.file(QStringLiteral("good.png"));
        writePicture(good, "png");
        // The missing-file row uses a path that is never written.
        QString bad = f.dir.file(name.isEmpty() ? QStringLiteral("nothere.bmp") : name);
        if (!name.isEmpty()) {
            QFile file(bad);
            file.open(QIODevice::WriteOnly);
            file.write(content);
        }
        // The first BitBtn5 click loads the good PNG into Edit_Image, the second tries the bad
        // file; one message, and the good picture stays at 7 by 5.
        f.dlg.fileNames = {good, bad};
        f.form.BitBtn5->click();
        f.form.BitBtn5->click();
        QCOMPARE(f.dlg.messages.size(), 1);
        QVERIFY2(f.dlg.messages.at(0).contains(named), qPrintable(f.dlg.messages.at(0)));
        QCOMPARE(f.form.Edit_Image->image().size(), QSize(7, 5));
    }

    void clearingAsksUnlessExpert() {
        Form f;
        // Outside master mode BitBtn4 asks before clearing: the first answer, false, keeps the
        // picture, the second, true, clears it; each question is recorded as title and text joined
        // by a bar.
        f.form.master_mode->setChecked(false);
        f.form.Create_Image->setImage(sample());
        f.form.Edit_Image->setImage(sample());
        f.dlg.answers = {false, true};
        f.form.BitBtn4->click();
        QVERIFY(f.form.Create_Image->hasImage());
        f.form.BitBtn4->click();
        QVERIFY(!f.form.Create_Image->hasImage());
        QCOMPARE(f.dlg.questions, (QStringList{QStringLiteral("清除圖形|確定要清除圖形資料嗎?"),
                                               QStringLiteral("清除圖形|確定要清除圖形資料嗎?")}));
        // Back in master mode BitBtn6 clears Edit_Image without asking, so the question count
        // stays at two.
        f.form.master_mode->setChecked(true);
        f.form.BitBtn6->click();
        QVERIFY(!f.form.Edit_Image->hasImage());
        QCOMPARE(f.dlg.questions.size(), 2);
    }

    void updateWritesTheEditPicture() {
        Form f;
        const QString path = f.dir.file(QStringLiteral("p.jpg"));
        const QByteArray bytes = writePicture(path, "jpeg");
        f.dlg.fileNames = {path};
        // Loads and inserts the JPEG, so the browse view holds its record before the edit view is
        // opened on it.
        f.form.BitBtn3->click();
        f.form.BitBtn7->click();
        // The edit view takes a copy of the browse picture; left untouched it
        // is written back as the same bytes.
        f.form.Edit_BitBtn->click();
        f.form.BitBtn9->click();
        QCOMPARE(f.storedPhoto(), bytes);
        // A picture with no known bytes is written as PNG.
        f.form.Edit_Image->setImage(sample());
        f.form.BitBtn9->click();
        QVERIFY(f.storedPhoto().startsWith("\x89PNG"));
        QCOMPARE(f.form.Brow_Image->image().size(), QSize(7, 5));
        // Cleared, it writes an empty photo and the browse picture empties.
        f.form.BitBtn6->click();
        f.form.BitBtn9->click();
        QCOMPARE(f.storedPhoto(), QByteArray(""));
        QVERIFY(!f.form.Brow_Image->hasImage());
    }

    void jpegKeepsItsBytesAcrossPhotoMoves() {
        // Twenty other photos are decoded between reading a JPEG and storing
        // it, from the file and from the database.
        Form f;
        // Twenty PNG rows, widths 3 to 22 and height 4, keys 0 to 19, go in before the JPEG
        // record, so walking them decodes other pictures between the JPEG's reading and its
        // storing.
        Query ins(f.form.FDConnection1, QStringLiteral("ins"));
        ins.setSQL(QStringLiteral("insert into commerce (item1, random, photo) values ('png', :k, :p)"));
        for (int i = 0; i < 20; ++i) {
            QImage other = sample(3 + i, 4);
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            other.save(&buffer, "png");
            ins.setParamText(QStringLiteral("k"), QString::number(i));
            ins.setParamBlob(QStringLiteral("p"), png);
            ins.execSQL();
        }
        const QString path = f.dir.file(QStringLiteral("photo.jpg"));
        const QByteArray jpeg = writePicture(path, "jpeg");
        f.dlg.fileNames = {path};
        f.form.BitBtn3->click();
        // RunQuery selects every row, the twenty PNGs first; walkOthers steps through records 1 to
        // 20, each of which must show a picture.
        f.form.RunQuery(QStringLiteral("select * from commerce"));
        auto walkOthers = [&] {
            for (int row = 1; row <= 20; ++row) {
                f.form.FDQuery->setRecNo(row);
                QVERIFY(f.form.Brow_Image->hasImage());
            }
        };
        walkOthers();
        f.form.BitBtn7->click();  // insert: the loaded file
        // storedPhoto counts rows from zero, so 20 is the twenty-first row, the JPEG just
        // inserted.
        QCOMPARE(f.storedPhoto(20), jpeg);

        // Read back from the database into the edit view, then browsed away from.
        QCOMPARE(f.form.FDQuery->recNo(), 21);
        f.form.Edit_BitBtn->click();
        walkOthers();
        // Updating from the edit view after the second walk must still store the JPEG's original
        // bytes and raise no message.
        f.form.BitBtn9->click();
        QVERIFY2(f.dlg.messages.isEmpty(), qPrintable(f.dlg.messages.join(QLatin1Char('\n'))));
        QCOMPARE(f.storedPhoto(20), jpeg);
    }

    void browsePictureFollowsTheCurrentRow() {
        Form f;
        // The PNG's bytes as written on disk, stored in the first row.
        const QByteArray png = [&] {
            writePicture(f.dir.file(QStringLiteral("a.png")), "png");
            QFile file(f.dir.file(QStringLiteral("a.png")));
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        }();
        Query ins(f.form.FDConnection1, QStringLiteral("ins"));
        ins.setSQL(QStringLiteral("insert into commerce (item1, photo) values (:a, :p)"));
        ins.setParamText(QStringLiteral("a"), QStringLiteral("有"));
        ins.setParamBlob(QStringLiteral("p"), png);
        ins.execSQL();
        // x'00010203' is an SQLite blob literal: four bytes that decode as no picture; the other
        // row has a NULL photo.
        f.form.FDConnection1->execSQL(QStringLiteral(
            "insert into commerce (item1, photo) values ('空', NULL), ('壞', x'00010203')"));
        f.form.RunQuery(QStringLiteral("select * from commerce"));
        // The first row shows its picture; the NULL and undecodable rows both show none; going
        // back to the first shows it again, and closing the query empties it.
        QCOMPARE(f.form.Brow_Image->image().size(), QSize(7, 5));
        f.form.FDQuery->next();
        QVERIFY(!f.form.Brow_Image->hasImage());
        f.form.FDQuery->next();
        QVERIFY(!f.form.Brow_Image->hasImage());
        f.form.FDQuery->first();
        QVERIFY(f.form.Brow_Image->hasImage());
        f.form.FDQuery->close();
        QVERIFY(!f.form.Brow_Image->hasImage());
    }

    void doubleClicksShowThePictureWindow() {
        Form f;
        f.form.Create_Image->setImage(sample(100, 50));
        // The signal is emitted directly rather than through a mouse event; a picture opens one
        // modal image_form holding the same image.
        emit f.form.Create_Image->doubleClicked();
        QVERIFY(image_form);
        QCOMPARE(f.dlg.modalWindows, QStringList{QStringLiteral("image_form")});
        QCOMPARE(image_form->Image1->image(), f.form.Create_Image->image());
        // Only the first showing is centred on the main window.
        QCOMPARE(image_form->position, Timage_form::Position::ScreenCenter);

        // Empty pictures and the browse picture's panel say there is none.
        emit f.form.Edit_Image->doubleClicked();
        emit f.form.Brow_Image->doubleClicked();
        emit f.form.Image1->doubleClicked();
        doubleClick(f.form.Brow_Image_panel);
        // QStringList(4, text) is four copies: one no-picture message each for the empty edit
        // picture, the empty browse picture, the setup picture area and the browse panel's double
        // click, with no second window.
        QCOMPARE(f.dlg.messages, QStringList(4, QStringLiteral("沒有圖形資料")));
        QCOMPARE(f.dlg.modalWindows.size(), 1);

        // The setup view's picture area shows the browse photo.
        f.form.Brow_Image->setImage(sample(3, 9));
        emit f.form.Image1->doubleClicked();
        QCOMPARE(image_form->Image1->image().size(), QSize(3, 9));
        QCOMPARE(f.dlg.modalWindows.size(), 2);
    }

    // ---- the two windows ----------------------------------------------------------

    void aboutWindow() {
        // Title and label, then the size: 410 high including the frame and 572 wide inside it.
        Tabout a;
        QCOMPARE(a.windowTitle(), QStringLiteral("關於"));
        QCOMPARE(a.Label1->text(), QStringLiteral("Morvane"));
        a.show();
        a.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&a));
        QCOMPARE(a.frameGeometry().height(), 410);
        QCOMPARE(a.width(), 572);
        // Esc closes it whichever control has the focus.
        a.Label1->setFocus();
        QTest::keyClick(a.Label1, Qt::Key_A);
        QVERIFY(a.isVisible());
        QTest::keyClick(a.Label1, Qt::Key_Escape);
        QVERIFY(!a.isVisible());
    }

    void pictureWindowScalesToFit() {
        Timage_form w;
        // The first image is replaced, so only the red one is drawn.
        w.Image1->setImage(QImage(100, 50, QImage::Format_RGB32));
        QImage red(100, 50, QImage::Format_RGB32);
        red.fill(Qt::red);
        w.Image1->setImage(red);
        w.resize(678, 703);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.Image1->size(), QSize(678, 703));
        const QImage shot = w.grab().toImage();
        auto isRed = [&](int x, int y) { return shot.pixelColor(x, y) == QColor(Qt::red); };
        // 678 x 339, centred vertically: rows 182 .. 520.
        QVERIFY(isRed(0, 182) && isRed(677, 182) && isRed(339, 520));
        QVERIFY(!isRed(339, 180) && !isRed(339, 522));
        // Esc closes; the size stays for the next showing.
        w.resize(500, 400);
        QTest::keyClick(w.Image1, Qt::Key_Escape);
        QVERIFY(!w.isVisible());
        w.show();
        QCOMPARE(w.size(), QSize(500, 400));
    }

    void pictureWindowPosition() {
        QWidget owner;
        owner.setGeometry(40, 60, 300, 200);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        // Shown with an owner, the window centres its frame on the owner's frame; set to
        // ScreenCenter, the next showing centres on the screen's available area.
        Timage_form w(&owner);
        w.resize(200, 100);
        w.show();
        QCOMPARE(w.frameGeometry().center(), owner.frameGeometry().center());
        w.close();
        w.position = Timage_form::Position::ScreenCenter;
        w.show();
        QCOMPARE(w.frameGeometry().center(), w.screen()->availableGeometry().center());
    }
};

// QTEST_MAIN provides main(), building the application object and running each private slot as a
// case, the _data slots supplying rows.
QTEST_MAIN(PhotosTest)
#include "test_photos.moc"
