// A hostile .xlsx as the import meets it: a file of some 680 KB whose sheet
// part holds 100 million nested <a> elements (about 700 MB once inflated).
// The reader must refuse it quickly and without holding the open elements.
//
//   nesting_file_kb: the file's size;
//   nesting_part_mb: the sheet part's inflated size, as the archive records it;
//   nesting_refusal_s: ReadWorkbook, the import worker's reader, until it
//     raises (median of 3);
//   nesting_peak_rss_mb: the process's peak resident memory during those
//     reads (the peak is reset after the file is written).
// The file is generated once (libzip deflating the part as it is produced,
// never held whole) and cached beside the benchmark databases. The reading is
// the import worker's first step; the window adds only the message shown.
#include "bench/support/Generator.h"
#include "bench/support/Measure.h"
#include "exchange/core/Workbook.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

using namespace morvane;
using namespace morvane::bench;

namespace {

constexpr qint64 kElements = 100'000'000;

// The sheet part, produced piece by piece for libzip as it deflates it.
struct NestedPart {
    std::string head = R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
    std::string tail = "</sheetData></worksheet>";
    quint64 pos = 0;
    quint64 size() const { return head.size() + quint64(kElements) * 7 + tail.size(); }
    // The byte at a position of the part.
    char at(quint64 p) const {
        if (p < head.size()) return head[p];
        p -= head.size();
        const quint64 opens = quint64(kElements) * 3;
        if (p < opens) return "<a>"[p % 3];
        p -= opens;
        const quint64 closes = quint64(kElements) * 4;
        if (p < closes) return "</a>"[p % 4];
        return tail[p - closes];
    }
};

zip_int64_t nestedSource(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* part = static_cast<NestedPart*>(state);
    switch (cmd) {
    case ZIP_SOURCE_OPEN: part->pos = 0; return 0;
    case ZIP_SOURCE_READ: {
        const quint64 n = std::min<quint64>(len, part->size() - part->pos);
        char* out = static_cast<char*>(data);
        for (quint64 i = 0; i < n; ++i) out[i] = part->at(part->pos + i);
        part->pos += n;
        return zip_int64_t(n);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = part->size();
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return 2 * sizeof(int);
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: return -1;
    }
}

bool addText(zip_t* z, const char* name, const char* text) {
    zip_source_t* src = zip_source_buffer(z, text, std::strlen(text), 0);
    return src && zip_file_add(z, name, src, 0) >= 0;
}

// Writes the workbook: its relationships, the workbook part and the nested sheet.
bool writeNestedWorkbook(const QString& path) {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) return false;
    static NestedPart part;
    bool ok = addText(z, "_rels/.rels",
                      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)") &&
              addText(z, "xl/workbook.xml",
                      R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                      R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
                      R"(<sheets><sheet name="A" sheetId="1" r:id="rId1"/></sheets></workbook>)") &&
              addText(z, "xl/_rels/workbook.xml.rels",
                      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)");
    zip_source_t* src = zip_source_function(z, nestedSource, &part);
    ok = ok && src && zip_file_add(z, "xl/worksheets/sheet1.xml", src, 0) >= 0;
    if (!ok) {
        zip_discard(z);
        return false;
    }
    return zip_close(z) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString path = QDir(benchDataDirectory()).filePath(QStringLiteral("nested_100m.xlsx"));
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).path());
        const QString temporary = path + QStringLiteral(".part");
        if (!writeNestedWorkbook(temporary) || !QFile::rename(temporary, path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    printMetric(QStringLiteral("nesting_file_kb"), double(QFileInfo(path).size()) / 1024, QStringLiteral("KB"), 0);
    printMetric(QStringLiteral("nesting_part_mb"), double(NestedPart().size()) / (1 << 20), QStringLiteral("MB"), 0);

    // The peak from here on is the reader's.
    if (QFile clear(QStringLiteral("/proc/self/clear_refs")); clear.open(QIODevice::WriteOnly)) clear.write("5");
    QString message;
    const double seconds = medianSeconds(3, [&] {
        try {
            ReadWorkbook(path);
            message = QStringLiteral("read without an error");
        } catch (const WorkbookError& e) {
            message = e.message();
        }
    });
    std::fprintf(stderr, "%s\n", qPrintable(message));
    printMetric(QStringLiteral("nesting_refusal_s"), seconds, QStringLiteral("s"));
    printMetric(QStringLiteral("nesting_peak_rss_mb"), double(peakResidentMemoryKiB()) / 1024, QStringLiteral("MB"), 1);
    return 0;
}
