#pragma once
// Backup archives: one ZIP file holding the settings file and every database
// file of the program folder, written by our own writer (ZipWriter) and read
// with libzip.
//
// Writing goes to a temporary file beside the archive, which replaces the
// archive only once it is complete. Restoring first extracts every entry to a
// temporary file beside its target, checks it (the entry's checksum, and
// SQLite's integrity check for a database) and flushes it to the disk; only
// when all of them pass are they renamed over their targets (RestoreRecord.h),
// so a failure leaves the folder as it was, and a run cut short is finished
// at the next start.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <stdexcept>

namespace morvane {

class ArchiveError : public std::runtime_error {
public:
    explicit ArchiveError(const QString& message, bool unfinished = false)
        : std::runtime_error(message.toStdString()), unfinished_(unfinished) {}
    QString message() const { return QString::fromUtf8(what()); }
    // Whether a restore stopped half done: the folder holds neither its
    // earlier files nor the archive's, and nothing may open its databases
    // before a start has finished the restore.
    bool unfinished() const { return unfinished_; }

private:
    bool unfinished_ = false;
};

// What a failure was, as a sentence of ours: the message of our own errors
// (runtime errors that carry a message of ours) as it is; memory or another
// resource of the system running out, or an error no code of ours put into
// words, told in plain words.
QString failureText(const std::exception_ptr& error);

// Called while an entry is added or extracted: the entry's name, its size and
// the bytes of it processed so far. The last call for an entry gives its size.
using ArchiveProgress = std::function<void(const QString& entryName, qint64 entrySize, qint64 position)>;

// Deflate level of the database entries, chosen from bench_backup's figures:
// on the 2 GB database, mostly photos that hardly shrink, levels 1 and 6 take
// the same time within the noise (the disk sets the pace) and about the same
// processor time, and level 6 gives the smallest archive (0.6 % smaller than
// level 1). Long runs of equal bytes deflate several times faster at level 1.
constexpr int kBackupDeflateLevel = 6;

// The names of the folder a backup is made of, in the order written:
// "setup.ini" when it exists, then everything named "*.db" (sorted by name).
// The writer leaves out whatever of them is not a regular file. The file
// excludedPath (the archive being written) is never among them.
QStringList backupEntryNames(const QString& folder, const QString& excludedPath = QString());

// Writes the backup archive of folder to archivePath, replacing any file of
// that name. Raises ArchiveError; on failure an earlier file at archivePath
// stays as it was. Names that are no regular file (a folder, a FIFO, a
// device, a link to one of them or to nothing) are left out, and the notice
// returned names them (else it is empty).
QString writeBackupArchive(const QString& folder, const QString& archivePath, const ArchiveProgress& progress = {},
                           int deflateLevel = kBackupDeflateLevel);

// The largest settings file a restore takes: far above any the program
// writes (a few kilobytes), small enough to be read whole.
constexpr qint64 kMaxArchivedSettingsBytes = qint64(16) << 20;

// Restores the archive at archivePath into folder. Only "setup.ini" and
// "*.db" entries with bare names are accepted; the whole archive
// is checked before any file of the folder is replaced, and a database is
// checked without leaving a journal file beside it. A database replaced takes
// the place of the journal files beside it too. A failure while the files
// take their places puts back those already replaced. A folder holding a
// restore not yet finished is refused. No entry is unpacked past the size
// its headers state, whatever its method, and an archive whose setup.ini
// states more than kMaxArchivedSettingsBytes is refused before anything is
// unpacked. Raises ArchiveError (any failure, running out of memory
// included), whose message lists at most 20 refused entries, and which tells
// a restore left half done (unfinished()).
// Settings that name a database that cannot be a file name are restored with
// keptDatabaseName instead; the notice returned then says so (else empty).
QString extractBackupArchive(const QString& folder, const QString& archivePath, const ArchiveProgress& progress = {},
                             const QString& keptDatabaseName = QStringLiteral("data"));

// "Backup_" + the time as "yyyy_" and month, day, hour and minute, two digits
// each + ".backup": Backup_2024_03151430.backup for 15 March 2024, 14:30.
QString backupFileName(const QDateTime& time);

// A database name that "<name>.db" can stand for in the program folder and
// the settings file can keep: no "/", NUL or other control character, no
// blank at either end, and short enough that "<name>.db" and the temporary
// files beside it fit in a file name. Every other name is usable, the empty
// one (the file ".db") included.
bool isUsableDatabaseName(const QString& name);

// name when it is usable, else fallback when that is, else "data".
QString usableDatabaseName(const QString& name, const QString& fallback = QStringLiteral("data"));

// A name a restored entry may have: a bare "setup.ini" or "<name>.db" that
// a file of the program folder can bear (the temporary names beside it
// included).
bool isRestorableEntryName(const QString& name);

}  // namespace morvane
