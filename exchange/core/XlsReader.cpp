// The .xls reader: Excel 5.0 to 2003 workbooks (BIFF5, BIFF7 and BIFF8
// records) in a Compound File. It reads the workbook globals (code page,
// the active tab, where each sheet starts, the shared strings) and then the
// cells of the active sheet. Every length and index read from the file is
// checked before it is used.

#include "exchange/core/BiffRecords.h"
#include "exchange/core/Bytes.h"
#include "exchange/core/CompoundFile.h"
#include "exchange/core/Workbook.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <optional>

namespace morvane {

namespace {

using namespace biff;

struct Encrypted {};

// One record: its type and body, and where the next one starts.
struct Record {
    uint16_t type = 0;
    const unsigned char* body = nullptr;
    uint32_t size = 0;
    size_t next = 0;
};

class Stream {
public:
    Stream(std::string_view bytes) : p_(reinterpret_cast<const unsigned char*>(bytes.data())), n_(bytes.size()) {}
    size_t size() const { return n_; }
    // The record at `at`; false at the end of the stream.
    bool at(size_t at, Record& r) const {
        if (at >= n_) return false;
        if (n_ - at < 4) throw WorkbookError("活頁簿的記錄超出資料流的結尾");
        r.type = ReadU16(p_ + at);
        r.size = ReadU16(p_ + at + 2);
        if (n_ - at - 4 < r.size) throw WorkbookError("活頁簿的記錄超出資料流的結尾");
        r.body = p_ + at + 4;
        r.next = at + 4 + r.size;
        return true;
    }

private:
    const unsigned char* p_;
    size_t n_;
};

// Text gathered as UTF-8.
struct Utf8 {
    std::string out;
    char16_t high = 0;  // a high surrogate waiting for its pair

    void clear() {
        out.clear();
        high = 0;
    }
    void code(uint32_t c) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    void latin1(const unsigned char* p, size_t count) {
        flush();
        for (size_t i = 0; i < count; ++i) {
            if (p[i] < 0x80)
                out.push_back(char(p[i]));
            else
                code(p[i]);
        }
    }
    void utf16(const unsigned char* p, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const char16_t c = char16_t(ReadU16(p + 2 * i));
            if (high) {
                if (c >= 0xDC00 && c <= 0xDFFF) {
                    code(0x10000 + ((uint32_t(high) - 0xD800) << 10) + (c - 0xDC00));
                    high = 0;
                    continue;
                }
                flush();
            }
            if (c >= 0xD800 && c <= 0xDBFF)
                high = c;
            else if (c >= 0xDC00 && c <= 0xDFFF)
                code(0xFFFD);
            else
                code(c);
        }
    }
    // A high surrogate with no pair stands for a character that is not there.
    void flush() {
        if (high) code(0xFFFD);
        high = 0;
    }
};

// The body of a record and of the CONTINUE records after it, read as one.
// A text's characters that go on in a CONTINUE record are preceded there by
// a byte that says whether they are stored one or two bytes each.
class Pieces {
public:
    Pieces(const Stream& s, const unsigned char* p, size_t left, size_t next) : s_(s), p_(p), left_(left), next_(next) {}

    bool atEnd() {
        while (left_ == 0)
            if (!nextPiece()) return true;
        return false;
    }
    uint8_t u8() {
        if (atEnd()) throw WorkbookError("活頁簿的記錄比它的內容短");
        --left_;
        return *p_++;
    }
    uint16_t u16() {
        const uint16_t lo = u8();
        return uint16_t(lo | (u8() << 8));
    }
    uint32_t u32() {
        const uint32_t lo = u16();
        return lo | (uint32_t(u16()) << 16);
    }
    void skip(uint64_t count) {
        while (count > 0) {
            if (atEnd()) throw WorkbookError("活頁簿的記錄比它的內容短");
            const size_t n = size_t(std::min<uint64_t>(count, left_));
            p_ += n;
            left_ -= n;
            count -= n;
        }
    }
    void chars(uint32_t count, bool high, Utf8& text) {
        while (count > 0) {
            if (left_ == 0) {
                if (!nextPiece()) throw WorkbookError("活頁簿的文字比它的記錄長");
                if (left_ == 0) continue;
                high = (*p_ & 1) != 0;
                ++p_;
                --left_;
                continue;
            }
            const size_t width = high ? 2 : 1;
            const size_t n = std::min<size_t>(count, left_ / width);
            if (n == 0) throw WorkbookError("活頁簿的文字在記錄之間斷開");
            if (high)
                text.utf16(p_, n);
            else
                text.latin1(p_, n);
            p_ += n * width;
            left_ -= n * width;
            count -= uint32_t(n);
        }
        text.flush();
    }
    // A BIFF8 text: its length, a flag byte, the lengths of its formatting
    // runs and of its phonetic part where the flags say so, its characters,
    // then those runs and that part, which are skipped.
    void unicodeString(Utf8& text) {
        const uint16_t count = u16();
        const uint8_t flags = u8();
        const uint16_t runs = (flags & 0x08) ? u16() : 0;
        const uint32_t phonetic = (flags & 0x04) ? u32() : 0;
        chars(count, (flags & 0x01) != 0, text);
        skip(uint64_t(runs) * 4 + phonetic);
    }
    // Bytes as they are, for a BIFF5 text in the workbook's code page.
    void bytes(uint32_t count, std::string& out) {
        while (count > 0) {
            if (atEnd()) throw WorkbookError("活頁簿的文字比它的記錄長");
            const size_t n = std::min<size_t>(count, left_);
            out.append(reinterpret_cast<const char*>(p_), n);
            p_ += n;
            left_ -= n;
            count -= uint32_t(n);
        }
    }

private:
    bool nextPiece() {
        Record r;
        if (!s_.at(next_, r) || r.type != kContinue) return false;
        p_ = r.body;
        left_ = r.size;
        next_ = r.next;
        return true;
    }
    const Stream& s_;
    const unsigned char* p_;
    size_t left_;
    size_t next_;
};

QString olderFormat(uint16_t bof) {
    switch (bof) {
    case kBof2: return QStringLiteral("Excel 2.x（BIFF2）");
    case kBof3: return QStringLiteral("Excel 3.0（BIFF3）");
    default: return QStringLiteral("Excel 4.0（BIFF4）");
    }
}

WorkbookError olderRefused(uint16_t bof) {
    return WorkbookError(QStringLiteral("這是 %1 的舊格式活頁簿，只能讀取 Excel 5.0 以後的 .xls；請先在試算表程式裡另存新檔")
                             .arg(olderFormat(bof)));
}

QStringDecoder decoderFor(uint16_t codePage) {
    QStringDecoder d;
    switch (codePage) {
    case 367: d = QStringDecoder("US-ASCII"); break;
    case 1200: d = QStringDecoder(QStringDecoder::Utf16LE); break;
    case 10000:
    case 32768: d = QStringDecoder("macintosh"); break;
    case 32769: d = QStringDecoder("windows-1252"); break;
    default:
        d = QStringDecoder(QByteArray("windows-" + QByteArray::number(codePage)).constData());
        if (!d.isValid()) d = QStringDecoder(QByteArray("cp" + QByteArray::number(codePage)).constData());
    }
    if (!d.isValid()) throw WorkbookError(QStringLiteral("不支援活頁簿的字碼頁 %1").arg(codePage));
    return d;
}

const char* errorText(uint8_t code) {
    switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    default: return "";
    }
}

double rkValue(uint32_t rk) {
    double v;
    if (rk & 0x02) {
        v = double(int32_t(rk) >> 2);
    } else {
        const uint64_t bits = uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    return (rk & 0x01) ? v / 100 : v;
}

class Reader {
public:
    explicit Reader(std::string_view stream) : s_(stream) {}

    SheetCells read() {
        // Room from the stream's size, so a large sheet is not copied as it
        // grows: its texts as UTF-8 seldom take more than twice their bytes,
        // and a cell record is ten bytes or more (six in a MULRK). Only what
        // is used is ever touched.
        sheet_.reserve(s_.size() * 2, s_.size() / 10);
        readGlobals();
        if (sheetAt_.empty()) throw WorkbookError("活頁簿沒有工作表");
        if (active_ >= sheetAt_.size()) active_ = 0;
        readSheet(sheetAt_[active_]);
        sheet_.finish();
        return std::move(sheet_);
    }

private:
    Stream s_;
    bool biff8_ = true;
    std::optional<QStringDecoder> decoder_;
    size_t active_ = 0;
    bool window1Seen_ = false;
    std::vector<uint32_t> sheetAt_;
    struct Shared {
        uint32_t offset, length;
    };
    std::vector<Shared> shared_;
    SheetCells sheet_;
    Utf8 text_;
    std::string raw_;

    void checkBof(const Record& r) {
        if (r.type == kBof2 || r.type == kBof3 || r.type == kBof4) throw olderRefused(r.type);
        if (r.type != kBof || r.size < 4) throw WorkbookError("檔案裡沒有活頁簿");
    }

    void readGlobals() {
        Record r;
        if (!s_.at(0, r)) throw WorkbookError("活頁簿是空的");
        checkBof(r);
        const uint16_t version = ReadU16(r.body);
        if (version < 0x0500) throw olderRefused(kBof4);
        biff8_ = version >= 0x0600;
        if (ReadU16(r.body + 2) != 0x0005) throw WorkbookError("活頁簿缺少全域區段");
        for (size_t at = r.next; s_.at(at, r); at = r.next) {
            switch (r.type) {
            case kEof: return;
            case kFilePass: throw Encrypted();
            case kCodePage:
                if (r.size >= 2 && !biff8_) decoder_ = decoderFor(ReadU16(r.body));
                break;
            case kWindow1:
                if (r.size >= 12 && !window1Seen_) active_ = ReadU16(r.body + 10);
                window1Seen_ = true;
                break;
            case kBoundSheet:
                if (r.size < 6) throw WorkbookError("活頁簿的工作表清單已損壞");
                sheetAt_.push_back(ReadU32(r.body));
                break;
            case kSst:
                if (biff8_) readSharedStrings(r);
                break;
            default: break;
            }
        }
    }

    void readSharedStrings(const Record& r) {
        if (r.size < 8) throw WorkbookError("活頁簿的共用字串表已損壞");
        const uint32_t count = ReadU32(r.body + 4);
        // No string takes fewer than three bytes: the count cannot make us
        // reserve more than the stream could hold.
        shared_.reserve(std::min<size_t>(count, s_.size() / 3));
        Pieces p(s_, r.body + 8, r.size - 8, r.next);
        for (uint32_t i = 0; i < count; ++i) {
            // Some programs count more strings than they write.
            if (p.atEnd()) break;
            text_.clear();
            p.unicodeString(text_);
            const size_t at = sheet_.appendText(text_.out);
            if (at + text_.out.size() > UINT32_MAX) throw WorkbookError(QStringLiteral("工作表的文字超過 4 GB"));
            shared_.push_back({uint32_t(at), uint32_t(text_.out.size())});
        }
    }

    // A BIFF5 text of `count` bytes in the workbook's code page.
    void codePageText(Pieces& p, uint32_t count) {
        raw_.clear();
        p.bytes(count, raw_);
        text_.clear();
        if (std::all_of(raw_.begin(), raw_.end(), [](char c) { return (c & 0x80) == 0; })) {
            text_.out = raw_;
            return;
        }
        if (!decoder_) decoder_ = decoderFor(1252);
        decoder_->resetState();
        const QString decoded = decoder_->decode(QByteArrayView(raw_.data(), qsizetype(raw_.size())));
        const QByteArray utf8 = decoded.toUtf8();
        text_.out.assign(utf8.constData(), size_t(utf8.size()));
    }

    // A cell's text that starts inside a record and may go on in CONTINUE records.
    void cellText(const Record& r, size_t from) {
        Pieces p(s_, r.body + from, r.size - from, r.next);
        if (biff8_) {
            text_.clear();
            p.unicodeString(text_);
        } else {
            codePageText(p, p.u16());
        }
    }

    void number(int row, int col, double v) {
        char buf[40];
        sheet_.addCell(row, col, std::string_view(buf, GeneralNumberChars(v, buf)));
    }

    void readSheet(uint32_t start) {
        Record r;
        if (!s_.at(start, r)) throw WorkbookError("工作表的位置超出活頁簿");
        if (r.type != kBof) throw WorkbookError("工作表的位置上沒有工作表");
        int depth = 1;  // a chart inside the sheet brings BOF ... EOF of its own
        // A formula whose text result comes in the STRING record after it.
        int pendingRow = 0, pendingCol = 0;
        auto flushPending = [&] {
            if (pendingRow) sheet_.addCell(pendingRow, pendingCol, std::string_view());
            pendingRow = 0;
        };
        for (size_t at = r.next; depth > 0 && s_.at(at, r); at = r.next) {
            if (r.type == kBof) {
                ++depth;
                continue;
            }
            if (r.type == kEof) {
                --depth;
                continue;
            }
            if (depth != 1) continue;
            if (r.type == kString) {
                if (pendingRow) {
                    cellText(r, 0);
                    sheet_.addCell(pendingRow, pendingCol, text_.out);
                    pendingRow = 0;
                }
                continue;
            }
            if (r.type == kContinue || r.type == kSharedFormula || r.type == kArray || r.type == kTable) continue;
            flushPending();
            const bool isCell = r.type == kBlank || r.type == kMulBlank || r.type == kNumber || r.type == kRk ||
                                r.type == kMulRk || r.type == kLabel || r.type == kRString || r.type == kLabelSst ||
                                r.type == kBoolErr || r.type == kFormula;
            if (r.type == kRow) {
                if (r.size < 2) throw WorkbookError("工作表的列記錄太短");
                sheet_.noteRow(ReadU16(r.body) + 1);
                continue;
            }
            if (!isCell) continue;
            if (r.size < 6) throw WorkbookError("工作表的儲存格記錄太短");
            const int row = ReadU16(r.body) + 1;
            const int col = ReadU16(r.body + 2) + 1;
            auto need = [&](uint32_t bytes) {
                if (r.size < bytes) throw WorkbookError("工作表的儲存格記錄太短");
            };
            switch (r.type) {
            case kBlank: sheet_.addCell(row, col, std::string_view()); break;
            case kMulBlank:
                for (uint32_t i = 0; i < (r.size - 6) / 2; ++i) sheet_.addCell(row, col + int(i), std::string_view());
                break;
            case kNumber:
                need(14);
                number(row, col, ReadF64(r.body + 6));
                break;
            case kRk:
                need(10);
                number(row, col, rkValue(ReadU32(r.body + 6)));
                break;
            case kMulRk: {
                const uint32_t n = (r.size - 6) / 6;
                for (uint32_t i = 0; i < n; ++i) number(row, col + int(i), rkValue(ReadU32(r.body + 4 + 6 * i + 2)));
                break;
            }
            case kLabel:
            case kRString:
                need(8);
                cellText(r, 6);
                sheet_.addCell(row, col, text_.out);
                break;
            case kLabelSst: {
                need(10);
                const uint32_t index = ReadU32(r.body + 6);
                if (!biff8_ || index >= shared_.size())
                    throw WorkbookError(QStringLiteral("儲存格 %1 指向不存在的共用字串 %2").arg(cellName(row, col)).arg(index));
                sheet_.addSharedCell(row, col, shared_[index].offset, shared_[index].length);
                break;
            }
            case kBoolErr:
                need(8);
                if (r.body[7])
                    sheet_.addCell(row, col, std::string_view(errorText(r.body[6])));
                else
                    sheet_.addCell(row, col, std::string_view(r.body[6] ? "TRUE" : "FALSE"));
                break;
            case kFormula: {
                need(20);
                const unsigned char* v = r.body + 6;
                if (v[6] != 0xFF || v[7] != 0xFF) {
                    number(row, col, ReadF64(v));
                    break;
                }
                switch (v[0]) {
                case 0:
                    pendingRow = row;
                    pendingCol = col;
                    break;
                case 1: sheet_.addCell(row, col, std::string_view(v[2] ? "TRUE" : "FALSE")); break;
                case 2: sheet_.addCell(row, col, std::string_view(errorText(v[2]))); break;
                default: sheet_.addCell(row, col, std::string_view()); break;
                }
                break;
            }
            default: break;
            }
        }
        flushPending();
    }

    static QString cellName(int row, int col) {
        QString letters;
        for (int c = col; c > 0; c = (c - 1) / 26) letters.prepend(QChar(u'A' + (c - 1) % 26));
        return letters + QString::number(row);
    }
};

// A bare BIFF stream that starts with its BOF record, as some old programs
// write without a Compound File around it.
bool startsWithBof(const char* data, size_t size) {
    if (size < 4) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const uint16_t type = ReadU16(p);
    return (type == kBof2 || type == kBof3 || type == kBof4 || type == kBof) && ReadU16(p + 2) <= 32;
}

}  // namespace

bool LooksLikeXls(const char* data, size_t size) {
    return CompoundFileReader::hasSignature(data, size) || startsWithBof(data, size);
}

SheetCells ReadXlsBytes(const char* data, size_t size, const QString& displayName) {
    try {
        std::string_view stream;
        std::string storage;
        if (CompoundFileReader::hasSignature(data, size)) {
            const CompoundFileReader file(data, size);
            if (!file.stream(u"Workbook", stream, storage) && !file.stream(u"Book", stream, storage))
                throw WorkbookError("檔案裡沒有活頁簿");
        } else if (startsWithBof(data, size)) {
            stream = std::string_view(data, size);
        } else {
            throw WorkbookError("不是 .xls 活頁簿");
        }
        return Reader(stream).read();
    } catch (const Encrypted&) {
        throw WorkbookError(QStringLiteral("檔案 %1 有密碼保護，無法讀取").arg(displayName));
    } catch (const WorkbookError& e) {
        throw WorkbookError(QStringLiteral("檔案 %1 無法讀取：%2").arg(displayName, e.message()));
    }
}

SheetCells ReadXls(const QString& path) {
    const QString fileName = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw WorkbookError(QStringLiteral("無法開啟檔案 %1：%2").arg(fileName, file.errorString()));
    // Read, not mapped: a file cut short by another program while we read
    // it must give an error, not a bus error.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw WorkbookError(QStringLiteral("無法讀取檔案 %1：%2").arg(fileName, file.errorString()));
    if (bytes.isEmpty()) throw WorkbookError(QStringLiteral("檔案 %1 是空的").arg(fileName));
    return ReadXlsBytes(bytes.constData(), size_t(bytes.size()), fileName);
}

}  // namespace morvane
