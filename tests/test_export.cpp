// Spreadsheet export: the cells and widths written to .xlsx and .xls, read
// back with libzip (.xlsx) and our own reader (.xls); the safe replacement of the
// target; the "匯出" button over the browse result.

#include "TestSupport.h"
#include "app/Form1.h"
#include "exchange/core/BiffRecords.h"
#include "exchange/core/Bytes.h"
#include "exchange/core/CompoundFile.h"
#include "exchange/core/SheetExport.h"
#include "exchange/core/Workbook.h"
#include "exchange/core/XlsWriter.h"
#include "records/BrowseModel.h"
#include "records/core/Database.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QXmlStreamReader>
#include <QtTest>

#include <zip.h>

#include <map>
#include <optional>

using namespace morvane;

namespace {

struct Column {
    double width = 0;  // in characters
    bool hidden = false;
};

// What a reader finds in a workbook's first sheet.
struct ReadSheet {
    QString name;
    std::map<std::pair<int, int>, QString> cells;  // (row, col) -> text
    bool allText = true;                           // no number, date or boolean cell
    std::map<int, Column> columns;                 // .xlsx only
    QString cell(int row, int col) const {
        auto it = cells.find({row, col});
        return it == cells.end() ? QString() : it->second;
    }
    int lastRow() const { return cells.empty() ? -1 : cells.rbegin()->first.first; }
};

std::optional<QByteArray> zipEntry(zip_t* z, const char* name) {
    zip_stat_t st;
    if (zip_stat(z, name, 0, &st) != 0) return std::nullopt;
    zip_file_t* f = zip_fopen(z, name, 0);
    if (!f) return std::nullopt;
    QByteArray bytes(qsizetype(st.size), '\0');
    const zip_int64_t n = zip_fread(f, bytes.data(), st.size);
    zip_fclose(f);
    if (n != zip_int64_t(st.size)) return std::nullopt;
    return bytes;
}

// "AB12" -> (11, 27): zero-based row and column.
std::pair<int, int> cellRef(QStringView ref) {
    // Letters are read as base-26 digits with A as 1, and the digits that follow form the row. For
    // "AB12" the column is 1*26+2 = 28 and the row is 12, and both drop by one. Column letters are
    // expected in upper case, as .xlsx cell references write them.
    int col = 0, row = 0, i = 0;
    for (; i < ref.size() && ref[i].isLetter(); ++i) col = col * 26 + (ref[i].unicode() - 'A' + 1);
    for (; i < ref.size(); ++i) row = row * 10 + (ref[i].unicode() - '0');
    return {row - 1, col - 1};
}

// Undoes the "_xHHHH_" escapes of .xlsx text.
QString unescapeXlsx(const QString& text) {
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype from = 0;
    for (auto it = escape.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        // Text between matches is copied unchanged, and each escape becomes the one UTF-16 code
        // unit its four hex digits give. For example, "_x0041_" becomes code unit 0x0041. The tail
        // after the last match is appended at the end, so text with no escapes comes back whole.
        out += QStringView(text).sliced(from, m.capturedStart() - from);
        out += QChar(char16_t(m.captured(1).toUShort(nullptr, 16)));
        from = m.capturedEnd();
    }
    out += QStringView(text).sliced(from);
    return out;
}

// Parses the unpacked XML of the archive with no library beyond libzip. It reads the shared
// strings first, then the sheet name, then the cells and column settings of sheet1.
ReadSheet readXlsx(const QString& path) {
    ReadSheet out;
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z) {
        qWarning("not a zip: %d", err);
        // An unopenable file gives an empty ReadSheet, so callers fail on content comparisons
        // rather than crash.
        return out;
    }
    QStringList shared;
    if (auto sst = zipEntry(z, "xl/sharedStrings.xml")) {
        QXmlStreamReader x(*sst);
        while (x.readNextStartElement() || !x.atEnd()) {
            // Each si element opens a new shared string, and every t inside it is appended. Rich
            // text split into several runs therefore reads back as one string.
            if (x.isStartElement() && x.name() == u"si") shared << QString();
            if (x.isStartElement() && x.name() == u"t") shared.last() += unescapeXlsx(x.readElementText());
            if (!x.isStartElement()) x.readNext();
        }
    }
    if (auto wb = zipEntry(z, "xl/workbook.xml")) {
        QXmlStreamReader x(*wb);
        // Every sheet element overwrites the name, so a later sheet's name replaces an earlier
        // one.
        while (!x.atEnd())
            if (x.readNext() == QXmlStreamReader::StartElement && x.name() == u"sheet")
                out.name = x.attributes().value(QLatin1String("name")).toString();
    }
    const auto sheet = zipEntry(z, "xl/worksheets/sheet1.xml");
    // The entries are already copied into byte arrays, so the archive can close before the sheet
    // is parsed.
    zip_close(z);
    if (!sheet) return out;
    QXmlStreamReader x(*sheet);
    // Each c element sets this reference and type, and the v or t elements that follow write into
    // that cell.
    std::pair<int, int> at{-1, -1};
    QString type;
    while (!x.atEnd()) {
        if (x.readNext() != QXmlStreamReader::StartElement) continue;
        const auto a = x.attributes();
        if (x.name() == u"col") {
            // A col element covers the one-based inclusive range min..max. Each column in it gets
            // the same width and hidden flag, stored zero-based.
            const int from = a.value(QLatin1String("min")).toInt(), to = a.value(QLatin1String("max")).toInt();
            for (int c = from; c <= to; ++c)
                out.columns[c - 1] = {a.value(QLatin1String("width")).toDouble(), a.value(QLatin1String("hidden")) == u"1"};
        } else if (x.name() == u"c") {
            at = cellRef(a.value(QLatin1String("r")));
            type = a.value(QLatin1String("t")).toString();
            // A c element without a t attribute counts as a number, so it also clears allText.
            if (type != u"s" && type != u"inlineStr" && type != u"str") out.allText = false;
        } else if (x.name() == u"v") {
            const QString v = x.readElementText();
            // For type "s" the value is an index into the shared strings, and value() yields an
            // empty string for an index past the end.
            out.cells[at] = type == u"s" ? shared.value(v.toInt()) : v;
        } else if (x.name() == u"t") {
            // Inline string text is appended to the current cell.
            out.cells[at] += unescapeXlsx(x.readElementText());
        }
    }
    return out;
}

// The cells through our own reader; the sheet's name and the kinds of cell
// record straight from the workbook stream.
ReadSheet readXls(const QString& path) {
    ReadSheet out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return out;
    const QByteArray bytes = file.readAll();
    std::string_view stream;
    std::string storage;
    const CompoundFileReader cfb(bytes.constData(), size_t(bytes.size()));
    // Without a Workbook stream in the compound file the result stays empty.
    if (!cfb.stream(u"Workbook", stream, storage)) return out;
    const auto* p = reinterpret_cast<const unsigned char*>(stream.data());
    // Each BIFF record is a little-endian type, then a body length, then the body. The loop stops
    // once fewer than four header bytes remain.
    for (size_t at = 0; at + 4 <= stream.size();) {
        const quint16 type = ReadU16(p + at), size = ReadU16(p + at + 2);
        // body points past the four-byte header. In the sheet-name record the character count sits
        // at offset 6 and the characters start at offset 8.
        const unsigned char* body = p + at + 4;
        if (type == biff::kBoundSheet && out.name.isEmpty())  // the first sheet's name, one byte a character
            out.name = QString::fromLatin1(reinterpret_cast<const char*>(body + 8), body[6]);
        if (type == biff::kNumber || type == biff::kRk || type == biff::kMulRk || type == biff::kBoolErr ||
            type == biff::kFormula || type == biff::kLabel)
            out.allText = false;  // a number, truth value, formula or text outside the shared strings
        // Records are skipped by their declared length, so record types not tested here pass
        // unread.
        at += 4 + size;
    }
    // ReadXls indexes rows and columns from 1; they are moved to zero-based keys. Empty texts are
    // not stored, matching the .xlsx reader, where absent cells read as empty.
    const SheetCells sheet = ReadXls(path);
    for (int r = 1; r <= sheet.rowCount(); ++r)
        for (int c = 1; c <= sheet.colCount(); ++c)
            if (const QString t = sheet.cellText(r, c); !t.isEmpty()) out.cells[{r - 1, c - 1}] = t;
    return out;
}

// Only a lower-case ".xls" ending selects the BIFF reader; every other path is opened as a zip
// archive.
ReadSheet readBack(const QString& path) { return path.endsWith(QLatin1String(".xls")) ? readXls(path) : readXlsx(path); }

// A sheet given as rows of UTF-8 texts, with optional widths.
class ListSheet : public SheetSource {
public:
    // Each inner vector is one row of UTF-8 cell texts and may be shorter than cols. Missing cells
    // read as empty.
    std::vector<std::vector<QByteArray>> rows;
    std::vector<int> widths;
    int cols = 0;
    int extraRows = 0;           // empty rows after `rows`
    int throwAtRow = -1;         // a failing source
    // The row count includes extraRows, whose cells all read as empty.
    int rowCount() const override { return int(rows.size()) + extraRows; }
    int columnCount() const override { return cols; }
    QByteArray cellUtf8(int row, int col) const override {
        // The throw comes before any bounds check, so the source fails at that row even when it
        // lies among the extra rows.
        if (row == throwAtRow) throw std::runtime_error("source failed");
        if (row >= int(rows.size()) || col >= int(rows[size_t(row)].size())) return {};
        return rows[size_t(row)][size_t(col)];
    }
    // Columns without a given width report 64 pixels, which widthRule maps to 2341.
    int columnWidth(int col) const override { return col < int(widths.size()) ? widths[size_t(col)] : 64; }
};

WorkbookFormat formatOf(const QString& path) {
    return path.endsWith(QLatin1String(".xls")) ? WorkbookFormat::Xls : WorkbookFormat::Xlsx;
}

// The COLINFO records of a workbook stream: column -> (width, hidden).
std::map<int, std::pair<int, bool>> colInfos(const QByteArray& stream) {
    std::map<int, std::pair<int, bool>> out;
    auto u16 = [&](qsizetype at) { return int(quint8(stream[at])) | int(quint8(stream[at + 1])) << 8; };
    for (qsizetype at = 0; at + 4 <= stream.size();) {
        const int type = u16(at), len = u16(at + 2);
        // Record type 0x007D is the COLINFO record. Its body holds the first column at offset 0,
        // the width at offset 4 and the options at offset 8, with bit 0 meaning hidden. Only the
        // first column of each record's range becomes a key.
        if (type == 0x007D) out[u16(at + 4)] = {u16(at + 8), (u16(at + 12) & 1) != 0};
        at += 4 + len;
    }
    return out;
}

QStringList filesIn(const QString& dir) {
    // Hidden files are listed too, so a leftover temporary file whose name starts with a dot still
    // shows up in the comparisons.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// A main window over a few known records.
struct SeededForm {
    // Declaration order matters: form is built from dir.path(), and members are initialised in the
    // order they are declared.
    ScriptedDialogs dlg;
    ProgramFolder dir;
    TForm1 form{dir.path()};

    SeededForm() {
        // The three rows cover an inner line break, spaces around a value and a CRLF note. They
        // also hold a whitespace-only value, formula-like text, NULLs, and texts shaped like a
        // boolean, a date and a number. The first row has a photo blob.
        form.FDConnection1->execSQL(QStringLiteral(
            "insert into commerce (item1, item2, item5, item30, note, random, photo) values "
            "('王小明', '00123', 'a\nb', ' 末欄 ', '備註\r\n第二行', '20240101000000001', x'89504E47'),"
            "('陳大文', '  ', '=1+1', NULL, NULL, '20240101000000002', NULL),"
            "('王小明', 'TRUE', '2024/12/31', '30', '', '20240101000000003', NULL)"));
        // Setup_Edit[n] gives field n its caption. The export tests read "姓名" back in column 0 and
        // the spaced "地址" caption, trimmed, in column 4.
        form.Setup_Edit[1]->setText(QStringLiteral("姓名"));
        form.Setup_Edit[5]->setText(QStringLiteral("  地址 "));
        form.RunQuery(QStringLiteral("select * from commerce"));
    }
};

}  // namespace

class ExportTest : public QObject {
    Q_OBJECT
private slots:
    // ASCII whitespace and control characters are removed only at the ends. An inner CRLF stays, a
    // trailing 0x7F stays, and the ideographic space U+3000 around CJK text is not trimmed.
    void trimmedCell_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("spaces") << QByteArray("  abc  ") << QByteArray("abc");
        QTest::newRow("only spaces") << QByteArray("   ") << QByteArray();
        QTest::newRow("tabs and line breaks at the ends") << QByteArray("\t\r\nabc\r\n") << QByteArray("abc");
        QTest::newRow("inner line break stays") << QByteArray("a\r\nb") << QByteArray("a\r\nb");
        QTest::newRow("other control characters") << QByteArray("\x01\x1f x \x7f") << QByteArray("x \x7f");
        QTest::newRow("CJK untouched") << QByteArray("　台北　") << QByteArray("　台北　");
    }
    void trimmedCell() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, written);
        QCOMPARE(TrimmedCell(text).toByteArray(), written);
    }

    void widthRule() {
        // One character is 7 pixels and 256 units: 7 gives 256 and 0 gives 0. 64 pixels gives
        // 2341, about 9.14 characters, and 128 gives 4681.
        QCOMPARE(SheetColumnWidth(64), 2341);
        QCOMPARE(SheetColumnWidth(128), 4681);
        QCOMPARE(SheetColumnWidth(0), 0);
        QCOMPARE(SheetColumnWidth(7), 256);
    }

    void cellsAreTrimmedText_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("xlsx") << "out.xlsx";
        QTest::newRow("xls") << "out.xls";
    }
    void cellsAreTrimmedText() {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        ListSheet s;
        s.cols = 4;
        // The rows mix blank cells, leading zeros, text that looks like a number, date, boolean or
        // formula, an escape-shaped string with a control character, and XML special characters.
        s.rows = {{"姓名", "編號", "  ", "備註"},
                  {"台北市 信義區", "00123", "", "第一行\n第二行"},
                  {"  abc  ", "1.5", "2024/12/31", "TRUE"},
                  {"=SUM(A1:A2)", "\t", "_x0041_ a\x01" "b", "<&>\"'"}};
        SaveSheetAsWorkbook(s, path, formatOf(path));
        const ReadSheet r = readBack(path);
        QCOMPARE(r.name, QStringLiteral("Sheet1"));
        QVERIFY(r.allText);
        // The blank "  ", "" and "\t" cells are absent from the expected map, because
        // whitespace-only cells write nothing. The literal "_x0041_" must survive, so the reader's
        // unescape step has to give back the original text.
        const std::map<std::pair<int, int>, QString> expected = {
            {{0, 0}, "姓名"},          {{0, 1}, "編號"},   {{0, 3}, "備註"},
            {{1, 0}, "台北市 信義區"}, {{1, 1}, "00123"},  {{1, 3}, "第一行\n第二行"},
            {{2, 0}, "abc"},           {{2, 1}, "1.5"},    {{2, 2}, "2024/12/31"},
            {{2, 3}, "TRUE"},          {{3, 0}, "=SUM(A1:A2)"}, {{3, 2}, "_x0041_ a\x01" "b"},
            {{3, 3}, "<&>\"'"}};
        QCOMPARE(r.cells, expected);
    }

    // Strings longer than one record, in one-byte and two-byte form, and a
    // stream larger than the header's list of FAT sectors can map, written
    // and read back.
    void longStringsAndLargeFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("big.xls");
        ListSheet s;
        s.cols = 3;
        s.rows.push_back({"短", "x", "y"});
        // 1,200 different strings of 7,000 bytes: about 8.4 MB.
        for (int r = 0; r < 400; ++r) {
            // Starting each CJK string with the row number keeps all 400 of them different.
            QString cjk = QString::number(r);
            while (cjk.size() < 3500) cjk += QChar(char16_t(0x4E00 + (r + cjk.size()) % 500));
            // The 'A' and 'B' strings are plain ASCII and suit the one-byte form, and their
            // row-number prefix keeps them from repeating.
            s.rows.push_back({QByteArray::number(r) + QByteArray(7000, 'A'), QByteArray::number(r) + QByteArray(7000, 'B'),
                              cjk.toUtf8()});
        }
        // The longest text a cell holds, over eight records, and the strings after it.
        s.rows.push_back({QString(kMaxCellChars, QChar(0x8A18)).toUtf8(), "after", QByteArray(kMaxCellChars, 'z')});
        SaveSheetAsWorkbook(s, path, WorkbookFormat::Xls);
        // 109 * 128 * 512 = 7,143,424 bytes. The compound file header lists 109 FAT sectors, and
        // each 512-byte FAT sector maps 128 sectors of 512 bytes, so a larger file needs FAT
        // sectors beyond the header's list.
        QVERIFY(QFileInfo(path).size() > 109 * 128 * 512);
        const ReadSheet r = readXls(path);
        // Row 0 is the short row, rows 1 to 400 are generated, and row 401 holds the
        // maximum-length cell.
        QCOMPARE(r.lastRow(), 401);
        for (int row = 0; row <= 401; ++row)
            for (int c = 0; c < 3; ++c)
                QCOMPARE(r.cell(row, c), QString::fromUtf8(s.rows[size_t(row)][size_t(c)]));
    }

    void columnWidths() {
        QTemporaryDir dir;
        ListSheet s;
        s.cols = 4;
        s.rows = {{"a", "b", "c", "d"}};
        // 64 and 128 are pixel widths, 0 is a zero-width column, and -1 marks a hidden column.
        s.widths = {64, 128, 0, -1};
        const QString xlsx = dir.filePath("w.xlsx");
        SaveSheetAsWorkbook(s, xlsx, WorkbookFormat::Xlsx);
        const ReadSheet r = readXlsx(xlsx);
        // The library keeps whole pixels: within one pixel of the rule's width.
        QVERIFY(qAbs(r.columns.at(0).width * 256 - 2341) < 256 / 7);
        QVERIFY(qAbs(r.columns.at(1).width * 256 - 4681) < 256 / 7);
        QVERIFY(!r.columns.at(0).hidden && !r.columns.at(1).hidden);
        // For the zero-width column an absent entry, a zero width and a hidden flag are all
        // accepted.
        QVERIFY(r.columns.count(2) == 0 || r.columns.at(2).width == 0 || r.columns.at(2).hidden);
        QVERIFY(r.columns.at(3).hidden);
        QCOMPARE(r.cell(0, 3), QStringLiteral("d"));  // a hidden column keeps its values

        // A writer is driven directly, mirroring the export's mapping: a negative width becomes a
        // hidden column at kHiddenColumnPixels. Its workbook stream is then scanned for COLINFO
        // records without going through the compound file.
        XlsWriter xls;
        for (int c = 0; c < 4; ++c)
            xls.setColumn(c, SheetColumnWidth(s.widths[size_t(c)] < 0 ? kHiddenColumnPixels : s.widths[size_t(c)]),
                          s.widths[size_t(c)] < 0);
        const auto infos = colInfos(xls.workbookStream());
        const std::map<int, std::pair<int, bool>> expected = {
            {0, {2341, false}}, {1, {4681, false}}, {2, {0, false}}, {3, {2341, true}}};
        QCOMPARE(infos, expected);
    }

    void xlsRowLimit() {
        QTemporaryDir dir;
        ListSheet s;
        s.cols = 1;
        // The sheet has exactly kXlsMaxRows rows, all empty except the first and last. Zero-based
        // row 65535 is therefore the last row an .xls holds.
        s.rows.resize(size_t(kXlsMaxRows));
        s.rows.front() = {"標題"};
        s.rows.back() = {"最後一列"};
        const QString path = dir.filePath("full.xls");
        SaveSheetAsWorkbook(s, path, WorkbookFormat::Xls);
        const ReadSheet r = readXls(path);
        QCOMPARE(r.cell(65535, 0), QStringLiteral("最後一列"));

        s.extraRows = 1;  // one row more than the sheet holds
        const QString over = dir.filePath("over.xls");
        try {
            SaveSheetAsWorkbook(s, over, WorkbookFormat::Xls);
            QFAIL("an .xls of 65,537 rows was written");
        } catch (const ExportError& e) {
            // The message carries the limit with a thousands separator and the requested row count
            // without one.
            QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("65,536")));
            QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("65537")));
        }
        // A refused export leaves no file, not even a partial one, at a path that did not exist
        // before.
        QVERIFY(!QFile::exists(over));
        // The same rows go to .xlsx.
        const QString xlsx = dir.filePath("over.xlsx");
        // The same 65,537 rows go to .xlsx without an error.
        SaveSheetAsWorkbook(s, xlsx, WorkbookFormat::Xlsx);
        QCOMPARE(readXlsx(xlsx).cell(65535, 0), QStringLiteral("最後一列"));
    }

    // A failed export leaves the file it was to replace as it was, and
    // nothing else behind.
    void failureKeepsTarget_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("failure");  // 0 too many rows, 1 cell too long, 2 the source fails
        QTest::newRow("xls too many rows") << "t.xls" << 0;
        QTest::newRow("xls cell too long") << "t.xls" << 1;
        QTest::newRow("xlsx cell too long") << "t.xlsx" << 1;
        QTest::newRow("xls source fails") << "t.xls" << 2;
        QTest::newRow("xlsx source fails") << "t.xlsx" << 2;
    }
    void failureKeepsTarget() {
        QFETCH(QString, name);
        QFETCH(int, failure);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("the old workbook");
        }
        ListSheet s;
        s.cols = 2;
        s.rows = {{"a", "b"}, {"c", "d"}, {"e", "f"}};
        // The source then has 3 + 65,536 rows, over the .xls limit. failureKeepsTarget_data uses
        // this case only for .xls.
        if (failure == 0) s.extraRows = kXlsMaxRows;
        // One character over kMaxCellChars in the last row, so the first rows are already written
        // when the check fails.
        if (failure == 1) s.rows[2][1] = QString(kMaxCellChars + 1, QChar(0x5B57)).toUtf8();
        // Rows 0 and 1 are read before the source throws.
        if (failure == 2) s.throwAtRow = 2;
        // std::exception catches both the export's own error and the runtime_error thrown by the
        // source.
        QVERIFY_THROWS_EXCEPTION(std::exception, SaveSheetAsWorkbook(s, path, formatOf(path)));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("the old workbook"));
        // The target under its name is the only file left, so no temporary file remains.
        QCOMPARE(filesIn(dir.path()), QStringList{name});
    }

    void replacesExistingFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("t.xlsx");
        ListSheet s;
        s.cols = 1;
        s.rows = {{"first"}};
        SaveSheetAsWorkbook(s, path, WorkbookFormat::Xlsx);
        // Owner-only permissions are set before the second save.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        s.rows = {{"second"}};
        SaveSheetAsWorkbook(s, path, WorkbookFormat::Xlsx);
        QCOMPARE(readXlsx(path).cell(0, 0), QStringLiteral("second"));
        const auto perms = QFile::permissions(path);
        QVERIFY(perms.testFlag(QFileDevice::WriteOwner));
        // The replacement keeps the restrictive mode instead of taking a default that would let
        // group or others read it.
        QVERIFY(!perms.testFlag(QFileDevice::ReadGroup) && !perms.testFlag(QFileDevice::ReadOther));
        QCOMPARE(filesIn(dir.path()), QStringList{"t.xlsx"});
    }

    // The button writes the header and every row of the browse result (under
    // its search), fields 1 to 30 and the note, never the key or the photo.
    void exportButton_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("xlsx") << "匯出.xlsx";
        QTest::newRow("xls") << "匯出.xls";
    }
    void exportButton() {
        QFETCH(QString, name);
        SeededForm f;
        // column_widths uses zero-based grid columns, so index 3 is field 4; -1 hides it. Index 1
        // gets 128 pixels.
        f.form.column_widths[3] = -1;  // field 4 hidden in the grid
        f.form.column_widths[1] = 128;
        // Only the first and third seeded rows match, in that order.
        f.form.RunQuery(QStringLiteral("select * from commerce where item1 = '王小明'"));
        QVERIFY(f.form.StringGrid1->isColumnHidden(3));
        const QString path = f.dir.file(name);
        // Each queued name answers the next save dialog.
        f.dlg.fileNames.push_back(path);
        f.form.exp_xlsx->click();
        QCOMPARE(f.dlg.messages, QStringList{QStringLiteral("匯出完成！")});
        const ReadSheet r = readBack(path);
        QVERIFY(r.allText);
        QCOMPARE(r.cell(0, 0), QStringLiteral("姓名"));
        QCOMPARE(r.cell(0, 4), QStringLiteral("地址"));  // the grid's caption
        QCOMPARE(r.cell(0, 3), f.form.grid_model->headerData(3, Qt::Horizontal).toString());
        QCOMPARE(r.cell(0, 30), f.form.grid_model->headerData(30, Qt::Horizontal).toString());
        QVERIFY(!r.cell(0, 30).isEmpty());
        // Row 0 is the header and rows 1 and 2 are the two matches.
        QCOMPARE(r.lastRow(), 2);
        QCOMPARE(r.cell(1, 0), QStringLiteral("王小明"));
        QCOMPARE(r.cell(1, 1), QStringLiteral("00123"));
        QCOMPARE(r.cell(1, 4), QStringLiteral("a\nb"));
        // Field 30's " 末欄 " is written trimmed, while the note's inner CRLF stays.
        QCOMPARE(r.cell(1, 29), QStringLiteral("末欄"));
        QCOMPARE(r.cell(1, 30), QStringLiteral("備註\r\n第二行"));
        QCOMPARE(r.cell(2, 1), QStringLiteral("TRUE"));
        QCOMPARE(r.cell(2, 4), QStringLiteral("2024/12/31"));
        QVERIFY(!r.cells.count({2, 30}));  // an empty note writes no cell
        // No cell lies past column 30, the note, so neither the key nor the photo is written.
        for (const auto& [at, text] : r.cells) QVERIFY2(at.second <= 30, qPrintable(text));
        if (name.endsWith(QLatin1String(".xlsx"))) {
            QVERIFY(r.columns.at(3).hidden);
            // The width in characters times 7 pixels gives back the 128 pixels set for field 2.
            QVERIFY(qAbs(r.columns.at(1).width * 7 - 128) < 1);
        }
    }

    void emptyResultWritesHeaderOnly() {
        SeededForm f;
        f.form.RunQuery(QStringLiteral("select * from commerce where item1 = '無此人'"));
        const QString path = f.dir.file("empty.xls");
        f.dlg.fileNames.push_back(path);
        f.form.exp_xlsx->click();
        QCOMPARE(f.dlg.messages, QStringList{QStringLiteral("匯出完成！")});
        const ReadSheet r = readXls(path);
        // Row 0, the header, is the only row written.
        QCOMPARE(r.lastRow(), 0);
        QCOMPARE(r.cell(0, 0), QStringLiteral("姓名"));
    }

    void exportButtonRefusals() {
        SeededForm f;
        // The extension check is case-sensitive. Other extensions, no extension, and a folder
        // named like a workbook are all refused.
        const QString names[] = {"a.XLSX", "a.Xls", "a.csv", "noext", "dir.xlsx/name"};
        for (const QString& n : names) f.dlg.fileNames.push_back(f.dir.file(n));
        // Each click takes the next queued name, so every name is refused in turn.
        for (size_t i = 0; i < std::size(names); ++i) f.form.exp_xlsx->click();
        QCOMPARE(f.dlg.messages, QStringList(qsizetype(std::size(names)), QStringLiteral("請選擇 .xlsx 或 .xls")));
        f.dlg.messages.clear();
        // With no name left in the queue the dialog acts as cancelled, and nothing is shown.
        f.form.exp_xlsx->click();  // cancelled
        QVERIFY(f.dlg.messages.isEmpty());
        // The dialog offers only what the export takes.
        QCOMPARE(f.dlg.fileDialogs.last(),
                 QStringLiteral("匯出資料|%1|Excel活頁簿 (*.xlsx);;Excel97~2003活頁簿 (*.xls)").arg(f.dir.path()));
        // None of the refused names produced a file.
        for (const QString& n : filesIn(f.dir.path())) QVERIFY2(!n.contains(QLatin1String(".xls")), qPrintable(n));
    }

    void exportFailureIsShown() {
        SeededForm f;
        // The parent folder does not exist, so the write fails.
        f.dlg.fileNames.push_back(f.dir.file("missing-folder/out.xlsx"));
        f.form.exp_xlsx->click();
        QCOMPARE(f.dlg.messages.size(), 1);
        QVERIFY(f.dlg.messages[0] != QStringLiteral("匯出完成！"));
    }
};

// QTEST_MAIN runs every private slot; each *_data slot supplies the rows of the test that shares
// its name.
QTEST_MAIN(ExportTest)
#include "test_export.moc"
