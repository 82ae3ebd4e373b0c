#pragma once
// Files the program writes in steps: every new content is written into a
// temporary file beside its target and takes the target's place in one
// rename. The temporary files all carry one name pattern,
//     "." + the target's file name + ".morvane-" + six letters or digits + ".tmp"
// (".old" for a target's earlier file held aside during a restore, ".rec" and
// ".undo" for the record of a restore's last step), so that
// what an interrupted run left behind is known for ours and removed, and a
// user's file is never taken for one.
//
// Failures of the system come back as sentences in the program's language
// that keep the file's name and the system's reason.

#include <QDateTime>
#include <QString>

#include <functional>
#include <stdexcept>

struct stat;

namespace morvane {

class FileError : public std::runtime_error {
public:
    explicit FileError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// The system's reason for an errno value, in the program's language.
QString systemReason(int errnum);
// Why what st describes (a folder, a FIFO, a device) is no regular file.
QString notRegularReason(const struct stat& st);
// "無法<action> <path>：<reason>".
QString fileFailure(const QString& action, const QString& path, int errnum);
// A name from outside as a message shows it: control characters and line
// separators as "?", and at most `most` characters.
QString shownText(const QString& text, int most = 80);

// Most bytes a file name may have, and how many a temporary name adds to its
// target's (a library's own suffix on our temporary file included).
inline constexpr int kNameMaxBytes = 255;
inline constexpr int kTempNameExtraBytes = 27;

// Creates an empty file, readable by its owner only, under a free temporary
// name beside target, and returns its path. Raises FileError.
QString reserveTempFile(const QString& target);

// "." + targetName + ".morvane-" + letters + ending: the name of a file of
// ours beside the file targetName (a bare name), letters its six letters or
// digits, ending ".tmp", ".old" and so on.
QString tempFileName(const QString& targetName, const QString& letters, QLatin1StringView ending);
// Whether fileName is exactly such a name for targetName and ending, with six
// letters or digits, and fits in a file name.
bool isTempFileNameFor(const QString& fileName, const QString& targetName, QLatin1StringView ending);

// Temporary files are private to their owner; what takes a target's place
// gets the target's permissions when it is a regular file (a link to one
// followed), else (a device, a folder, nothing, an empty target name)
// those of a new file.
void giveModeOf(const QString& path, const QString& target);

// Whether a file name (without folder) is one of our temporary files.
bool isTempFileName(const QString& fileName);

// The time the running program started.
QDateTime programStartTime();

// Which folder a sweep of leftovers looks at: the program folder, the only
// one where a restore holds earlier files aside, or another (the backup
// folder, an archive's folder).
enum class SweptFolder { Program, Other };

// Removes the temporary files of folder (not of its subfolders) last written
// before `before`: leftovers of a run that was cut short. In the program
// folder an earlier file held aside whose target is missing takes its
// target's place again instead, when it is a regular file with no other
// name; elsewhere held-aside names are no files of ours and stay. A folder
// holding the record of a restore not yet finished keeps all of them.
// Returns how many files were removed or put back.
int removeLeftoverTempFiles(const QString& folder, SweptFolder kind, const QDateTime& before = programStartTime());

// Gives target a new content: write(path) fills a new temporary file beside
// target, which is flushed to the disk and then takes target's place in one
// step, with target's permissions (or a new file's). On any failure the temporary file is removed
// and target left as it was; write's own exceptions pass on, a failure of the
// system raises FileError.
void replaceFile(const QString& target, const std::function<void(const QString& path)>& write);

// Waits until what was written to the file at path is on the disk. Raises
// FileError.
void syncFile(const QString& path);

// Makes the renames and removals in folder last through a power cut.
void syncFolder(const QString& folder);

// Opens path (links followed) for reading when it is a regular file, and
// never in a way that can wait: a FIFO or a device could keep the open, or
// the reading, waiting for ever. The path is looked at first, opened without
// waiting, and what was opened is looked at again. Returns the descriptor
// (its reads wait as usual; closing it is the caller's) with its status in
// *st; kNotRegularFile when the path is no regular file (*st then tells what
// it is); -1 with errno set when the system refuses.
inline constexpr int kNotRegularFile = -2;
int openRegularFile(const QByteArray& path, struct stat* st);

// The whole content of path, which must be a regular file: anything else
// (a folder, a FIFO, a device, a link to one) raises FileError without
// being read. Raises FileError.
QByteArray readWholeFile(const QString& path);

// Writes bytes as the whole content of path, a regular file or none (a link
// is not followed), and waits until they are on the disk. Raises FileError.
void writeWholeFile(const QString& path, const QByteArray& bytes);

}  // namespace morvane
