#pragma once
// Reading the PDFs Qt writes, far enough to give them the text drawn: the
// objects through their cross-reference tables, dictionaries, streams and
// ToUnicode maps. It takes only what Qt writes (classic cross-reference
// tables, Flate streams); every read stays inside the bytes given and is
// bounded, whatever they hold.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QStringView>

#include <vector>

namespace morvane::pdf {

bool isSpace(char c);
bool isDelimiter(char c);
// A non-negative decimal number at `pos` (after blanks); -1 when there is none.
qint64 readNumber(const QByteArray& d, qsizetype& pos, qsizetype end);
// The position just after `key` in `dict` where it stands as a whole name; -1 when absent.
qsizetype findKey(const QByteArray& dict, const char* key);
// "/Key N G R" (or "/Key [N G R]"): N, or -1.
int refValue(const QByteArray& dict, const char* key);
// Whether "/Key /Name" is in `dict`.
bool hasName(const QByteArray& dict, const char* key, const char* name);
// "/Key /Name": the name without its slash; empty when absent.
QByteArray nameValue(const QByteArray& dict, const char* key);
// The objects an array of references "/Key [N 0 R M 0 R ...]" names; empty when it is not one.
QList<int> refList(const QByteArray& dict, const char* key);
// The objects a dictionary "/Key << /Name N 0 R ... >>" refers to; empty when it is not one.
QList<int> refsIn(const QByteArray& dict, const char* key);
// What a ToUnicode map names each code with: the first UTF-16 unit of its
// destination (Qt's maps name every glyph with one BMP code point).
QHash<int, int> mapEntries(const QByteArray& cmap);
// `data` Flate-encoded; empty when it cannot be.
QByteArray deflated(const QByteArray& data);
// Appends `v` (at most 0xFFFF) as the four upper-case hex digits of a map's code.
void appendHex4(QByteArray& out, uint v);
void appendUtf16Hex(QByteArray& out, QStringView text);

// The objects of a PDF through its cross-reference tables (classic tables,
// as Qt writes them, following /Prev). Entries are looked up where they
// lie (each is 20 bytes long) rather than all read; a table whose entries
// are not laid out so is read whole.
class Objects {
public:
    static constexpr qsizetype kLongestDictionary = 1 << 20;

    explicit Objects(const QByteArray& pdf) : d(pdf) {}
    // Reads the tables and the trailer; false when they cannot be read.
    bool read();
    // Where object `num` begins; -1 when the tables do not place it in the file.
    qsizetype offsetOf(int num) const;
    // The dictionary of object `num` ("<< ... >>"); empty when it has none.
    QByteArray dict(int num, qsizetype* after = nullptr) const;
    // The data of stream object `num`, inflated when it is Flate-encoded;
    // empty when it cannot be read or would exceed `limit` bytes.
    QByteArray stream(int num, qsizetype limit) const;
    // The objects that begin at or past `from` whose dictionary holds `word`, in the order of the file.
    QList<int> objectsWith(const QByteArray& word, qsizetype from = 0) const;

    const QByteArray& d;
    int size = 0;  // the trailer's /Size
    qint64 startxref = -1;
    QByteArray root, info;  // the trailer's references, "N 0 R"
    int rootNum = -1;

private:
    // The position just after "N G obj" of object `num`; -1 when it is not there.
    qsizetype body(int num) const;
    bool readTables(bool inPlace);
    // The kind ('n' or 'f') of the 20-byte entry at `at`, with its offset;
    // 0 when it is not one.
    char entry(qsizetype at, qsizetype& offset) const;
    // Reads the table at `at` and its trailer; returns /Prev, -1 without, -2 when unreadable.
    qint64 readSection(qint64 at, bool inPlace);

    struct Subsection {
        qint64 first, count;
        qsizetype entries;  // where its first entry lies
    };
    std::vector<Subsection> subsections_;  // the newest table's first
    QHash<int, qsizetype> offsets_;        // every object, when the tables were read whole
    bool whole_ = false;                   // the tables were read into `offsets_`
};

}  // namespace morvane::pdf
