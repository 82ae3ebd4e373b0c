// The .xlsx reader: a zip archive of XML parts. We read the workbook part
// for the sheet list and the active tab, its relationships for the parts'
// names, the shared strings and the active sheet's cells. Parts are inflated
// and parsed in pieces, so a large sheet is never held whole in memory.

#include "exchange/core/Workbook.h"
#include "exchange/core/XmlScanner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <memory>

namespace morvane {

namespace {

QString zipProblem(zip_error_t* error) { return QString::fromLocal8Bit(zip_error_strerror(error)); }

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// No part is inflated past this: a sheet of the largest size either format
// allows never comes near it in the files people exchange, and a small file
// that claims or turns out to hold more is a bomb, not a workbook.
constexpr zip_uint64_t kMaxPartBytes = zip_uint64_t(1) << 30;

QString sizeText(zip_uint64_t bytes) {
    if (bytes >= (zip_uint64_t(1) << 30)) return QStringLiteral("%1 GB").arg(double(bytes) / double(1 << 30), 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(double(bytes) / double(1 << 20), 0, 'f', 1);
}

// One XML part of the archive, inflated and scanned in pieces. A part whose
// declared size is over the cap is refused before anything is inflated; one
// that inflates to more than it declares is refused as soon as it does. Every
// part read is inflated to its end (finish() reads what the scanner left,
// keeping none of it), where libzip checks its CRC-32 and we its size: a
// damaged part is refused, never read with changed values.
class PartReader : public XmlScanner {
public:
    PartReader(zip_t* zip, const QString& name)
        : XmlScanner([this](char* buffer, qint64 size) { return read(buffer, size); }, name), name_(name) {
        const QByteArray utf8 = name.toUtf8();
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(zip, utf8.constData(), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
            if (st.size > kMaxPartBytes)
                throw WorkbookError(QStringLiteral("活頁簿的 %1 展開後有 %2，超過 %3 的上限")
                                        .arg(name, sizeText(st.size), sizeText(kMaxPartBytes)));
            limit_ = st.size;
            declared_ = true;
        }
        file_.reset(zip_fopen(zip, utf8.constData(), 0));
        if (!file_) throw WorkbookError(QStringLiteral("活頁簿的 %1 無法讀取：%2").arg(name, zipProblem(zip_get_error(zip))));
    }

    // Inflates the rest of the part into a small buffer that is overwritten
    // each time, so that its end is checked.
    void finish() {
        const std::unique_ptr<char[]> buffer(new char[kDrainBytes]);
        while (read(buffer.get(), kDrainBytes) > 0) {}
    }

private:
    static constexpr qint64 kDrainBytes = 1 << 16;

    qint64 read(char* buffer, qint64 size) {
        if (ended_) return 0;
        // One byte past the limit is asked for, to tell a part that goes on.
        const zip_uint64_t want = std::min<zip_uint64_t>(zip_uint64_t(size), limit_ + 1 - read_);
        const zip_int64_t n = zip_fread(file_.get(), buffer, want);
        if (n < 0) throw readFailure();
        read_ += zip_uint64_t(n);
        if (read_ > limit_)
            throw WorkbookError(limit_ == kMaxPartBytes
                                    ? QStringLiteral("活頁簿的 %1 展開後超過 %2 的上限").arg(name_, sizeText(kMaxPartBytes))
                                    : QStringLiteral("活頁簿的 %1 展開後比檔案記載的 %2 位元組多").arg(name_).arg(limit_));
        if (n == 0) {
            ended_ = true;
            if (declared_ && read_ < limit_)
                throw WorkbookError(QStringLiteral("活頁簿的 %1 已損壞：展開後比檔案記載的 %2 位元組少").arg(name_).arg(limit_));
        }
        return n;
    }

    // libzip's failures that mean damaged content, in our words.
    WorkbookError readFailure() const {
        zip_error_t* error = zip_file_get_error(file_.get());
        switch (zip_error_code_zip(error)) {
        case ZIP_ER_CRC:
            return WorkbookError(QStringLiteral("活頁簿的 %1 已損壞：內容的檢查碼與檔案記載的不符").arg(name_));
        case ZIP_ER_INCONS:
            return WorkbookError(QStringLiteral("活頁簿的 %1 已損壞：內容的大小與檔案記載的不符").arg(name_));
        case ZIP_ER_ZLIB:
        case ZIP_ER_COMPRESSED_DATA:
            return WorkbookError(QStringLiteral("活頁簿的 %1 已損壞：壓縮的資料無法展開").arg(name_));
        default:
            return WorkbookError(QStringLiteral("活頁簿的 %1 無法讀取：%2").arg(name_, zipProblem(error)));
        }
    }

    QString name_;
    zip_uint64_t limit_ = kMaxPartBytes;
    bool declared_ = false;
    zip_uint64_t read_ = 0;
    bool ended_ = false;
    std::unique_ptr<zip_file_t, ZipFileCloser> file_;
};

bool hasPart(zip_t* zip, const QString& name) {
    return zip_name_locate(zip, name.toUtf8().constData(), 0) >= 0;
}

QString qs(const std::string& utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

// A relationship target as a part name: relative to the folder of the part
// that holds the relationships, or from the archive's root with a leading "/".
QString resolveTarget(const QString& baseFolder, const QString& target) {
    if (target.startsWith(QLatin1Char('/'))) return QDir::cleanPath(target.mid(1));
    if (baseFolder.isEmpty() || baseFolder == QLatin1String(".")) return QDir::cleanPath(target);
    return QDir::cleanPath(baseFolder + QLatin1Char('/') + target);
}

// A relationships part: the part each id names, and the first part of the
// two kinds we look for by type. However many relationships name a part,
// it is read once.
struct Relationships {
    QHash<QString, QString> partById;
    QString officeDocument;
    QString sharedStrings;
};
Relationships readRelationships(zip_t* zip, const QString& relsPart, const QString& baseFolder) {
    Relationships out;
    if (!hasPart(zip, relsPart)) return out;
    PartReader r(zip, relsPart);
    for (auto t = r.next(); t != XmlScanner::EndDocument; t = r.next()) {
        if (t != XmlScanner::StartElement || r.name() != "Relationship") continue;
        if (r.value("TargetMode") == "External") continue;
        const QString part = resolveTarget(baseFolder, qs(r.value("Target")));
        const std::string type = r.value("Type");
        if (out.officeDocument.isEmpty() && type.ends_with("/officeDocument")) out.officeDocument = part;
        if (out.sharedStrings.isEmpty() && type.ends_with("/sharedStrings")) out.sharedStrings = part;
        out.partById.insert(qs(r.value("Id")), part);
    }
    r.finish();
    return out;
}

// Excel's "_xHHHH_" escapes, on UTF-8 text; most texts have none.
std::string_view unescape(std::string_view text, std::string& scratch) {
    if (text.find("_x") == std::string_view::npos) return text;
    const QString decoded = DecodeEscapedText(QString::fromUtf8(text.data(), qsizetype(text.size())));
    scratch = decoded.toStdString();
    return scratch;
}

// The shared strings, kept in the sheet's arena as (offset, length) pairs.
// Each text is built in the arena itself, so a long one is held once beside
// the scanner's buffer.
struct SharedString {
    size_t offset;
    size_t length;
};
std::vector<SharedString> readSharedStrings(zip_t* zip, const QString& part, SheetCells& sheet) {
    std::vector<SharedString> out;
    PartReader r(zip, part);
    std::string scratch;
    int depthInPhonetic = 0;  // reading aids (<rPh>) are not part of the text
    bool inItem = false;      // <si>
    bool inText = false;
    size_t start = 0;         // where the item's text begins in the arena
    for (auto t = r.next(); t != XmlScanner::EndDocument; t = r.next()) {
        if (t == XmlScanner::StartElement) {
            const auto name = r.name();
            if (name == "si") {
                inItem = true;
                start = sheet.textBytes();
            } else if (name == "rPh") {
                ++depthInPhonetic;
            } else if (name == "t") {
                inText = inItem && depthInPhonetic == 0;
            }
        } else if (t == XmlScanner::Characters) {
            if (inText) sheet.appendText(r.text());
        } else if (t == XmlScanner::EndElement) {
            const auto name = r.name();
            if (name == "t") {
                inText = false;
            } else if (name == "rPh") {
                --depthInPhonetic;
            } else if (name == "si") {
                if (!inItem) start = sheet.textBytes();  // an item inside an item: the inner one took the text
                inItem = inText = false;
                const std::string_view text = sheet.textFrom(start);
                const std::string_view decoded = unescape(text, scratch);
                if (decoded.data() != text.data()) {
                    sheet.dropTextFrom(start);
                    sheet.appendText(decoded);
                }
                out.push_back({start, decoded.size()});
            }
        }
    }
    r.finish();
    return out;
}

// A text from the file for a message: a hostile one can be long.
QString shortened(std::string_view text) {
    const QString s = QString::fromUtf8(text.data(), qsizetype(std::min<size_t>(text.size(), 40)));
    return text.size() > 40 ? s + QStringLiteral("…") : s;
}

[[noreturn]] void rowOutOfRange(std::string_view row) {
    throw WorkbookError(QStringLiteral("列號 %1 超出範圍").arg(shortened(row)));
}

// A row number as the file writes it: decimal digits naming a row of the
// sheet (1 to 1,048,576). Anything else is refused, never read as another row.
int rowNumber(std::string_view digits) {
    int row = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') rowOutOfRange(digits);
        row = row * 10 + (c - '0');
        if (row > SheetCells::kMaxRows) rowOutOfRange(digits);
    }
    if (row < 1) rowOutOfRange(digits);
    return row;
}

// A cell reference ("AB12"): the column's letters (A to XFD, either case),
// then its row's number, which must be the number of the row the cell stands
// in. Raises for a reference beyond the sheet or not of that form.
int columnOf(std::string_view ref, int row, const QString& part) {
    size_t letters = 0;
    int col = 0;
    for (; letters < ref.size(); ++letters) {
        const char c = ref[letters];
        if (c >= 'A' && c <= 'Z') col = col * 26 + (c - 'A' + 1);
        else if (c >= 'a' && c <= 'z') col = col * 26 + (c - 'a' + 1);
        else break;
        col = std::min(col, SheetCells::kMaxCols + 1);
    }
    if (letters == 0 || letters == ref.size())
        throw WorkbookError(QStringLiteral("活頁簿的 %1 有無效的儲存格參照 %2").arg(part, shortened(ref)));
    if (col > SheetCells::kMaxCols)
        throw WorkbookError(QStringLiteral("欄號 %1 超出範圍").arg(shortened(ref.substr(0, letters))));
    if (rowNumber(ref.substr(letters)) != row)
        throw WorkbookError(QStringLiteral("活頁簿的 %1 的儲存格 %2 不在它所在的第 %3 列").arg(part, shortened(ref)).arg(row));
    return col;
}

int toInt(std::string_view text, int fallback) {
    int v = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    return res.ec == std::errc() && res.ptr == text.data() + text.size() && !text.empty() ? v : fallback;
}

void readSheet(zip_t* zip, const QString& part, const std::vector<SharedString>& shared, SheetCells& sheet) {
    PartReader r(zip, part);
    enum class Type { Number, Shared, Inline, Text, Boolean };
    int row = 0;
    int col = 0;
    Type type = Type::Number;
    bool inCell = false;    // <c>
    bool inValue = false;   // <v>
    bool inInline = false;  // <is>
    bool inText = false;    // <t> inside <is>, outside a reading aid
    int depthInPhonetic = 0;
    // A cell's text is built at the end of the arena, from `start` on, and
    // stays there when it is kept as it is: a long text is held once beside
    // the scanner's buffer. Nothing else is appended while a cell is open.
    size_t start = 0;
    std::string scratch;
    for (auto t = r.next(); t != XmlScanner::EndDocument; t = r.next()) {
        if (t == XmlScanner::Characters) {
            if (inCell && (inValue || inText)) sheet.appendText(r.text());
            continue;
        }
        const auto name = r.name();
        if (t == XmlScanner::StartElement) {
            if (name == "c") {
                if (row < 1) throw WorkbookError(QStringLiteral("活頁簿的 %1 有不在列中的儲存格").arg(part));
                const std::string ref = r.value("r");
                col = ref.empty() ? col + 1 : columnOf(ref, row, part);
                const std::string ty = r.value("t");
                type = ty == "s"           ? Type::Shared
                       : ty == "inlineStr" ? Type::Inline
                       : ty == "b"         ? Type::Boolean
                       : (ty == "str" || ty == "e" || ty == "d") ? Type::Text
                                                                 : Type::Number;
                inCell = true;
                start = sheet.textBytes();
            } else if (name == "v") {
                inValue = true;
            } else if (name == "is") {
                inInline = true;
            } else if (name == "t") {
                inText = inInline && depthInPhonetic == 0;
            } else if (name == "rPh") {
                ++depthInPhonetic;
            } else if (name == "row") {
                // A row without a number follows the one before.
                const std::string number = r.value("r");
                row = number.empty() ? row + 1 : rowNumber(number);
                col = 0;
                sheet.noteRow(row);
            }
            continue;
        }
        if (name == "v") {
            inValue = false;
        } else if (name == "t") {
            inText = false;
        } else if (name == "is") {
            inInline = false;
        } else if (name == "rPh") {
            --depthInPhonetic;
        } else if (name == "c") {
            // A cell inside a cell: the inner one took the text.
            if (!inCell) start = sheet.textBytes();
            inCell = false;
            const std::string_view value = sheet.textFrom(start);
            switch (type) {
            case Type::Shared: {
                if (value.empty()) {
                    sheet.addCell(row, col, std::string_view());
                    break;
                }
                const int index = toInt(value, -1);
                if (index < 0 || size_t(index) >= shared.size())
                    throw WorkbookError(QStringLiteral("活頁簿的 %1 指向不存在的共用字串 %2")
                                            .arg(part, qs(std::string(value.substr(0, 20)))));
                sheet.dropTextFrom(start);
                sheet.addSharedCell(row, col, shared[size_t(index)].offset, shared[size_t(index)].length);
                break;
            }
            case Type::Inline:
            case Type::Text: {
                const std::string_view decoded = unescape(value, scratch);
                if (decoded.data() == value.data()) {
                    sheet.addSharedCell(row, col, start, value.size());
                } else {
                    sheet.dropTextFrom(start);
                    sheet.addCell(row, col, decoded);
                }
                break;
            }
            case Type::Boolean: {
                const bool empty = value.empty();
                const bool truth = toInt(value, 0) != 0;
                sheet.dropTextFrom(start);
                sheet.addCell(row, col, empty ? std::string_view() : truth ? "TRUE" : "FALSE");
                break;
            }
            case Type::Number: {
                if (value.empty()) {
                    sheet.addCell(row, col, std::string_view());
                    break;
                }
                double v = 0;
                const char* begin = value.data() + (value[0] == '+' ? 1 : 0);
                const auto res = std::from_chars(begin, value.data() + value.size(), v);
                if (res.ec == std::errc() && res.ptr == value.data() + value.size()) {
                    char text[40];
                    const size_t length = GeneralNumberChars(v, text);
                    sheet.dropTextFrom(start);
                    sheet.addCell(row, col, std::string_view(text, length));
                } else {
                    sheet.addSharedCell(row, col, start, value.size());
                }
                break;
            }
            }
        } else if (name == "sheetData") {
            break;  // nothing after the cells concerns us but the part's checksum
        }
    }
    r.finish();
}

SheetCells readPackage(zip_t* z);

}  // namespace

SheetCells ReadXlsx(const QString& path) {
    const QString fileName = QFileInfo(path).fileName();
    int code = 0;
    std::unique_ptr<zip_t, ZipCloser> zip(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code));
    if (!zip) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString problem = zipProblem(&error);
        zip_error_fini(&error);
        throw WorkbookError(QStringLiteral("檔案 %1 不是完整的 .xlsx 活頁簿：%2").arg(fileName, problem));
    }
    try {
        return readPackage(zip.get());
    } catch (const WorkbookError& e) {
        throw WorkbookError(QStringLiteral("檔案 %1 無法讀取：%2").arg(fileName, e.message()));
    }
}

namespace {

zip_uint64_t declaredSize(zip_t* zip, const QString& part) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(zip, part.toUtf8().constData(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return 0;
    return std::min(st.size, kMaxPartBytes);
}

SheetCells readPackage(zip_t* z) {
    // The workbook part, named by the package's own relationships.
    QString workbookPart = readRelationships(z, QStringLiteral("_rels/.rels"), QString()).officeDocument;
    if (workbookPart.isEmpty()) workbookPart = QStringLiteral("xl/workbook.xml");
    if (!hasPart(z, workbookPart))
        throw WorkbookError(QStringLiteral("檔案裡沒有活頁簿"));
    const QString workbookFolder = QFileInfo(workbookPart).path();
    const QString relsPart = workbookFolder + QStringLiteral("/_rels/") + QFileInfo(workbookPart).fileName() +
                             QStringLiteral(".rels");
    const Relationships rels = readRelationships(z, relsPart, workbookFolder);

    // The sheets in tab order and the active tab.
    QStringList sheetIds;
    int activeTab = 0;
    {
        PartReader r(z, workbookPart);
        for (auto t = r.next(); t != XmlScanner::EndDocument; t = r.next()) {
            if (t != XmlScanner::StartElement) continue;
            // The sheet's id attribute is in the relationships namespace, whatever its prefix.
            if (r.name() == "workbookView") activeTab = toInt(r.value("activeTab"), 0);
            else if (r.name() == "sheet") sheetIds << qs(r.value("id"));
        }
        r.finish();
    }
    if (sheetIds.isEmpty()) throw WorkbookError(QStringLiteral("活頁簿沒有工作表"));
    if (activeTab < 0 || activeTab >= sheetIds.size()) activeTab = 0;
    const QString sheetPart = rels.partById.value(sheetIds[activeTab]);
    if (sheetPart.isEmpty() || !hasPart(z, sheetPart))
        throw WorkbookError(QStringLiteral("找不到作用中的工作表"));
    const QString sharedPart = rels.sharedStrings != sheetPart && hasPart(z, rels.sharedStrings) ? rels.sharedStrings : QString();

    // Room for what the parts can hold at most, by their declared sizes (no
    // more is ever read): no text is longer than the part it is in, and no
    // cell shorter than "<c><v>1</v></c>". The room is only reserved; pages
    // are taken as they are filled.
    const zip_uint64_t sheetBytes = declaredSize(z, sheetPart);
    const zip_uint64_t sharedBytes = sharedPart.isEmpty() ? 0 : declaredSize(z, sharedPart);
    SheetCells sheet;
    sheet.reserve(size_t(sheetBytes + sharedBytes), size_t(sheetBytes / 15));
    std::vector<SharedString> shared;
    if (!sharedPart.isEmpty()) shared = readSharedStrings(z, sharedPart, sheet);
    readSheet(z, sheetPart, shared, sheet);
    sheet.finish();
    return sheet;
}

}  // namespace

}  // namespace morvane
