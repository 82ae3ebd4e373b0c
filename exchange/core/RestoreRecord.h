#pragma once
// The last step of a restore, made whole also when the program is cut short
// in the middle of it.
//
// Once every new file lies complete and flushed beside its target, a record
// of the changes to come is written into the program folder (a temporary
// file of ours, ".restore.morvane-XXXXXX.rec", flushed, with the folder) and
// only then are the targets replaced. Each earlier file is first held aside
// under a second name (".<target>.morvane-XXXXXX.old"); a database's journal
// files are held aside too and go with the earlier database. The record goes
// once the folder holds all the new files, or all the earlier ones again.
//
// A start that finds a record finishes what it names: it puts the remaining
// new files in place when all of them are there (a new file still beside its
// target whole, with the checksum recorded; a target already replaced known
// by its device and inode, never by what it holds, which its users may have
// changed since), and otherwise puts every earlier file back. Once no new
// file is left beside its target and no target is still its earlier file,
// the restore is done whatever the targets hold, and no target changes
// again. Going back is recorded first, by renaming the record to ".undo",
// so that a start cut short while going back goes on going back.
// Once every target holds its new content, the record is rewritten (in one
// rename) to name only the held-aside files still to be removed, if any: from
// then on nothing of that restore touches a target or a journal again.
//
// Whoever replaces a database holds SQLite's own exclusive lock on it first
// (DatabaseLocks), and on the file that takes its place, until the folder
// holds one or the other for good: no journal another program is writing is
// ever taken for a leftover one, and no other program commits into a file
// that may still be put aside.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace morvane {

// One file of the program folder that the last step of a restore changes.
// Every name is a bare file name of that folder.
struct FolderChange {
    QString target;
    QString temp;      // its new content; empty when the target only goes (a journal file)
    QString previous;  // the name its earlier file is held aside under
    qint64 size = 0;   // bytes of the new content
    bool existed = false;  // the target was there when the record was written
    quint32 crc = 0;       // CRC-32 of the new content
    bool leftover = false;  // done: only the held-aside file is left to remove
    // The new file as it was written: device and inode (0 when not known),
    // and its status change time in nanoseconds, which is not recorded: it
    // is compared right before the record is written.
    quint64 device = 0;
    quint64 inode = 0;
    qint64 changed = 0;

    bool operator==(const FolderChange&) const = default;
};

// What a record may hold, for its writer and its reader alike: bytes in all,
// and lines between its first and its closing line.
inline constexpr qsizetype kMostRestoreRecordBytes = 1 << 20;
inline constexpr qsizetype kMostRestoreRecordLines = 10000;

// Whether the record of a restore of these entries (bare "setup.ini" and
// "*.db" names) fits in those limits whatever journal files lie beside the
// databases: asked before anything is unpacked.
bool restoreRecordCanHold(const QStringList& entryNames);

// The journal files SQLite may keep beside a database.
inline const char* const kJournalSuffixes[] = {"-journal", "-wal", "-shm"};

// The record's text, and its strict reading: nullopt for anything that is
// not exactly such a text (bare names of the kinds a restore writes, every
// held-aside and temporary name of our pattern for its target, each target
// once, a journal only of a database replaced alongside, the closing line,
// within the limits above). A record holds changes to make, or only
// leftovers, never both; an empty one holds nothing to do.
QByteArray restoreRecordText(const std::vector<FolderChange>& changes);
std::optional<std::vector<FolderChange>> parseRestoreRecord(const QByteArray& text);

// Whether a file name (without folder) is a restore record, finished or not.
bool isRestoreRecordName(const QString& fileName);

class DatabaseLocks;

// Carries out changes in folder: checks that every new file is still the
// very file written and of its size, locks each new database in locks,
// writes the record, replaces every target, removes the held-aside files and
// the record. A failure before the first replacement removes the new files;
// a failure after it puts every earlier file back, and where it cannot, the
// error says so (ArchiveError::unfinished()). The caller holds the locks of
// the target databases in locks, and keeps all of them until this returns
// or raises. Raises ArchiveError, whose message names the file that failed
// and says whether the folder is as it was. Returns a notice when the
// restore is done but left something behind (else empty): from then on
// nothing of it changes a target again.
QString replaceFolderFiles(const QString& folder, const std::vector<FolderChange>& changes, DatabaseLocks& locks);

// Finishes every restore that a run cut short left recorded in folder, and
// removes what a finished one left. Runs at start-up before anything else
// reads or writes the folder. A record that cannot be read is moved, with
// every temporary file of ours in the folder, into a new subfolder; so is a
// file under a held-aside name that is none of ours. Returns one message
// saying what was done (empty when there was nothing to say). *unfinished
// (when given) tells whether a restore is left half done (a database in use
// by another program, a file that cannot be moved): the folder then holds
// neither the earlier files nor the archive's, and nothing may use it
// before a later start has finished.
QString finishInterruptedRestores(const QString& folder, bool* unfinished = nullptr);

// Said of a restore left half done, as the program ends because of it.
inline QString restoreEndsProgramText() {
    return QStringLiteral("在還原做完之前，程式不會開啟任何資料庫，現在就會結束。");
}

// Whether folder holds a record of a restore not yet finished (one that
// names only leftovers to remove does not count).
bool restorePending(const QString& folder);

// SQLite's own exclusive lock on database files, taken through SQLite's file
// locking: while it is held no SQLite program holds any lock on them or
// takes one, in rollback and in write-ahead mode alike, whatever name the
// file has meanwhile. Nothing is read from the files, no journal is played
// back and none is made. The locks are the system's record locks of this
// process, which closing any descriptor of a locked file would drop: while
// they are held, a locked file is read only through checksum().
class DatabaseLocks {
public:
    DatabaseLocks() = default;
    DatabaseLocks(const DatabaseLocks&) = delete;
    DatabaseLocks& operator=(const DatabaseLocks&) = delete;
    ~DatabaseLocks() { release(); }

    // Locks the file at path (a file already locked here counts). True when
    // it is locked, or is no regular file (nothing there to lock); false
    // when another program holds a lock on it.
    bool lock(const QString& path);
    void release();

    // The CRC-32 of the regular file at path when it holds size bytes; read
    // through the handle holding its lock when it is locked here, so the
    // lock stays. nullopt for anything else.
    std::optional<quint32> checksum(const QString& path, qint64 size) const;

private:
    struct Held {
        void* db;  // sqlite3 connection
        quint64 device;
        quint64 inode;
    };
    std::vector<Held> held_;
};

// Tests only: the file operations of the last step and of its finishing at
// start-up. The hook is asked before each one with the path it changes; a
// nonzero result fails that operation with that errno value, an exception
// stops the step there as a killed program would. An empty hook restores the
// plain operations.
enum class FileStep { Link, Rename, Unlink };
using FileStepHook = std::function<int(FileStep step, const QString& path)>;
void setFileStepHook(FileStepHook hook);

}  // namespace morvane
