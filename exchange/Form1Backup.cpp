// The main window's backup archives: the manual backup, the restore and the
// backup at exit. The connection is closed while an archive is written or
// read, so that the database files are complete on disk and free to replace.

#include "app/Form1.h"

#include "app/Dialogs.h"
#include "app/Globals.h"
#include "app/StyleLayer.h"
#include "app/core/TempFiles.h"
#include "exchange/BackupArchives.h"
#include "exchange/core/Archive.h"
#include "exchange/core/RestoreRecord.h"
#include "records/core/Database.h"
#include "settings/core/IniFile.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <optional>

#include <climits>

namespace morvane {

namespace {

const QString kBackupFilter = QStringLiteral("Backup (Backup*.backup)");

// The archive work runs while the event loop goes on; a preview rebuild then
// would open the database again under the work's feet. A rebuild that came
// due while the file dialog was up has opened it already: it is closed again
// here, so the work always meets a closed database. The browse query's re-run
// afterwards restarts the open tab's rebuild.
void holdPreviewRebuilds(TForm1& form) {
    form.HoldPreviewRebuilds();
    form.GuardedDisconnect();
}

void showProgressBar(TForm1& form) {
    form.zip_progress = 0;
    form.ProgressBar1->setValue(0);
    form.ProgressBar1->show();
}

}  // namespace

void TForm1::wireBackup() {
    backup_archives = new BackupArchives(this);
    connect(BitBtn11, &QPushButton::clicked, this, [this] { guarded([this] { BitBtn11Click(); }); });
    connect(BitBtn12, &QPushButton::clicked, this, [this] { guarded([this] { BitBtn12Click(); }); });
}

bool TForm1::RefuseWhileImporting() {
    if (!import_running) return false;
    ShowMessage(QStringLiteral("資料匯入中，請等匯入完成後再操作!"));
    return true;
}

void TForm1::GuardedDisconnect() {
    try {
        FDConnection1->setConnected(false);
    } catch (const std::exception& e) {
        ShowMessage(QString::fromUtf8(e.what()));
    }
}

void TForm1::GuardedConnect() {
    try {
        FDConnection1->setConnected(true);
    } catch (const std::exception& e) {
        ShowMessage(QString::fromUtf8(e.what()));
    }
}

void TForm1::OnZipProgressEvent(const QString&, qint64 uncompressedSize, qint64 position) {
    // The bar counts in int: a database beyond 2 GB is shown in coarser steps.
    int shift = 0;
    while ((uncompressedSize >> shift) > INT_MAX) ++shift;
    ProgressBar1->setMaximum(int(uncompressedSize >> shift));
    zip_progress = int(position >> shift);
    // The idle handler hides the bar at the end of each entry; the next one shows it again.
    if (zip_progress < ProgressBar1->maximum()) ProgressBar1->show();
}

QString TForm1::WriteBackupArchive(const QString& archivePath) {
    holdPreviewRebuilds(*this);
    const QString folder = program_folder;
    QString notice;
    backup_archives->run(
        [&](const ArchiveProgress& report) {
            removeLeftoverTempFiles(folder, SweptFolder::Program);
            removeLeftoverTempFiles(QFileInfo(archivePath).absolutePath(), SweptFolder::Other);
            notice = writeBackupArchive(folder, archivePath, report);
        },
        [this](const QString& name, qint64 size, qint64 pos) { OnZipProgressEvent(name, size, pos); });
    return notice;
}

QString TForm1::ExtractBackupArchive(const QString& targetFolder, const QString& archivePath) {
    holdPreviewRebuilds(*this);
    const QString kept = KeptDatabaseName();
    QString notice;
    backup_archives->run(
        [&](const ArchiveProgress& report) {
            removeLeftoverTempFiles(targetFolder, SweptFolder::Program);
            notice = extractBackupArchive(targetFolder, archivePath, report, kept);
        },
        [this](const QString& name, qint64 size, qint64 pos) { OnZipProgressEvent(name, size, pos); });
    return notice;
}

void TForm1::BitBtn11Click() {
    if (RefuseWhileImporting()) return;
    const QString sql = FDQuery->sqlText();
    GuardedDisconnect();
    const QString path = dialogs().saveFileName(
        QStringLiteral("手動備份"), program_folder + backupFileName(QDateTime::currentDateTime()), kBackupFilter,
        QStringLiteral("backup"));
    QString notice;
    if (!path.isEmpty()) {
        showProgressBar(*this);
        // A failed backup is reported; the database opens again all the same.
        guarded([&] { notice = WriteBackupArchive(path); });
    }
    GuardedConnect();
    open_database = database_name->text();
    RunQuery(sql);
    if (!notice.isEmpty()) ShowMessage(notice);
}

void TForm1::BitBtn12Click() {
    if (RefuseWhileImporting()) return;
    const QString sql = FDQuery->sqlText();
    GuardedDisconnect();
    const QString path = dialogs().openFileName(QStringLiteral("手動還原"), program_folder, kBackupFilter);
    QString notice;
    bool halfDone = false;
    if (!path.isEmpty()) {
        showProgressBar(*this);
        // A refused archive leaves the folder as it was; what follows reopens it.
        guarded([&] {
            try {
                notice = ExtractBackupArchive(program_folder, path);
            } catch (const ArchiveError& e) {
                if (!e.unfinished()) throw;
                halfDone = true;
                ShowMessage(e.message() + QLatin1Char('\n') + restoreEndsProgramText());
            }
        });
    }
    // A restore left half done: the folder holds neither the earlier files
    // nor the archive's, and what the user wrote into it now the next start
    // would lose. Nothing of it is opened again; the program ends.
    if (halfDone) {
        terminateProgram();
        return;
    }
    // The settings on disk name the database to open (one that can be a file).
    // Settings that cannot be read keep the open database; the load below
    // says why, once.
    std::optional<IniFile> ini;
    try {
        ini.emplace(program_folder + QStringLiteral("setup.ini"));
    } catch (const IniError&) {
        database_name->setText(KeptDatabaseName());
    }
    if (ini) {
        const QString named =
            ini->ReadString(QStringLiteral("SETUP"), QStringLiteral("database_name_Text"), QStringLiteral("data"));
        database_name->setText(usableDatabaseName(named, KeptDatabaseName()));
        ini->UpdateFile();
    }
    GuardedConnect();
    open_database = database_name->text();
    RunQuery(sql);
    guarded([this] { LoadSettings(program_folder + QStringLiteral("setup.ini")); });
    HideUncheckedColumns();
    LayoutFieldRows();
    ApplyColumnWidths();
    UpdateFieldCaptions();
    UpdateGridHeader();
    StyleLayer::setStyle(style_name->currentText(), true);
    if (!notice.isEmpty()) ShowMessage(notice);
}

void TForm1::AutoBackup() {
    if (RefuseWhileImporting()) return;
    GuardedDisconnect();
    const QString folder = program_folder + QStringLiteral("Backup");
    if (!QDir(folder).exists()) QDir().mkdir(folder);
    showProgressBar(*this);
    QString notice;
    try {
        notice = WriteBackupArchive(folder + QLatin1Char('/') + backupFileName(QDateTime::currentDateTime()));
    } catch (const std::exception& e) {
        throw ArchiveError(QStringLiteral("自動備份失敗，程式沒有結束：\n%1\n"
                                          "空出磁碟空間或處理好 %2 資料夾後，再關閉一次就會重試。")
                               .arg(QString::fromUtf8(e.what()), QDir::toNativeSeparators(folder)));
    }
    if (!notice.isEmpty()) ShowMessage(notice);
}

}  // namespace morvane
