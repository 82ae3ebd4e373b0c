// A restore record met at start-up, as any bytes: the record is read
// strictly (what it accepts it writes back to the same bytes, and every name
// in it is a bare name of the program folder), and finishing it changes
// nothing outside the program folder; a record it cannot read changes nothing
// at all.

#include "FuzzSupport.h"

#include "exchange/core/RestoreRecord.h"

#include <QDir>
#include <QFile>
#include <QMap>

namespace {

// The files of a folder with their contents.
QMap<QString, QByteArray> filesOf(const QString& folder) {
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        files.insert(name, fuzz::readAll(folder + QLatin1Char('/') + name));
    return files;
}

void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) fuzz::fail("cannot write", path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto changes = morvane::parseRestoreRecord(text);
    if (changes) {
        if (morvane::restoreRecordText(*changes) != text) fuzz::fail("an accepted record reads back differently");
        for (const morvane::FolderChange& c : *changes)
            for (const QString& name : {c.target, c.temp, c.previous})
                if (name.contains(QLatin1Char('/')) || name.contains(QChar(0)) || name == QLatin1String("..") ||
                    name == QLatin1String("."))
                    fuzz::fail("a record names a file outside the folder:", name);
    }

    // The folder a restore cut short left: earlier files, new ones, held-aside
    // ones, and a file beside the folder that must stay as it is.
    const QString scratch = fuzz::scratchFolder();
    const QString folder = scratch + QStringLiteral("/program");
    QDir().mkpath(folder);
    fuzz::emptyFolder(folder);
    write(scratch + QStringLiteral("/data.db"), "beside the folder");
    write(folder + QStringLiteral("/setup.ini"), "[SETUP]\r\nSetup_Edit_1_Text=before\r\n");
    write(folder + QStringLiteral("/data.db"), "earlier database");
    write(folder + QStringLiteral("/data.db-journal"), "journal");
    write(folder + QStringLiteral("/.data.db.morvane-Ab12Cd.tmp"), "new database");
    write(folder + QStringLiteral("/.setup.ini.morvane-Xy34Zw.tmp"), "[SETUP]\r\nSetup_Edit_1_Text=after\r\n");
    write(folder + QStringLiteral("/.a.db.morvane-Qq1Ww2.old"), "held aside");
    const QMap<QString, QByteArray> outside = filesOf(scratch);
    write(folder + QStringLiteral("/.restore.morvane-Zz9Yy8.rec"), text);
    const QMap<QString, QByteArray> before = filesOf(folder);

    const QString message = morvane::finishInterruptedRestores(folder);
    if (message.isEmpty()) fuzz::fail("a record was found and nothing said");
    if (filesOf(scratch) != outside) fuzz::fail("finishing a record changed what lies beside the folder");
    if (!changes && filesOf(folder) != before) fuzz::fail("a record that cannot be read changed the folder");
    return 0;
}
