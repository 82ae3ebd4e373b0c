// The .xlsx reader: a zip archive of XML parts. We read the workbook part
// for the sheet list and the active tab, its relationships for the parts'
// names, the shared strings and the active sheet's cells. Parts are inflated
// and parsed in pieces, so a large sheet is never held whole in memory.

#include "exchange/core/Workbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamReader>

#include <zip.h>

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

// One XML part of the archive, read token by token.
class PartReader {
public:
    PartReader(zip_t* zip, const QString& name) : name_(name) {
        const QByteArray n = name.toUtf8();
        file_.reset(zip_fopen(zip, n.constData(), 0));
        if (!file_) throw WorkbookError(QStringLiteral("活頁簿的 %1 無法讀取：%2").arg(name, zipProblem(zip_get_error(zip))));
    }

    QXmlStreamReader::TokenType next() {
        for (;;) {
            const auto t = xml.readNext();
            if (t != QXmlStreamReader::Invalid) return t;
            if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && !eof_) {
                feed();
                continue;
            }
            if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
                throw WorkbookError(QStringLiteral("活頁簿的 %1 不完整").arg(name_));
            throw WorkbookError(QStringLiteral("活頁簿的 %1 有錯：%2（第 %3 行）")
                                    .arg(name_, xml.errorString())
                                    .arg(xml.lineNumber()));
        }
    }

    QXmlStreamReader xml;

private:
    void feed() {
        buffer_.resize(1 << 18);
        const zip_int64_t n = zip_fread(file_.get(), buffer_.data(), zip_uint64_t(buffer_.size()));
        if (n < 0)
            throw WorkbookError(QStringLiteral("活頁簿的 %1 無法讀取：%2")
                                    .arg(name_, zipProblem(zip_file_get_error(file_.get()))));
        if (n == 0) {
            eof_ = true;
            return;
        }
        xml.addData(QByteArray(buffer_.constData(), qsizetype(n)));
    }

    QString name_;
    std::unique_ptr<zip_file_t, ZipFileCloser> file_;
    QByteArray buffer_;
    bool eof_ = false;
};

bool hasPart(zip_t* zip, const QString& name) {
    return zip_name_locate(zip, name.toUtf8().constData(), 0) >= 0;
}

// A relationship target as a part name: relative to the folder of the part
// that holds the relationships, or from the archive's root with a leading "/".
QString resolveTarget(const QString& baseFolder, const QString& target) {
    if (target.startsWith(QLatin1Char('/'))) return QDir::cleanPath(target.mid(1));
    if (baseFolder.isEmpty() || baseFolder == QLatin1String(".")) return QDir::cleanPath(target);
    return QDir::cleanPath(baseFolder + QLatin1Char('/') + target);
}

// Relationship id → type and part name.
struct Relationship {
    QString type;
    QString part;
};
QHash<QString, Relationship> readRelationships(zip_t* zip, const QString& relsPart, const QString& baseFolder) {
    QHash<QString, Relationship> out;
    if (!hasPart(zip, relsPart)) return out;
    PartReader r(zip, relsPart);
    for (auto t = r.next(); t != QXmlStreamReader::EndDocument; t = r.next()) {
        if (t != QXmlStreamReader::StartElement || r.xml.name() != u"Relationship") continue;
        const auto a = r.xml.attributes();
        if (a.value(QLatin1String("TargetMode")) == u"External") continue;
        out.insert(a.value(QLatin1String("Id")).toString(),
                   {a.value(QLatin1String("Type")).toString(), resolveTarget(baseFolder, a.value(QLatin1String("Target")).toString())});
    }
    return out;
}

// The shared strings, kept in the sheet's arena as (offset, length) pairs.
struct SharedString {
    qsizetype offset;
    qsizetype length;
};
std::vector<SharedString> readSharedStrings(zip_t* zip, const QString& part, SheetCells& sheet) {
    std::vector<SharedString> out;
    PartReader r(zip, part);
    QString text;
    int depthInPhonetic = 0;  // reading aids (<rPh>) are not part of the text
    bool inText = false;
    for (auto t = r.next(); t != QXmlStreamReader::EndDocument; t = r.next()) {
        if (t == QXmlStreamReader::StartElement) {
            const auto name = r.xml.name();
            if (name == u"si") text.clear();
            else if (name == u"rPh") ++depthInPhonetic;
            else if (name == u"t") inText = depthInPhonetic == 0;
        } else if (t == QXmlStreamReader::Characters) {
            if (inText) text.append(r.xml.text());
        } else if (t == QXmlStreamReader::EndElement) {
            const auto name = r.xml.name();
            if (name == u"t") inText = false;
            else if (name == u"rPh") --depthInPhonetic;
            else if (name == u"si") {
                const QString decoded = DecodeEscapedText(text);
                out.push_back({sheet.appendText(decoded), decoded.size()});
            }
        }
    }
    return out;
}

// "AB12" → column 28; 0 when the reference has no letters.
int columnOf(QStringView ref) {
    int col = 0;
    for (QChar ch : ref) {
        const char16_t c = ch.unicode();
        if (c >= u'A' && c <= u'Z') col = col * 26 + (c - u'A' + 1);
        else if (c >= u'a' && c <= u'z') col = col * 26 + (c - u'a' + 1);
        else break;
        if (col > SheetCells::kMaxCols) return SheetCells::kMaxCols + 1;
    }
    return col;
}

int toInt(QStringView text, int fallback) {
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? v : fallback;
}

double toNumber(QStringView text, bool* ok) {
    // Numbers are plain ASCII; from_chars is exact and fast.
    char buf[64];
    const qsizetype n = std::min<qsizetype>(text.size(), qsizetype(sizeof buf));
    for (qsizetype i = 0; i < n; ++i) buf[i] = char(text[i].unicode() < 128 ? text[i].unicode() : '?');
    double v = 0;
    const char* begin = buf;
    if (n > 0 && buf[0] == '+') ++begin;
    const auto res = std::from_chars(begin, buf + n, v);
    *ok = res.ec == std::errc() && res.ptr == buf + n && text.size() <= qsizetype(sizeof buf);
    return v;
}

void readSheet(zip_t* zip, const QString& part, const std::vector<SharedString>& shared, SheetCells& sheet) {
    PartReader r(zip, part);
    enum class Type { Number, Shared, Inline, Text, Boolean };
    int row = 0;
    int col = 0;
    Type type = Type::Number;
    bool inValue = false;   // <v>
    bool inInline = false;  // <is>
    bool inText = false;    // <t> inside <is>, outside a reading aid
    int depthInPhonetic = 0;
    QString value;
    for (auto t = r.next(); t != QXmlStreamReader::EndDocument; t = r.next()) {
        if (t == QXmlStreamReader::Characters) {
            if (inValue || inText) value.append(r.xml.text());
            continue;
        }
        if (t == QXmlStreamReader::StartElement) {
            const auto name = r.xml.name();
            if (name == u"c") {
                const auto a = r.xml.attributes();
                const auto ref = a.value(QLatin1String("r"));
                col = ref.isEmpty() ? col + 1 : columnOf(ref);
                if (col < 1) col = 1;
                const auto ty = a.value(QLatin1String("t"));
                type = ty == u"s"           ? Type::Shared
                       : ty == u"inlineStr" ? Type::Inline
                       : ty == u"b"         ? Type::Boolean
                       : (ty == u"str" || ty == u"e" || ty == u"d") ? Type::Text
                                                                    : Type::Number;
                value.clear();
            } else if (name == u"v") {
                inValue = true;
            } else if (name == u"is") {
                inInline = true;
            } else if (name == u"t") {
                inText = inInline && depthInPhonetic == 0;
            } else if (name == u"rPh") {
                ++depthInPhonetic;
            } else if (name == u"row") {
                row = toInt(r.xml.attributes().value(QLatin1String("r")), row + 1);
                col = 0;
                sheet.noteRow(row);
            }
            continue;
        }
        if (t != QXmlStreamReader::EndElement) continue;
        const auto name = r.xml.name();
        if (name == u"v") {
            inValue = false;
        } else if (name == u"t") {
            inText = false;
        } else if (name == u"is") {
            inInline = false;
        } else if (name == u"rPh") {
            --depthInPhonetic;
        } else if (name == u"c") {
            if (row < 1) throw WorkbookError(QStringLiteral("活頁簿的 %1 有不在列中的儲存格").arg(part));
            switch (type) {
            case Type::Shared: {
                if (value.isEmpty()) {
                    sheet.addCell(row, col, {});
                    break;
                }
                const int index = toInt(value, -1);
                if (index < 0 || size_t(index) >= shared.size())
                    throw WorkbookError(QStringLiteral("活頁簿的 %1 指向不存在的共用字串 %2").arg(part, value));
                sheet.addSharedCell(row, col, shared[size_t(index)].offset, shared[size_t(index)].length);
                break;
            }
            case Type::Inline:
            case Type::Text:
                sheet.addCell(row, col, DecodeEscapedText(value));
                break;
            case Type::Boolean:
                sheet.addCell(row, col,
                              value.isEmpty() ? QString()
                              : toInt(value, 0) != 0 ? QStringLiteral("TRUE")
                                                     : QStringLiteral("FALSE"));
                break;
            case Type::Number: {
                if (value.isEmpty()) {
                    sheet.addCell(row, col, {});
                    break;
                }
                bool ok = false;
                const double v = toNumber(value, &ok);
                sheet.addCell(row, col, ok ? GeneralNumberText(v) : value);
                break;
            }
            }
        } else if (name == u"sheetData") {
            break;  // nothing after the cells concerns us
        }
    }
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

SheetCells readPackage(zip_t* z) {

    // The workbook part, named by the package's own relationships.
    QString workbookPart = QStringLiteral("xl/workbook.xml");
    for (const Relationship& rel : readRelationships(z, QStringLiteral("_rels/.rels"), QString()))
        if (rel.type.endsWith(QLatin1String("/officeDocument"))) workbookPart = rel.part;
    if (!hasPart(z, workbookPart))
        throw WorkbookError(QStringLiteral("檔案裡沒有活頁簿"));
    const QString workbookFolder = QFileInfo(workbookPart).path();
    const QString relsPart = workbookFolder + QStringLiteral("/_rels/") + QFileInfo(workbookPart).fileName() +
                             QStringLiteral(".rels");
    const auto rels = readRelationships(z, relsPart, workbookFolder);

    // The sheets in tab order and the active tab.
    QStringList sheetIds;
    int activeTab = 0;
    {
        PartReader r(z, workbookPart);
        for (auto t = r.next(); t != QXmlStreamReader::EndDocument; t = r.next()) {
            if (t != QXmlStreamReader::StartElement) continue;
            const auto name = r.xml.name();
            if (name == u"workbookView") {
                activeTab = toInt(r.xml.attributes().value(QLatin1String("activeTab")), 0);
            } else if (name == u"sheet") {
                // The id attribute is in the relationships namespace, whatever its prefix.
                QString id;
                for (const auto& a : r.xml.attributes())
                    if (a.name() == u"id") id = a.value().toString();
                sheetIds << id;
            }
        }
    }
    if (sheetIds.isEmpty()) throw WorkbookError(QStringLiteral("活頁簿沒有工作表"));
    if (activeTab < 0 || activeTab >= sheetIds.size()) activeTab = 0;
    const auto sheetRel = rels.constFind(sheetIds[activeTab]);
    if (sheetRel == rels.constEnd() || !hasPart(z, sheetRel->part))
        throw WorkbookError(QStringLiteral("找不到作用中的工作表"));

    SheetCells sheet;
    std::vector<SharedString> shared;
    for (const Relationship& rel : rels)
        if (rel.type.endsWith(QLatin1String("/sharedStrings")) && hasPart(z, rel.part))
            shared = readSharedStrings(z, rel.part, sheet);
    readSheet(z, sheetRel->part, shared, sheet);
    sheet.finish();
    return sheet;
}

}  // namespace

}  // namespace morvane
