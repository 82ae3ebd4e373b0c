// A restore record met at start-up, as any bytes: the record is read
// strictly (what it accepts it writes back to the same bytes, and every name
// in it is a bare name of the program folder), and finishing it changes
// nothing outside the program folder; a record of leftovers only touches
// nothing but its held-aside files; a record it cannot read loses nothing:
// it and the temporary files are moved whole into one new subfolder, and
// everything else stays as it was.

#include "FuzzSupport.h"

#include "exchange/core/RestoreRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <algorithm>

namespace {

// The files of a folder with their contents (a subfolder as "<dir>").
QMap<QString, QByteArray> filesOf(const QString& folder) {
    QMap<QString, QByteArray> files;
    for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        files.insert(fi.fileName(), fi.isDir() ? QByteArray("<dir>") : fuzz::readAll(fi.filePath()));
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
    for (const QString& sub : QDir(folder).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
        QDir(folder + QLatin1Char('/') + sub).removeRecursively();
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

    // Leftovers only, or nothing at all: nothing to say.
    const bool leftovers = changes && std::all_of(changes->begin(), changes->end(), [](const morvane::FolderChange& c) { return c.leftover; });
    const QString message = morvane::finishInterruptedRestores(folder);
    if (message.isEmpty() && !leftovers) fuzz::fail("a record was found and nothing said");
    if (filesOf(scratch) != outside) fuzz::fail("finishing a record changed what lies beside the folder");
    QMap<QString, QByteArray> after = filesOf(folder);
    if (leftovers) {
        // Only held-aside files go.
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (!it.key().endsWith(QLatin1String(".old")) && !it.key().endsWith(QLatin1String(".rec")) &&
                after.value(it.key()) != it.value())
                fuzz::fail("a record of leftovers changed", it.key());
    }
    if (!changes) {
        // Whatever left the folder is in the one new subfolder, whole.
        QStringList subs;
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (it.value() == "<dir>" && !before.contains(it.key())) subs << it.key();
        if (subs.size() != 1) fuzz::fail("a record that cannot be read was not set aside:", subs.join(u' '));
        const QString aside = subs.front();
        after.remove(aside);
        for (const auto& [name, bytes] : filesOf(folder + QLatin1Char('/') + aside).asKeyValueRange())
            after.insert(name.startsWith(QLatin1String("restore.morvane-")) ? QLatin1Char('.') + name : name, bytes);
        if (after != before) fuzz::fail("a record that cannot be read lost or changed a file");
        if (morvane::restorePending(folder)) fuzz::fail("a record set aside still holds restores back");
    }
    return 0;
}
