// Restoring any archive into a scratch program folder: the restore may refuse
// the archive, never crash or hang, and either way it leaves behind nothing
// but the files a backup holds. A refused archive leaves the folder as it was.

#include "FuzzSupport.h"

#include "exchange/core/Archive.h"

#include <QDir>
#include <QFile>

namespace {

const QByteArray kSettings = "\xEF\xBB\xBF[SETUP]\r\ndatabase_name_Text=data\r\n";

QString programFolder() {
    static const QString folder = [] {
        const QString f = fuzz::scratchFolder() + QStringLiteral("/program");
        QDir().mkpath(f);
        return f;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString folder = programFolder();
    fuzz::emptyFolder(folder);
    {
        QFile f(folder + QStringLiteral("/setup.ini"));
        if (!f.open(QIODevice::WriteOnly) || f.write(kSettings) != kSettings.size()) fuzz::fail("cannot write setup.ini");
    }
    const QString archive = fuzz::writeInput(QStringLiteral("input.backup"), data, size);
    bool restored = true;
    try {
        morvane::extractBackupArchive(folder, archive);
    } catch (const morvane::ArchiveError&) {
        restored = false;
    }
    const QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : left)
        if (!morvane::isRestorableEntryName(name)) fuzz::fail("the restore left a file behind:", name);
    if (!restored) {
        if (left != QStringList{QStringLiteral("setup.ini")}) fuzz::fail("a refused restore changed the folder:", left.join(u' '));
        if (fuzz::readAll(folder + QStringLiteral("/setup.ini")) != kSettings) fuzz::fail("a refused restore changed setup.ini");
    }
    const QStringList beside = QDir(fuzz::scratchFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : beside)
        if (name != QLatin1String("program") && name != QLatin1String("input.backup"))
            fuzz::fail("the restore wrote outside the program folder:", name);
    return 0;
}
