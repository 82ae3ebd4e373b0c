// Spreadsheet import: the workbook readers' cell texts, files that cannot be
// read, and the import through the window (worker, gauge, end message,
// records stored, closing while it runs).

#include "BiffBook.h"
#include "TestSupport.h"
#include "app/Form1.h"
#include "app/PictureBox.h"
#include "exchange/SpreadsheetImport.h"
#include "exchange/core/BiffRecords.h"
#include "exchange/core/Workbook.h"
#include "exchange/core/XmlScanner.h"
#include "records/core/Database.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <xlsxwriter.h>
#include <zip.h>

#include <cstring>
#include <functional>
#include <map>

using namespace morvane;

namespace {

// Taken before any test changes the working folder: __FILE__ may be relative to it.
const QString kFixtures = QFileInfo(QStringLiteral(__FILE__)).absoluteDir().filePath(QStringLiteral("fixtures"));
QString fixture(const QString& name) { return kFixtures + QLatin1Char('/') + name; }

// A workbook written by libxlsxwriter: fill() writes the cells of the sheet it is given.
void writeXlsx(const QString& path, const std::function<void(lxw_workbook*, lxw_worksheet*)>& fill,
               bool constantMemory = false) {
    lxw_workbook_options options{};
    options.constant_memory = constantMemory;
    lxw_workbook* book = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    QVERIFY(book);
    fill(book, workbook_add_worksheet(book, nullptr));
    QCOMPARE(int(workbook_close(book)), int(LXW_NO_ERROR));
}

void writeRow(lxw_worksheet* sheet, int row, const QStringList& texts) {
    for (int c = 0; c < texts.size(); ++c)
        if (!texts[c].isEmpty()) worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(c), texts[c].toUtf8().constData(), nullptr);
}

// A package put together by hand: part name → content, deflated or stored.
void writeZip(const QString& path, const std::map<QString, QByteArray>& parts, zip_int32_t method = ZIP_CM_DEFAULT) {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    QVERIFY(z);
    for (const auto& [name, content] : parts) {
        // libzip reads the content at close, while `parts` still holds it.
        zip_source_t* src = zip_source_buffer(z, content.constData(), zip_uint64_t(content.size()), 0);
        const zip_int64_t index = zip_file_add(z, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
        QVERIFY(index >= 0);
        QCOMPARE(zip_set_file_compression(z, zip_uint64_t(index), method, 0), 0);
    }
    QCOMPARE(zip_close(z), 0);
}

// Writes `value` into a field of the entry of `part`, in its local header and
// in the central directory, as a hostile or damaged file may hold it.
enum class EntryField { Crc, Size };
void patchEntry(const QString& path, const QByteArray& part, EntryField which, quint32 value) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray zip = f.readAll();
    int patched = 0;
    for (qsizetype at = 0; (at = zip.indexOf(part, at)) >= 0; at += part.size()) {
        // Local header: name at 30, CRC at 14, size at 22. Central
        // directory: name at 46, CRC at 16, size at 24.
        qsizetype field = -1;
        if (at >= 30 && zip.mid(at - 30, 4) == "PK\x03\x04") field = at - 30 + (which == EntryField::Crc ? 14 : 22);
        else if (at >= 46 && zip.mid(at - 46, 4) == "PK\x01\x02") field = at - 46 + (which == EntryField::Crc ? 16 : 24);
        if (field < 0) continue;
        for (int i = 0; i < 4; ++i) zip[field + i] = char((value >> (8 * i)) & 0xFF);
        ++patched;
    }
    QCOMPARE(patched, 2);
    f.seek(0);
    f.write(zip);
}
void declareSize(const QString& path, const QByteArray& part, quint32 size) { patchEntry(path, part, EntryField::Size, size); }

// What the archive records of a part.
zip_stat_t entryOf(const QString& path, const char* part) {
    zip_stat_t st;
    zip_stat_init(&st);
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, nullptr);
    if (!z) return st;
    zip_stat(z, part, 0, &st);
    zip_discard(z);
    return st;
}

// The smallest package of one sheet; sheetXml is the sheet part.
std::map<QString, QByteArray> package(const QByteArray& sheetXml, const QByteArray& sharedXml = {}) {
    std::map<QString, QByteArray> parts{
        {"_rels/.rels",
         R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
        {"xl/workbook.xml",
         R"(<?xml version="1.0"?><x:workbook xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
         R"(xmlns:rel="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><x:sheets>)"
         R"(<x:sheet name="A" sheetId="1" rel:id="rIdS"/></x:sheets></x:workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/sheets/data.xml"/>)"
         R"(<Relationship Id="rIdT" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="strings.xml"/></Relationships>)"},
        {"xl/sheets/data.xml", sheetXml},
    };
    if (!sharedXml.isEmpty()) parts["xl/strings.xml"] = sharedXml;
    return parts;
}

QStringList rowOf(const SheetCells& s, int row) {
    QStringList out;
    s.rowTexts(row, out);
    return out;
}

// Two data rows under a header, then seven empty rows with borders and a
// fill, as a user formats a table to fill in later.
void borderedTable(lxw_workbook* book, lxw_worksheet* s) {
    lxw_format* boxed = workbook_add_format(book);
    format_set_border(boxed, LXW_BORDER_THIN);
    format_set_bg_color(boxed, 0xFFFFCC);
    writeRow(s, 0, {"姓名", "電話"});
    writeRow(s, 1, {"王小明", "02-1234"});
    writeRow(s, 2, {"陳大文", "03-5678"});
    for (int r = 3; r < 10; ++r) {
        worksheet_set_row(s, lxw_row_t(r), LXW_DEF_ROW_HEIGHT, boxed);
        for (int c = 0; c < 6; ++c) worksheet_write_blank(s, lxw_row_t(r), lxw_col_t(c), boxed);
    }
}

struct Form {
    ScriptedDialogs dlg;
    ProgramFolder dir;
    TForm1 form{dir.path()};

    // Imports a file and waits for the end.
    void import(const QString& path) {
        dlg.fileNames.push_back(path);
        form.imp_xlsx->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form.import_running && !form.spreadsheet_import->import_thread, 30000);
    }
    // Rows of the table as lists of item1..item30, note, random, photo length.
    QList<QStringList> table(const QString& where = QString()) {
        Query q(form.FDConnection1, QStringLiteral("check"));
        QString cols;
        for (int n = 1; n <= 30; ++n) cols += QStringLiteral("ifnull(item%1,'<null>'),").arg(n);
        q.setSQL(QStringLiteral("select %1 ifnull(note,'<null>'), random, ifnull(length(photo),'<null>') from commerce %2 order by rowid")
                     .arg(cols, where));
        q.open();
        QList<QStringList> out;
        for (int r = 0; r < q.recordCount(); ++r) {
            QStringList row;
            for (int c = 0; c < q.fieldCount(); ++c) row << q.cellText(r, c);
            out << row;
        }
        return out;
    }
    qint64 count() { return form.FDConnection1->scalarInt(QStringLiteral("select count(*) from commerce")); }
    // Exports the whole table to path, empties the table and imports the file.
    void exportAndImportBack(const QString& path) {
        form.RunQuery(QStringLiteral("select * from commerce"));
        dlg.fileNames.push_back(path);
        form.exp_xlsx->click();
        form.FDConnection1->execSQL(QStringLiteral("delete from commerce"));
        import(path);
    }
};

}  // namespace

class ImportTest : public QObject {
    Q_OBJECT
private slots:
    void generalNumbers_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 12.0 << "12";
        QTest::newRow("date serial") << 45356.0 << "45356";
        QTest::newRow("fraction") << 0.1 << "0.1";
        QTest::newRow("negative") << -2.5 << "-2.5";
        QTest::newRow("fifteen digits") << 1.0 / 3 << "0.333333333333333";
        QTest::newRow("rounded to fifteen") << 2.0 / 3 << "0.666666666666667";
        QTest::newRow("binary noise dropped") << 0.1 + 0.2 << "0.3";
        QTest::newRow("largest fixed") << 999999999999999.0 << "999999999999999";
        QTest::newRow("sixteen digits") << 1234567890123456.0 << "1.23456789012346E15";
        QTest::newRow("big") << 1.5e20 << "1.5E20";
        QTest::newRow("smallest fixed") << 0.00001 << "0.00001";
        QTest::newRow("tiny") << -0.0000015 << "-1.5E-6";
        QTest::newRow("zero") << 0.0 << "0";
    }
    void generalNumbers() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(GeneralNumberText(value), text);
    }

    // A sheet written by libxlsxwriter, in both its modes (shared strings,
    // and inline strings in constant-memory mode): every kind of cell.
    void xlsxCells_data() {
        QTest::addColumn<bool>("constantMemory");
        QTest::newRow("shared strings") << false;
        QTest::newRow("inline strings") << true;
    }
    void xlsxCells() {
        QFETCH(bool, constantMemory);
        ProgramFolder dir;
        const QString path = dir.file(QStringLiteral("cells.xlsx"));
        writeXlsx(path, [](lxw_workbook* book, lxw_worksheet* s) {
            lxw_format* date = workbook_add_format(book);
            format_set_num_format(date, "yyyy-mm-dd");
            worksheet_write_string(s, 0, 0, "姓名", nullptr);
            worksheet_write_string(s, 1, 0, "台北市 信義區", nullptr);
            worksheet_write_string(s, 1, 1, "00123", nullptr);
            worksheet_write_string(s, 1, 2, "第一行\n第二行", nullptr);
            worksheet_write_number(s, 1, 3, 12, nullptr);
            lxw_datetime when = {2024, 3, 5, 0, 0, 0};
            worksheet_write_datetime(s, 1, 4, &when, date);
            worksheet_write_boolean(s, 1, 5, 1, nullptr);
            worksheet_write_boolean(s, 1, 6, 0, nullptr);
            worksheet_write_formula_num(s, 1, 7, "=D2*2", nullptr, 24);
            worksheet_write_formula_str(s, 1, 8, "=A2", nullptr, "台北市 信義區");
            worksheet_write_string(s, 1, 9, "  ", nullptr);
            // Row 3 is left out; row 4 only has column 33.
            worksheet_write_number(s, 3, 32, 0.5, nullptr);
        }, constantMemory);
        const SheetCells s = ReadWorkbook(path);
        QCOMPARE(s.rowCount(), 4);
        QCOMPARE(s.colCount(), 33);
        const QStringList row = rowOf(s, 2);
        QCOMPARE(row.size(), 33);
        QCOMPARE(row.mid(0, 10), (QStringList{"台北市 信義區", "00123", "第一行\n第二行", "12", "45356", "TRUE", "FALSE",
                                               "24", "台北市 信義區", "  "}));
        QCOMPARE(s.cellText(1, 1), QStringLiteral("姓名"));
        QVERIFY(rowOf(s, 3).join(QString()).isEmpty());
        QCOMPARE(s.cellText(4, 33), QStringLiteral("0.5"));
        QCOMPARE(s.cellText(4, 34), QString());
    }

    // Only the active tab's sheet is read.
    void xlsxActiveSheet() {
        ProgramFolder dir;
        const QString path = dir.file(QStringLiteral("tabs.xlsx"));
        writeXlsx(path, [](lxw_workbook* book, lxw_worksheet* first) {
            worksheet_write_string(first, 0, 0, "first", nullptr);
            lxw_worksheet* second = workbook_add_worksheet(book, nullptr);
            worksheet_write_string(second, 0, 0, "second", nullptr);
            worksheet_activate(second);
        });
        QCOMPARE(ReadWorkbook(path).cellText(1, 1), QStringLiteral("second"));
    }

    // A package from another writer: prefixed names, targets from the root
    // and relative, rich and phonetic text, cells and rows without
    // references, cells out of order, errors, escapes, character references,
    // CDATA, a comment, an empty formatted row after the data (not counted).
    void xlsxOtherWriter() {
        ProgramFolder dir;
        const QString path = dir.file(QStringLiteral("other.xlsx"));
        const QByteArray shared =
            R"(<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
            R"(<si><t>plain</t></si>)"
            R"(<si><r><t>ri</t></r><r><rPr><b/></rPr><t xml:space="preserve">ch </t></r><rPh sb="0" eb="1"><t>ふり</t></rPh></si>)"
            R"(<si><t>line_x000D_
break &amp; more</t></si></sst>)";
        const QByteArray sheet =
            R"(<?xml version="1.0"?><x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData>)"
            R"(<x:row><x:c t="s"><x:v>0</x:v></x:c></x:row>)"
            R"(<x:row><x:c r="C2" t="s"><x:v>1</x:v></x:c><x:c r="A2" t="s"><x:v>2</x:v></x:c><x:c t="e"><x:v>#N/A</x:v></x:c></x:row>)"
            R"(<x:row r="3"><x:c r="B3" t="inlineStr"><x:is><x:r><x:t>in</x:t></x:r><x:r><x:t>line</x:t></x:r></x:is></x:c>)"
            R"(<x:c r="A3" s="1"/><x:c r="C3"><x:f>1/3</x:f><x:v>0.33333333333333331</x:v></x:c></x:row>)"
            R"(<!-- a comment --><x:row r="4"><x:c r="A4" t="str" foo="a>b"><x:v>&#x53F0;&#21271; &lt;b&gt;</x:v></x:c>)"
            R"(<x:c r="B4" t="inlineStr"><x:is><x:t><![CDATA[<raw & text>]]></x:t></x:is></x:c></x:row>)"
            R"(<x:row r="5" customFormat="1" s="2"/></x:sheetData><x:mergeCells count="0"/></x:worksheet>)";
        writeZip(path, package(sheet, shared));
        const SheetCells s = ReadWorkbook(path);
        QCOMPARE(s.rowCount(), 4);
        QCOMPARE(rowOf(s, 1), (QStringList{"plain", "", ""}));
        QCOMPARE(rowOf(s, 2), (QStringList{"line\r\nbreak & more", "#N/A", "rich "}));
        QCOMPARE(rowOf(s, 3), (QStringList{"", "inline", "0.333333333333333"}));
        QCOMPARE(rowOf(s, 4), (QStringList{"台北 <b>", "<raw & text>", ""}));
        QCOMPARE(rowOf(s, 5), (QStringList{"", "", ""}));
    }

    // A workbook written by another program as .xls (python3-xlwt 1.3.0:
    // header 姓名 電話 數量 日期 已付 備註; row 2 王小明, the text "00123", 12,
    // the date 2024-03-05 formatted YYYY-MM-DD, True, "第一行\n第二行";
    // row 3 陳大文, empty, 0.1, empty, False).
    void xlsCells() {
        const SheetCells s = ReadWorkbook(fixture(QStringLiteral("other_program.xls")));
        QCOMPARE(s.rowCount(), 3);
        QCOMPARE(rowOf(s, 1), (QStringList{"姓名", "電話", "數量", "日期", "已付", "備註"}));
        QCOMPARE(rowOf(s, 2), (QStringList{"王小明", "00123", "12", "45356", "TRUE", "第一行\n第二行"}));
        QCOMPARE(rowOf(s, 3), (QStringList{"陳大文", "", "0.1", "", "FALSE", ""}));
    }

    // Every kind of cell an .xls sheet stores, as texts: shared strings (one
    // going on from one-byte to two-byte characters in a CONTINUE record, one
    // whose surrogate pair is split there), numbers in their three records,
    // truth values, errors, a formula's stored result of each kind (those
    // without a text widen the sheet by nothing), blank cells and a row of
    // its own below the values, which add no row. The sheet read is the
    // active tab.
    void xlsCellKinds() {
        using namespace morvane::test;
        using namespace morvane::biff;
        auto book = [](int activeTab) {
            BiffBook b;
            b.globals = record(kWindow1, QByteArray(10, '\0') + le16(quint16(activeTab)) + le16(0) + le16(1) + le16(0x258));
            const QString pair = QString::fromUcs4(U"\U00020000");
            QByteArray sst = le32(9) + le32(3) + unicodeText("plain") + le16(7) + char(0) + "abc";
            QByteArray more = char(1) + unicodeText("台北市x").mid(3) + le16(2) + char(1) + le16(pair[0].unicode());
            b.tail = record(kSst, sst) + record(kContinue, more) + record(kContinue, char(1) + le16(pair[1].unicode()));
            b.addSheet("First") = record(kLabel, at(0, 0) + unicodeText("first sheet"));
            auto formula = [](int row, int col, const QByteArray& result) {
                return record(kFormula, at(row, col) + result + le16(0) + le32(0) + le16(0));
            };
            auto special = [](unsigned char kind, unsigned char value) { return bytes({kind, 0, value, 0, 0, 0, 0xFF, 0xFF}); };
            QByteArray& s = b.addSheet("Second");
            s += record(kRow, le16(0) + QByteArray(14, '\0'));
            s += record(kLabelSst, at(0, 0) + le32(0)) + record(kLabelSst, at(0, 1) + le32(1)) + record(kLabelSst, at(0, 2) + le32(2));
            s += record(kLabel, at(0, 3) + unicodeText("標籤"));
            s += record(kNumber, at(1, 0) + f64(1.0 / 3)) + record(kRk, at(1, 1) + le32((12 << 2) | 2));
            s += record(kRk, at(1, 2) + le32((123 << 2) | 3)) + record(kRk, at(1, 3) + le32(0x3FE00000));
            s += record(kMulRk, le16(2) + le16(0) + le16(15) + le32((1 << 2) | 2) + le16(15) + le32(quint32(-2 << 2) | 2) + le16(1));
            s += record(kBoolErr, at(3, 0) + char(1) + char(0)) + record(kBoolErr, at(3, 1) + char(0) + char(0));
            s += record(kBoolErr, at(3, 2) + char(0x07) + char(1)) + record(kBoolErr, at(3, 3) + char(0x2A) + char(1));
            s += formula(4, 0, f64(3.25)) + formula(4, 1, special(0, 0)) + record(kSharedFormula, QByteArray(10, '\0'));
            s += record(kString, unicodeText("結果")) + formula(4, 2, special(1, 1)) + formula(4, 3, special(2, 0x17));
            s += formula(4, 4, special(3, 0)) + formula(4, 5, special(0, 0));  // a text result whose STRING is missing
            s += record(kBlank, at(5, 0)) + record(kMulBlank, le16(5) + le16(1) + le16(15) + le16(15) + le16(15) + le16(3));
            s += record(kRow, le16(9) + QByteArray(14, '\0'));
            return b.file();
        };
        ProgramFolder dir;
        const QString path = dir.file(QStringLiteral("kinds.xls"));
        morvane::test::writeFile(path, book(1));
        const SheetCells s = ReadWorkbook(path);
        QCOMPARE(s.rowCount(), 5);
        QCOMPARE(s.colCount(), 4);
        QCOMPARE(rowOf(s, 1), (QStringList{"plain", "abc台北市x", QString::fromUcs4(U"\U00020000"), "標籤"}));
        QCOMPARE(rowOf(s, 2), (QStringList{"0.333333333333333", "12", "1.23", "0.5"}));
        QCOMPARE(rowOf(s, 3), (QStringList{"1", "-2", "", ""}));
        QCOMPARE(rowOf(s, 4), (QStringList{"TRUE", "FALSE", "#DIV/0!", "#N/A"}));
        QCOMPARE(rowOf(s, 5), (QStringList{"3.25", "結果", "TRUE", "#REF!"}));

        // No such tab, or the first: the first sheet.
        for (int tab : {0, 7}) {
            morvane::test::writeFile(path, book(tab));
            QCOMPARE(ReadWorkbook(path).cellText(1, 1), QStringLiteral("first sheet"));
        }
    }

    // An Excel 5.0/95 workbook ("Book" stream, texts in the code page its
    // CODEPAGE record names, Windows Latin 1 without one), in a Compound File
    // of ordinary sectors and in one's mini stream.
    void xlsBiff5CodePage_data() {
        QTest::addColumn<int>("codePage");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Big5") << 950 << QByteArray::fromHex("a578a55fa5ab") << "台北市";
        QTest::newRow("no code page") << -1 << QByteArray("caf\xe9") << "café";
    }
    void xlsBiff5CodePage() {
        using namespace morvane::test;
        using namespace morvane::biff;
        QFETCH(int, codePage);
        QFETCH(QByteArray, text);
        QFETCH(QString, expected);
        BiffBook b(false);
        if (codePage >= 0) b.globals = record(kCodePage, le16(quint16(codePage)));
        QByteArray& s = b.addSheet(text);
        s += record(kLabel, at(0, 0) + le16(quint16(text.size())) + text);
        s += record(kFormula, at(0, 1) + bytes({0, 0, 0, 0, 0, 0, 0xFF, 0xFF}) + le16(0) + le32(0) + le16(0));
        s += record(kString, le16(quint16(text.size() + 1)) + text + "!");
        s += record(kRk, at(1, 0) + le32((7 << 2) | 2));
        ProgramFolder dir;
        const QString path = dir.file(QStringLiteral("old.xls"));
        // In ordinary sectors, and in the mini stream as small files may be.
        for (const QByteArray& file : {b.file(), miniCompoundFile(b.stream(), QStringLiteral("Book"))}) {
            writeFile(path, file);
            const SheetCells sheet = ReadWorkbook(path);
            QCOMPARE(rowOf(sheet, 1), (QStringList{expected, expected + "!"}));
            QCOMPARE(rowOf(sheet, 2), (QStringList{"7", ""}));
        }
    }

    // Broken and hostile .xls files are refused with a message that names
    // the problem, never read past their end.
    void xlsRefused_data() {
        using namespace morvane::test;
        using namespace morvane::biff;
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("problem");
        BiffBook b;
        b.addSheet("S") = record(kLabel, at(0, 0) + unicodeText("x"));
        const QByteArray good = b.file();  // stream in sectors 0-7, directory in 8, the FAT in 9
        auto patched = [&](qsizetype offset, quint32 value) {
            QByteArray f = good;
            const QByteArray v = le32(value);
            f.replace(offset, 4, v);
            return f;
        };
        const qsizetype fat = 10 * 512;
        QTest::newRow("sector chain that loops") << patched(fat + 4 * 3, 1) << "迴圈";
        QTest::newRow("sector past the end") << patched(fat + 4 * 3, 100) << "檔案以外";
        QTest::newRow("directory past the end") << patched(0x30, 5000) << "檔案以外";
        QTest::newRow("more FAT sectors than the file") << patched(0x2C, 1000) << "配置表比檔案還大";
        QTest::newRow("cut short") << good.left(3000) << "檔案以外";
        QByteArray hugeMini = miniCompoundFile(b.stream(), QStringLiteral("Workbook"));
        hugeMini.replace(2 * 512 + 120, 4, le32(0xFFFFFFF0));  // the root's size: where the mini stream is
        QTest::newRow("mini stream larger than the file") << hugeMini << "比檔案還大";
        BiffBook longRecord;
        longRecord.addSheet("S") = record(kLabel, at(0, 0) + unicodeText("x")) + le16(kNumber) + le16(0xFFF0);
        QTest::newRow("record longer than the stream") << longRecord.file() << "超出資料流的結尾";
        BiffBook index;
        index.tail = record(kSst, le32(1) + le32(1) + unicodeText("only"));
        index.addSheet("S") = record(kLabelSst, at(2, 1) + le32(5));
        QTest::newRow("shared string out of range") << index.file() << "儲存格 B3 指向不存在的共用字串 5";
        BiffBook shortText;
        shortText.addSheet("S") = record(kLabel, at(0, 0) + le16(500) + char(0) + "abc");
        QTest::newRow("text longer than its record") << shortText.file() << "文字比它的記錄長";
        BiffBook locked;
        locked.globals = record(kFilePass, le16(0) + le16(0));
        QTest::newRow("encrypted") << locked.file() << "有密碼保護";
        BiffBook strange(false);
        strange.globals = record(kCodePage, le16(4242));
        strange.addSheet("S") = record(kLabel, at(0, 0) + le16(1) + "\xe9");
        QTest::newRow("unknown code page") << strange.file() << "字碼頁 4242";
        QTest::newRow("Excel 4.0") << record(kBof4, le16(0) + le16(0x10) + le16(0)) + record(kEof, {}) << "Excel 4.0（BIFF4）";
        QTest::newRow("Excel 3.0") << record(kBof3, le16(0) + le16(0x10) + le16(0)) + record(kEof, {}) << "Excel 3.0（BIFF3）";
        QTest::newRow("Excel 2.1") << record(kBof2, le16(2) + le16(0x10)) + record(kEof, {}) << "Excel 2.x（BIFF2）";
    }
    void xlsRefused() {
        QFETCH(QByteArray, content);
        QFETCH(QString, problem);
        ProgramFolder dir;
        const QString path = dir.file(QStringLiteral("hostile.xls"));
        morvane::test::writeFile(path, content);
        try {
            ReadWorkbook(path);
            QFAIL("read without an error");
        } catch (const WorkbookError& e) {
            QVERIFY2(e.message().contains(problem), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QLatin1String("hostile.xls")), qPrintable(e.message()));
        }
    }

    // Files that cannot be read raise an error that names the problem.
    void unreadable_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");  // "truncate" cuts a real workbook in half
        QTest::addColumn<QString>("problem");
        QTest::newRow("truncated xlsx") << "cut.xlsx" << QByteArray("truncate") << "不是完整的 .xlsx";
        QTest::newRow("xls that is no workbook") << "notes.xls" << QByteArray("just some text\n") << "不是 .xlsx 或 .xls";
        QTest::newRow("empty file") << "empty.xlsx" << QByteArray() << "是空的";
        QTest::newRow("compound file that is no workbook")
            << "doc.xls" << QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(600, '\0') << "無法讀取";
        QTest::newRow("zip without a workbook") << "plain.xlsx" << QByteArray("zip") << "沒有活頁簿";
        QTest::newRow("broken sheet xml") << "bad.xlsx" << QByteArray("badxml") << "有錯";
        QTest::newRow("missing file") << "nowhere.xlsx" << QByteArray("missing") << "無法開啟";
    }
    void unreadable() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, problem);
        ProgramFolder dir;
        const QString path = dir.file(name);
        if (content == "truncate") {
            writeXlsx(path, [](lxw_workbook*, lxw_worksheet* s) {
                for (int r = 0; r < 200; ++r) worksheet_write_number(s, lxw_row_t(r), 0, r, nullptr);
            });
            QFile f(path);
            QVERIFY(f.resize(f.size() / 2));
        } else if (content == "zip") {
            writeZip(path, {{"readme.txt", "hello"}});
        } else if (content == "badxml") {
            writeZip(path, package("<worksheet><sheetData><row><c><v>1</v></row></sheetData></worksheet>"));
        } else if (content != "missing") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        try {
            ReadWorkbook(path);
            QFAIL("read without an error");
        } catch (const WorkbookError& e) {
            QVERIFY2(e.message().contains(problem), qPrintable(e.message()));
            QVERIFY2(e.message().contains(name), qPrintable(e.message()));
        }
    }

    // A document read whole and read one byte at a time gives the same
    // tokens: a byte-order mark, a comment, CDATA, a '>' inside an attribute
    // value, references and a text longer than one refill all cross pieces.
    void scannerInPieces() {
        QByteArray doc = "\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- a -- > comment --><x:a x=\"1>2\" y='&amp;&#x53F0;'>t&lt;u"
                         "<![CDATA[<raw>]]>";
        doc += QByteArray(600000, 'w');
        doc += "<b q=\"\"/>\r\n</x:a>";
        auto tokens = [&doc](qint64 piece) {
            qint64 at = 0;
            XmlScanner r(
                [&](char* buffer, qint64 size) {
                    const qint64 n = std::min({size, piece, qint64(doc.size()) - at});
                    std::memcpy(buffer, doc.constData() + at, size_t(n));
                    at += n;
                    return n;
                },
                QStringLiteral("doc.xml"));
            QStringList out;
            for (auto t = r.next(); t != XmlScanner::EndDocument; t = r.next()) {
                const std::string_view text = t == XmlScanner::Characters ? r.text() : r.name();
                QString token = QString::number(int(t)) + QString::fromUtf8(text.data(), qsizetype(std::min<size_t>(text.size(), 20)));
                if (t == XmlScanner::StartElement) token += QString::fromStdString("|" + r.value("x") + "|" + r.value("y"));
                out << token;
            }
            return out;
        };
        const QStringList whole = tokens(qint64(1) << 30);
        QCOMPARE(whole, (QStringList{"0a|1>2|&台", "2t<u", "2<raw>", "2wwwwwwwwwwwwwwwwwwww", "0b||", "1b", "2\n", "1a"}));
        QCOMPARE(tokens(1), whole);
        QCOMPARE(tokens(7), whole);
    }

    // A shared-strings part of megabytes (once refused as incomplete).
    void xlsxLargeSharedStrings() {
        ProgramFolder dir;
        const QString path = dir.file(QStringLiteral("shared.xlsx"));
        constexpr int kRows = 30000;
        writeXlsx(path, [](lxw_workbook*, lxw_worksheet* s) {
            for (int r = 0; r < kRows; ++r)
                worksheet_write_string(s, lxw_row_t(r), 0, QStringLiteral("第%1列的文字，共用字串").arg(r).toUtf8().constData(), nullptr);
        });
        zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, nullptr);
        QVERIFY(z);
        zip_stat_t st;
        QCOMPARE(zip_stat(z, "xl/sharedStrings.xml", 0, &st), 0);
        zip_discard(z);
        QVERIFY2(st.size > (1u << 20), qPrintable(QString::number(st.size)));
        const SheetCells s = ReadWorkbook(path);
        QCOMPARE(s.rowCount(), kRows);
        for (int r : {1, 4000, 17777, kRows}) QCOMPARE(s.cellText(r, 1), QStringLiteral("第%1列的文字，共用字串").arg(r - 1));
    }

    // However many relationships name the shared strings, they are read once.
    void xlsxRepeatedRelationships() {
        ProgramFolder dir;
        const QString path = dir.file(QStringLiteral("repeated.xlsx"));
        QByteArray shared = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
        for (int i = 0; i < 20000; ++i) shared += "<si><t>" + QByteArray::number(i) + " 共用</t></si>";
        shared += "</sst>";
        auto parts = package(R"(<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>19999</v></c></row></sheetData></worksheet>)",
                             shared);
        QByteArray rels = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                          R"(<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/sheets/data.xml"/>)";
        for (int i = 0; i < 5000; ++i)
            rels += "<Relationship Id=\"rId" + QByteArray::number(i) +
                    "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
                    "Target=\"strings.xml\"/>";
        parts["xl/_rels/workbook.xml.rels"] = rels + "</Relationships>";
        writeZip(path, parts);
        const SheetCells s = ReadWorkbook(path);
        QCOMPARE(s.cellText(1, 1), QStringLiteral("19999 共用"));
        QVERIFY2(s.textBytes() < size_t(shared.size()), qPrintable(QString::number(s.textBytes())));
    }

    // Parts that would inflate past what a sheet can need are refused with
    // a message, before they are inflated or as soon as they inflate past
    // what the archive says of them.
    void xlsxBomb_data() {
        QTest::addColumn<quint32>("declared");
        QTest::addColumn<QString>("problem");
        QTest::newRow("declared over the cap") << quint32(0xC0000000u) << "展開後有 3.0 GB，超過 1.0 GB 的上限";
        QTest::newRow("inflates past what it declares") << quint32(100) << "展開後比檔案記載的 100 位元組多";
    }
    void xlsxBomb() {
        QFETCH(quint32, declared);
        QFETCH(QString, problem);
        ProgramFolder dir;
        const QString path = dir.file(QStringLiteral("bomb.xlsx"));
        QByteArray sheet = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>";
        sheet += QByteArray(20 << 20, ' ');
        sheet += "</t></is></c></row></sheetData></worksheet>";
        writeZip(path, package(sheet));
        QVERIFY(QFileInfo(path).size() < 100000);
        declareSize(path, "xl/sheets/data.xml", declared);
        try {
            ReadWorkbook(path);
            QFAIL("read without an error");
        } catch (const WorkbookError& e) {
            QVERIFY2(e.message().contains(problem), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("bomb.xlsx")), qPrintable(e.message()));
        }
    }

    // The sheet ends at its last row that holds a value: rows below it that
    // only carry a format (a row style, bordered blank cells, empty texts)
    // add nothing, while rows without values between rows of data count.
    // The width likewise counts only columns with values.
    void lastRowWithValue_data() {
        using namespace morvane::test;
        using namespace morvane::biff;
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");  // "" for the libxlsxwriter sheet
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("cols");
        QTest::newRow("xlsx bordered blank rows (libxlsxwriter)") << "borders.xlsx" << QByteArray() << 3 << 2;

        const QByteArray data = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>姓名</t></is></c><c r="B1" t="inlineStr"><is><t>電話</t></is></c></row>)"
                                R"(<row r="2"><c r="A2"><v>1</v></c></row><row r="4"><c r="B4" t="s"><v>0</v></c></row>)";
        auto sheet = [&](const QByteArray& below) {
            QByteArray zip;
            ProgramFolder dir;
            const QString path = dir.file(QStringLiteral("p.xlsx"));
            writeZip(path, package("<worksheet><sheetData>" + data + below + "</sheetData></worksheet>",
                                   R"(<sst><si><t>共用</t></si><si><t></t></si><si><r><t></t></r></si></sst>)"));
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        };
        QTest::newRow("xlsx styled blank cells") << "styled.xlsx"
            << sheet(R"(<row r="5" s="3" customFormat="1"><c r="A5" s="3"/><c r="F5" s="3"/></row><row r="9"><c r="F9" s="3"/></row>)") << 4 << 2;
        QTest::newRow("xlsx rows with only styles") << "rows.xlsx"
            << sheet(R"(<row r="5" s="2" customFormat="1"/><row r="6" ht="30" customHeight="1"/><row r="1048576" s="1"/>)") << 4 << 2;
        QTest::newRow("xlsx empty texts") << "empty.xlsx"
            << sheet(R"(<row r="6"><c r="A6" t="inlineStr"><is><t></t></is></c><c r="H6" t="s"><v>1</v></c></row>)"
                     R"(<row r="7"><c r="C7" t="s"><v>2</v></c><c r="D7" t="str"><f>""</f><v></v></c><c r="E7" t="s"/></row>)") << 4 << 2;
        QTest::newRow("xlsx a space is a value") << "space.xlsx"
            << sheet(R"(<row r="7"><c r="C7" t="inlineStr"><is><t xml:space="preserve"> </t></is></c></row>)") << 7 << 3;

        auto book = [](const QByteArray& below) {
            BiffBook b;
            QByteArray& s = b.addSheet("S");
            s += record(kRow, le16(0) + QByteArray(14, '\0'));
            s += record(kLabel, at(0, 0) + unicodeText("姓名")) + record(kLabel, at(0, 1) + unicodeText("電話"));
            s += record(kRk, at(1, 0) + le32((1 << 2) | 2)) + record(kLabel, at(3, 1) + unicodeText("x"));
            s += below;
            return b.file();
        };
        QTest::newRow("xls formatted blank at F65536 (LibreOffice)") << "lo.xls" << book(record(kBlank, at(65535, 5))) << 4 << 2;
        QTest::newRow("xls ROW, BLANK and MULBLANK below") << "rows.xls"
            << book(record(kRow, le16(6) + QByteArray(14, '\0')) + record(kBlank, at(6, 0)) +
                    record(kMulBlank, le16(8) + le16(0) + le16(15) + le16(15) + le16(15) + le16(2)) +
                    record(kLabel, at(9, 7) + unicodeText(""))) << 4 << 2;
    }
    void lastRowWithValue() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(int, rows);
        QFETCH(int, cols);
        ProgramFolder dir;
        const QString path = dir.file(name);
        if (content.isEmpty()) {
            writeXlsx(path, borderedTable);
        } else {
            morvane::test::writeFile(path, content);
        }
        const SheetCells s = ReadWorkbook(path);
        QCOMPARE(s.rowCount(), rows);
        QCOMPARE(s.colCount(), cols);
        QCOMPARE(rowOf(s, rows).join(QString()).isEmpty(), false);
    }

    // A part whose content does not match what the archive records of it (a
    // changed byte, whatever its place in the part, in a deflated or a
    // stored entry; inflating to less than recorded; deflate data that
    // cannot be inflated) is refused with one message naming it.
    void xlsxDamaged_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("problem");
        const QString crc = QStringLiteral("活頁簿的 xl/sheets/data.xml 已損壞：內容的檢查碼與檔案記載的不符");
        QTest::newRow("digit changed, deflated") << "digit" << int(ZIP_CM_DEFLATE) << crc;
        QTest::newRow("digit changed, stored") << "digit" << int(ZIP_CM_STORE) << crc;
        QTest::newRow("after the cells, deflated") << "tail" << int(ZIP_CM_DEFLATE) << crc;
        QTest::newRow("after the cells, stored") << "tail" << int(ZIP_CM_STORE) << crc;
        QTest::newRow("shared string changed") << "shared" << int(ZIP_CM_DEFLATE)
                                               << "活頁簿的 xl/strings.xml 已損壞：內容的檢查碼與檔案記載的不符";
        QTest::newRow("shorter than recorded") << "short" << int(ZIP_CM_DEFLATE) << "活頁簿的 xl/sheets/data.xml 已損壞：展開後比檔案記載的 %1 位元組少";
        QTest::newRow("deflate data broken") << "broken" << int(ZIP_CM_DEFLATE) << "活頁簿的 xl/sheets/data.xml 已損壞：壓縮的資料無法展開";
    }
    void xlsxDamaged() {
        QFETCH(QString, damage);
        QFETCH(int, method);
        QFETCH(QString, problem);
        ProgramFolder dir;
        const QString path = dir.file(QStringLiteral("damaged.xlsx"));
        QByteArray sheet = "<worksheet><sheetData>";
        for (int r = 1; r <= 300; ++r)
            sheet += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) + "\"><v>" +
                     QByteArray::number(1000 + r) + "</v></c><c t=\"s\"><v>0</v></c></row>";
        sheet += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\"/></worksheet>";
        const QByteArray shared = "<sst><si><t>共用 4711</t></si></sst>";
        const char* part = damage == QLatin1String("shared") ? "xl/strings.xml" : "xl/sheets/data.xml";
        // The file as written, then with one digit changed under the
        // checksum recorded for the original: the deflate data stays valid.
        writeZip(path, package(sheet, shared), method);
        const zip_stat_t original = entryOf(path, part);
        QVERIFY(ReadWorkbook(path).rowCount() == 300);
        if (damage == QLatin1String("digit") || damage == QLatin1String("tail") || damage == QLatin1String("shared")) {
            QByteArray changedSheet = sheet, changedShared = shared;
            if (damage == QLatin1String("digit")) changedSheet.replace("<v>1150</v>", "<v>1151</v>");
            if (damage == QLatin1String("tail")) changedSheet.replace("0.7\"/>", "0.8\"/>");
            if (damage == QLatin1String("shared")) changedShared.replace("4711", "4712");
            writeZip(path, package(changedSheet, changedShared), method);
            patchEntry(path, part, EntryField::Crc, original.crc);
        } else if (damage == QLatin1String("short")) {
            declareSize(path, part, quint32(original.size + 100));
            problem = problem.arg(original.size + 100);
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QByteArray zip = f.readAll();
            // The part's compressed data: after its local header's name and extra field.
            const qsizetype name = zip.indexOf(part);
            const qsizetype data = name + qsizetype(std::strlen(part)) + quint8(zip[name - 2]) + quint8(zip[name - 1]) * 256;
            zip[data] = char(0xFF);  // a block of the reserved type
            f.seek(0);
            f.write(zip);
        }
        try {
            ReadWorkbook(path);
            QFAIL("read without an error");
        } catch (const WorkbookError& e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("檔案 damaged.xlsx 無法讀取：") + problem), qPrintable(e.message()));
        }
    }

    // Elements nested deeper than any workbook part needs are refused as
    // soon as they are, with a message; as deep as the limit is still read.
    void xlsxNesting_data() {
        QTest::addColumn<int>("depth");  // levels of the sheet part, the root included
        QTest::addColumn<bool>("selfClosing");
        QTest::addColumn<bool>("refused");
        QTest::newRow("256 levels") << 256 << false << false;
        QTest::newRow("256 levels, the last closes itself") << 256 << true << false;
        QTest::newRow("257 levels") << 257 << false << true;
        QTest::newRow("257 levels, the last closes itself") << 257 << true << true;
        QTest::newRow("a million levels") << 1000000 << false << true;
    }
    void xlsxNesting() {
        QFETCH(int, depth);
        QFETCH(bool, selfClosing);
        QFETCH(bool, refused);
        ProgramFolder dir;
        const QString path = dir.file(QStringLiteral("nested.xlsx"));
        // worksheet > sheetData > row > c > v, then <a> down to the depth.
        const int inner = depth - 5;
        QByteArray doc = R"(<worksheet><sheetData><row r="1"><c r="A1"><v>7)";
        doc += QByteArray("<a>").repeated(selfClosing ? inner - 1 : inner);
        if (selfClosing) doc += "<a/>";
        doc += QByteArray("</a>").repeated(selfClosing ? inner - 1 : inner);
        doc += "</v></c></row></sheetData></worksheet>";
        writeZip(path, package(doc));
        try {
            const SheetCells s = ReadWorkbook(path);
            QVERIFY2(!refused, "read without an error");
            QCOMPARE(s.cellText(1, 1), QStringLiteral("7"));
        } catch (const WorkbookError& e) {
            QVERIFY2(refused, qPrintable(e.message()));
            QCOMPARE(e.message(), QStringLiteral("檔案 nested.xlsx 無法讀取：活頁簿的 xl/sheets/data.xml 有錯：元素的巢狀超過 256 層"));
        }
    }

    // Row numbers and cell references are read as written or the file is
    // refused: a number beyond the sheet (however many digits), a column past
    // XFD, a reference whose row is not the row it stands in (a row without
    // a number follows the one before), a reference without its row, and a
    // document type declaration in any part.
    void xlsxRefused_data() {
        QTest::addColumn<QByteArray>("rows");  // the sheet's rows; a whole part when it starts with "<?"
        QTest::addColumn<QString>("problem");
        const QString range = QStringLiteral("列號 %1 超出範圍");
        const QByteArray header = R"(<row r="1"><c r="A1"><v>1</v></c></row>)";
        QTest::newRow("row of eleven digits") << header + R"(<row r="99999999999"><c r="A99999999999"><v>2</v></c></row>)"
                                              << range.arg("99999999999");
        QTest::newRow("row of forty digits") << header + "<row r=\"" + QByteArray(40, '9') + "1\"/>"
                                             << range.arg(QString(40, u'9') + QStringLiteral("…"));
        QTest::newRow("row number with a letter") << header + R"(<row r="2x"><c><v>2</v></c></row>)" << range.arg("2x");
        QTest::newRow("reference past the last row") << QByteArray(R"(<row r="1"><c r="A1048577"><v>1</v></c></row>)")
                                                     << range.arg("1048577");
        QTest::newRow("reference of eleven digits") << QByteArray(R"(<row r="1"><c r="B99999999999"><v>1</v></c></row>)")
                                                    << range.arg("99999999999");
        QTest::newRow("column past XFD") << QByteArray(R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)") << "欄號 XFE 超出範圍";
        QTest::newRow("column of many letters") << QByteArray(R"(<row r="1"><c r="AAAAAAAAAAAAAAAAAAAAAAAAA1"><v>1</v></c></row>)")
                                                << "欄號 AAAAAAAAAAAAAAAAAAAAAAAAA 超出範圍";
        QTest::newRow("reference in another row") << header + R"(<row r="2"><c r="A2"><v>2</v></c><c r="B5"><v>3</v></c></row>)"
                                                  << "活頁簿的 xl/sheets/data.xml 的儲存格 B5 不在它所在的第 2 列";
        QTest::newRow("reference in another row, rows unnumbered")
            << QByteArray(R"(<row><c r="A1"><v>1</v></c></row><row><c r="A3"><v>2</v></c></row>)")
            << "活頁簿的 xl/sheets/data.xml 的儲存格 A3 不在它所在的第 2 列";
        QTest::newRow("reference without its row") << header + R"(<row r="2"><c r="C"><v>2</v></c></row>)"
                                                   << "活頁簿的 xl/sheets/data.xml 有無效的儲存格參照 C";
        const QString dtd = QStringLiteral("活頁簿的 %1 有錯：不支援文件類型宣告（<!DOCTYPE>）");
        QTest::newRow("DTD with an internal subset")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY e \"text\"><!ATTLIST c t CDATA \"s\">]>"
                          "<worksheet><sheetData>" + header + "</sheetData></worksheet>")
            << dtd.arg("xl/sheets/data.xml");
        QTest::newRow("DTD naming an outside file")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE worksheet SYSTEM \"sheet.dtd\"><worksheet><sheetData>" + header +
                          "</sheetData></worksheet>")
            << dtd.arg("xl/sheets/data.xml");
        QTest::newRow("DTD in the shared strings") << QByteArray("shared") << dtd.arg("xl/strings.xml");
    }
    void xlsxRefused() {
        QFETCH(QByteArray, rows);
        QFETCH(QString, problem);
        ProgramFolder dir;
        const QString path = dir.file(QStringLiteral("beyond.xlsx"));
        const bool shared = rows == "shared";
        const QByteArray sheet = rows.startsWith("<?") ? rows
                                 : shared ? QByteArray(R"(<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c></row></sheetData></worksheet>)")
                                          : "<worksheet><sheetData>" + rows + "</sheetData></worksheet>";
        writeZip(path, package(sheet, shared ? QByteArray("<!DOCTYPE sst><sst><si><t>共用</t></si></sst>") : QByteArray()));
        try {
            ReadWorkbook(path);
            QFAIL("read without an error");
        } catch (const WorkbookError& e) {
            QCOMPARE(e.message(), QStringLiteral("檔案 beyond.xlsx 無法讀取：") + problem);
        }
    }

    // The far corner of the sheet is read where it is, in either case of
    // letters; a row as the import takes it has its 31 columns however wide
    // the sheet is.
    void xlsxFarCorner() {
        ProgramFolder dir;
        const QString path = dir.file(QStringLiteral("corner.xlsx"));
        writeZip(path, package(R"(<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>姓名</t></is></c>)"
                               R"(<c r="b1"><v>2</v></c></row><row r="0001048576"><c r="XFD1048576"><v>7</v></c></row>)"
                               "</sheetData></worksheet>"));
        const SheetCells s = ReadWorkbook(path);
        QCOMPARE(s.rowCount(), SheetCells::kMaxRows);
        QCOMPARE(s.colCount(), SheetCells::kMaxCols);
        QCOMPARE(s.cellText(1, 2), QStringLiteral("2"));
        QCOMPARE(s.cellText(SheetCells::kMaxRows, SheetCells::kMaxCols), QStringLiteral("7"));
        QStringList row;
        s.rowTexts(1, row, kImportedColumns);
        QCOMPARE(row, QStringList({"姓名", "2"}) + QStringList(29, QString()));
        s.rowTexts(SheetCells::kMaxRows, row, kImportedColumns);
        QCOMPARE(row, QStringList(31, QString()));
        QCOMPARE(rowOf(s, SheetCells::kMaxRows).size(), SheetCells::kMaxCols);
        QCOMPARE(rowOf(s, SheetCells::kMaxRows).last(), QStringLiteral("7"));
    }

    // The window imports a sheet laid out as the export writes it, and more:
    // row 1 skipped, columns past the note ignored, a short row stores empty
    // texts and no photo even after a record with a photo was created.
    void importThroughWindow() {
        Form f;
        f.form.master_mode->setChecked(true);
        f.form.Create_Edit[5]->setText(QStringLiteral("left over"));
        f.form.Create_Memo->setPlainText(QStringLiteral("left over note"));
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        f.form.Create_Image->setImage(picture);
        f.form.BitBtn7->click();
        QCOMPARE(f.count(), 1);

        const QString path = f.dir.file(QStringLiteral("in.xlsx"));
        QStringList header, full, shortRow{"only", "two"};
        for (int c = 1; c <= 33; ++c) {
            header << QStringLiteral("欄%1").arg(c);
            full << QStringLiteral("值%1").arg(c);
        }
        full[0] = QStringLiteral("00123");
        full[30] = QStringLiteral("備註\n第二行");
        writeXlsx(path, [&](lxw_workbook*, lxw_worksheet* s) {
            writeRow(s, 0, header);
            writeRow(s, 1, full);
            writeRow(s, 2, shortRow);
            worksheet_write_string(s, 4, 0, "after a gap", nullptr);
        });
        f.import(path);

        QCOMPARE(f.dlg.messages.last(), QStringLiteral("「匯入完成!」\n\n匯入 4 筆資料。"));
        QVERIFY(f.form.imp_xlsx->isEnabled());
        QVERIFY(f.form.exp_xlsx->isEnabled());
        QVERIFY(f.form.Gauge1->isHidden());
        QCOMPARE(f.form.Gauge1->maximum(), 5);
        QCOMPARE(f.form.FDQuery->recordCount(), 5);
        QCOMPARE(f.form.FDQuery->recNo(), 1);

        const auto rows = f.table();
        QCOMPARE(rows.size(), 5);
        const QStringList first = rows[1];
        QCOMPARE(first.mid(0, 31), full.mid(0, 31));
        QCOMPARE(first[32], QStringLiteral("0"));  // empty photo
        QStringList expectShort = shortRow;
        while (expectShort.size() < 31) expectShort << QString();
        QCOMPARE(rows[2].mid(0, 31), expectShort);
        QCOMPARE(rows[2][32], QStringLiteral("0"));
        QCOMPARE(rows[3].mid(0, 31), QStringList(31, QString()));  // the empty row between
        QCOMPARE(rows[4][0], QStringLiteral("after a gap"));
        QSet<QString> keys;
        for (const auto& r : rows) keys.insert(r[31]);
        QCOMPARE(keys.size(), 5);

        // A second import in the same run behaves like the first.
        f.import(fixture(QStringLiteral("other_program.xls")));
        QCOMPARE(f.dlg.messages.last(), QStringLiteral("「匯入完成!」\n\n匯入 2 筆資料。"));
        QCOMPARE(f.table(QStringLiteral("where item1 = '王小明'")).value(0).mid(0, 6),
                 (QStringList{"王小明", "00123", "12", "45356", "TRUE", "第一行\n第二行"}));
        QCOMPARE(f.count(), 7);
    }

    // Nothing to insert: an empty sheet, a header-only sheet; an unreadable
    // file shows its problem alone and inserts nothing; cancel does nothing.
    void importNothing_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty sheet") << "empty" << "「匯入完成!」\n\n匯入 0 筆資料。";
        QTest::newRow("header only") << "header" << "「匯入完成!」\n\n匯入 0 筆資料。";
        QTest::newRow("truncated") << "truncated" << "不是完整的 .xlsx 活頁簿";
        QTest::newRow("damaged sheet") << "damaged" << "活頁簿的 xl/worksheets/sheet1.xml 已損壞";
        QTest::newRow("cancelled") << "cancel" << "";
    }
    void importNothing() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        Form f;
        const QString path = f.dir.file(QStringLiteral("in.xlsx"));
        writeXlsx(path, [&](lxw_workbook*, lxw_worksheet* s) {
            if (kind == QLatin1String("empty")) return;
            writeRow(s, 0, {"姓名", "電話"});
            if (kind == QLatin1String("truncated") || kind == QLatin1String("damaged"))
                for (int r = 1; r < 300; ++r) writeRow(s, r, {QStringLiteral("名%1").arg(r), "1"});
        });
        if (kind == QLatin1String("truncated")) {
            QFile file(path);
            QVERIFY(file.resize(file.size() - 40));
        }
        if (kind == QLatin1String("damaged"))
            patchEntry(path, "xl/worksheets/sheet1.xml", EntryField::Crc, entryOf(path, "xl/worksheets/sheet1.xml").crc ^ 1);
        if (kind == QLatin1String("cancel")) {
            f.form.imp_xlsx->click();
            QVERIFY(!f.form.import_running);
            QVERIFY(f.dlg.messages.isEmpty());
        } else {
            f.import(path);
            QCOMPARE(f.dlg.messages.size(), 1);
            QVERIFY2(f.dlg.messages[0].contains(message), qPrintable(f.dlg.messages[0]));
        }
        QCOMPARE(f.count(), 0);
        QVERIFY(f.form.imp_xlsx->isEnabled());
        QVERIFY(f.form.Gauge1->isHidden());
    }

    // Formatted empty rows below the data give no records: two rows of data
    // in a table bordered down to row 10 are two records.
    void importStopsAtLastValue() {
        Form f;
        const QString path = f.dir.file(QStringLiteral("table.xlsx"));
        writeXlsx(path, borderedTable);
        f.import(path);
        QCOMPARE(f.dlg.messages, QStringList{QStringLiteral("「匯入完成!」\n\n匯入 2 筆資料。")});
        QStringList stored;
        for (const auto& row : f.table()) stored << row[0];
        QCOMPARE(stored, (QStringList{"王小明", "陳大文"}));
    }

    // What the export writes, the import reads back, as .xlsx and as .xls:
    // CJK text, leading zeros, inner line breaks, characters XML escapes, and
    // a note as long as a cell holds (characters outside the BMP among its
    // CJK, over several CONTINUE records in .xls).
    void roundTrip_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("noteLength");
        QTest::newRow("xlsx") << "round.xlsx" << 0;
        QTest::newRow("xls") << "round.xls" << 0;
        QTest::newRow("xlsx longest note") << "long.xlsx" << 32767;
        QTest::newRow("xls longest note") << "long.xls" << 32767;
    }
    void roundTrip() {
        QFETCH(QString, name);
        QFETCH(int, noteLength);
        Form f;
        QStringList values;
        for (int n = 1; n <= 30; ++n) values << QStringLiteral("欄位%1").arg(n);
        values[0] = QStringLiteral("台北市 信義區");
        values[1] = QStringLiteral("00123");
        values[2] = QStringLiteral("A&B <c> \"d\"");
        values[3] = QString();
        values << QStringLiteral("第一行\n第二行");  // the note
        if (noteLength) {
            const QString piece = QStringLiteral("臺灣記事") + QString::fromUcs4(U"\U00020BB7");
            QString note;
            while (note.size() < noteLength) note += piece;
            note.truncate(noteLength - 1);
            values.back() = note + QStringLiteral("尾");
        }
        QString sql = QStringLiteral("insert into commerce (");
        for (int n = 1; n <= 30; ++n) sql += QStringLiteral("item%1,").arg(n);
        sql += QStringLiteral("note, random) values (");
        for (const QString& v : values) sql += QLatin1Char('\'') + QString(v).replace(QLatin1Char('\''), QLatin1String("''")) + QStringLiteral("',");
        sql += QStringLiteral("'1')");
        f.form.FDConnection1->execSQL(sql);
        f.exportAndImportBack(f.dir.file(name));
        QCOMPARE(f.dlg.messages.value(0), QStringLiteral("匯出完成！"));
        QCOMPARE(f.dlg.messages.value(1), QStringLiteral("「匯入完成!」\n\n匯入 1 筆資料。"));
        const auto rows = f.table();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].mid(0, 31), values);
    }

    // A database that refuses every row alike (full, or not writable) stops
    // the import at that row with one message saying why and how many
    // records were stored, which is what the table holds; a row refused for
    // its own content before that still has its own message.
    void importRefusedByDatabase_data() {
        QTest::addColumn<QString>("pragma");
        QTest::addColumn<QString>("problem");
        QTest::newRow("disk full") << "max_page_count" << "磁碟已滿（database or disk is full）";
        QTest::newRow("read-only") << "query_only" << "資料庫檔案無法寫入（attempt to write a readonly database）";
    }
    void importRefusedByDatabase() {
        QFETCH(QString, pragma);
        QFETCH(QString, problem);
        Form f;
        Connection* db = f.form.FDConnection1;
        db->execSQL(QStringLiteral("create trigger refuse before insert on commerce when new.item1 = 'bad' "
                                   "begin select raise(ABORT, 'bad row'); end"));
        const QString path = f.dir.file(QStringLiteral("in.xlsx"));
        constexpr int kRows = 3000;
        writeXlsx(path, [&](lxw_workbook*, lxw_worksheet* s) {
            for (int r = 0; r <= kRows; ++r)
                for (int c = 0; c < 31; ++c)
                    worksheet_write_string(s, lxw_row_t(r), lxw_col_t(c),
                                           (r == 3 && c == 0 ? QStringLiteral("bad") : QStringLiteral("第%1列第%2欄的一段文字").arg(r).arg(c))
                                               .toUtf8()
                                               .constData(),
                                           nullptr);
        });
        if (pragma == QLatin1String("max_page_count"))
            db->scalarInt(QStringLiteral("pragma max_page_count = %1").arg(db->scalarInt(QStringLiteral("pragma page_count")) + 60));
        else
            db->execSQL(QStringLiteral("pragma query_only = 1"));
        f.import(path);
        const qint64 stored = f.count();
        const QString end = QStringLiteral("匯入中止：%1\n\n已存入 %2 筆資料，%3 筆沒有存入。").arg(problem).arg(stored).arg(kRows - stored);
        if (pragma == QLatin1String("max_page_count")) {
            QVERIFY2(stored > 10 && stored < kRows - 1, qPrintable(QString::number(stored)));
            QCOMPARE(f.dlg.messages, (QStringList{"bad row", end}));
        } else {
            QCOMPARE(stored, 0);
            QCOMPARE(f.dlg.messages, QStringList{end});
        }
        QVERIFY(f.form.imp_xlsx->isEnabled());
        QVERIFY(f.form.Gauge1->isHidden());
    }

    // A row the database refuses shows its message once; the rows before it
    // (in the same transaction) and after it are stored, whether the failure
    // ends only the statement or the whole transaction.
    void importFailedRow_data() {
        QTest::addColumn<QString>("raise");
        QTest::newRow("statement aborted") << "ABORT";
        QTest::newRow("transaction rolled back") << "ROLLBACK";
    }
    void importFailedRow() {
        QFETCH(QString, raise);
        Form f;
        f.form.FDConnection1->execSQL(QStringLiteral("create trigger refuse before insert on commerce when new.item1 = 'bad' "
                                                     "begin select raise(%1, 'bad row'); end")
                                          .arg(raise));
        const QString path = f.dir.file(QStringLiteral("in.xlsx"));
        writeXlsx(path, [&](lxw_workbook*, lxw_worksheet* s) {
            const QStringList items{"名", "ok1", "ok2", "bad", "ok3"};
            for (int r = 0; r < items.size(); ++r) writeRow(s, r, {items[r]});
        });
        f.import(path);
        QCOMPARE(f.dlg.messages, (QStringList{"bad row", "「匯入完成!」\n\n匯入 3 筆資料，1 筆失敗。"}));
        QStringList stored;
        for (const auto& row : f.table()) stored << row[0];
        QCOMPARE(stored, (QStringList{"ok1", "ok2", "ok3"}));
    }

    // While the worker runs the window goes on: the gauge advances and a
    // record created meanwhile keeps its own fields and photo, with a key of
    // its own. Closing then stops the worker at its next row and waits for
    // it before the settings are saved; only whole rows were stored.
    void importWhileWorkingAndClose() {
        Form f;
        f.form.master_mode->setChecked(true);
        f.form.project_panel->show();
        const QString path = f.dir.file(QStringLiteral("big.xlsx"));
        constexpr int kRows = 60000;
        writeXlsx(path, [&](lxw_workbook*, lxw_worksheet* s) {
            for (int r = 0; r <= kRows; ++r)
                for (int c = 0; c < 31; ++c) worksheet_write_number(s, lxw_row_t(r), lxw_col_t(c), r, nullptr);
        }, true);
        f.dlg.fileNames.push_back(path);
        f.form.imp_xlsx->click();
        QVERIFY(f.form.import_running);
        QVERIFY(!f.form.imp_xlsx->isEnabled());
        QVERIFY(!f.form.exp_xlsx->isEnabled());
        QVERIFY(!f.form.Gauge1->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(f.form.Gauge1->value() >= 2, 30000);
        QCOMPARE(f.form.Gauge1->maximum(), kRows + 1);

        f.form.Create_Edit[3]->setText(QStringLiteral("made by hand"));
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        f.form.Create_Image->setImage(picture);
        f.form.BitBtn7->click();

        QCloseEvent close;
        f.form.FormClose(&close);
        QVERIFY(close.isAccepted());
        QVERIFY(!f.form.import_running);
        QVERIFY(!f.form.spreadsheet_import->import_thread);
        QVERIFY(QFile::exists(f.dir.file(QStringLiteral("setup.ini"))));
        QVERIFY(f.form.imp_xlsx->isEnabled());
        // Stopped, not finished: no end message.
        QVERIFY(!f.dlg.messages.join(QString()).contains(QStringLiteral("匯入完成")));

        const auto made = f.table(QStringLiteral("where item3 = 'made by hand'"));
        QCOMPARE(made.size(), 1);
        QVERIFY(made[0][32].toInt() > 0);
        QCOMPARE(made[0][0], QString());
        const qint64 imported = f.count() - 1;
        QVERIFY2(imported > 0 && imported < kRows, qPrintable(QString::number(imported)));
        // Every stored row is whole, and the keys never repeat.
        QCOMPARE(f.form.FDConnection1->scalarInt(QStringLiteral("select count(*) from commerce where item3 <> 'made by hand' "
                                                                 "and (item30 <> item1 or note <> item1)")), 0);
        QCOMPARE(f.form.FDConnection1->scalarInt(QStringLiteral("select count(distinct random) from commerce")), imported + 1);
    }
};

QTEST_MAIN(ImportTest)
#include "test_import.moc"
