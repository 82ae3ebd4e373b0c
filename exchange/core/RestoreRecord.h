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
// new files in place when all of them are there, and otherwise puts every
// earlier file back. Going back is recorded first, by renaming the record to
// ".undo", so that a start cut short while going back goes on going back.

#include <QByteArray>
#include <QString>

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

    bool operator==(const FolderChange&) const = default;
};

// The journal files SQLite may keep beside a database.
inline const char* const kJournalSuffixes[] = {"-journal", "-wal", "-shm"};

// The record's text, and its strict reading: nullopt for anything that is
// not exactly such a text (bare names of the kinds a restore writes, every
// held-aside and temporary name of our pattern for its target, each target
// once, a journal only of a database replaced alongside, the closing line).
QByteArray restoreRecordText(const std::vector<FolderChange>& changes);
std::optional<std::vector<FolderChange>> parseRestoreRecord(const QByteArray& text);

// Whether a file name (without folder) is a restore record, finished or not.
bool isRestoreRecordName(const QString& fileName);

// Carries out changes in folder: writes the record, replaces every target,
// removes the held-aside files and the record. A failure before the first
// replacement removes the new files; a failure after it puts every earlier
// file back. Raises ArchiveError, whose message names the file that failed
// and says whether the folder is as it was.
void replaceFolderFiles(const QString& folder, const std::vector<FolderChange>& changes);

// Finishes every restore that a run cut short left recorded in folder. Runs
// at start-up before anything else reads or writes the folder. Returns one
// message saying what was done (empty when there was nothing to do).
QString finishInterruptedRestores(const QString& folder);

// Whether folder holds a record of a restore not yet finished.
bool restorePending(const QString& folder);

// Tests only: the file operations of the last step and of its finishing at
// start-up. The hook is asked before each one with the path it changes; a
// nonzero result fails that operation with that errno value, an exception
// stops the step there as a killed program would. An empty hook restores the
// plain operations.
enum class FileStep { Link, Rename, Unlink };
using FileStepHook = std::function<int(FileStep step, const QString& path)>;
void setFileStepHook(FileStepHook hook);

}  // namespace morvane
