#include "exchange/core/RestoreRecord.h"

#include "app/core/TempFiles.h"
#include "exchange/core/Archive.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace morvane {

namespace {

const QByteArray kHeader = "MORVANE RESTORE 1\n";
const QByteArray kEnd = "end\n";
constexpr qsizetype kMostRecordBytes = 1 << 20;
constexpr size_t kMostChanges = 10000;

FileStepHook& stepHook() {
    static FileStepHook hook;
    return hook;
}

// One file operation, through the tests' hook: 0, or the errno value of its failure.
template <class Op>
int fileStep(FileStep step, const QString& path, Op op) {
    if (stepHook())
        if (const int e = stepHook()(step, path)) return e;
    return op() == 0 ? 0 : errno;
}

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

int renameStep(const QString& from, const QString& to) {
    return fileStep(FileStep::Rename, to, [&] { return std::rename(encoded(from).constData(), encoded(to).constData()); });
}
int linkStep(const QString& from, const QString& to) {
    return fileStep(FileStep::Link, to, [&] { return ::link(encoded(from).constData(), encoded(to).constData()); });
}
int unlinkStep(const QString& path) {
    return fileStep(FileStep::Unlink, path, [&] { return ::unlink(encoded(path).constData()); });
}

struct Probe {
    bool exists = false;
    bool dir = false;
    bool plain = false;
    dev_t dev = 0;
    ino_t ino = 0;
    qint64 size = 0;
};

Probe probe(const QString& path) {
    Probe p;
    struct stat st;
    if (::lstat(encoded(path).constData(), &st) != 0) return p;
    p.exists = true;
    p.dir = S_ISDIR(st.st_mode);
    p.plain = S_ISREG(st.st_mode);
    p.dev = st.st_dev;
    p.ino = st.st_ino;
    p.size = qint64(st.st_size);
    return p;
}

bool sameFile(const Probe& a, const Probe& b) { return a.exists && b.exists && a.dev == b.dev && a.ino == b.ino; }

// The journal suffix a name ends in, or null.
const char* journalSuffixOf(const QString& name) {
    for (const char* suffix : kJournalSuffixes)
        if (name.endsWith(QLatin1String(suffix))) return suffix;
    return nullptr;
}

std::optional<qint64> parseSize(const QByteArray& digits) {
    if (digits.isEmpty() || digits.size() > 18 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
    qint64 v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Text that is exactly the UTF-8 of a name.
std::optional<QString> parseName(const QByteArray& bytes) {
    const QString name = QString::fromUtf8(bytes);
    if (name.toUtf8() != bytes) return std::nullopt;
    return name;
}

// The file name a record is written under (the temporary name beside it).
const QString kRecordTarget = QStringLiteral("restore");

QString listed(const QStringList& names) {
    QStringList shown;
    for (const QString& n : names) shown << shownText(n);
    return shown.join(QStringLiteral("、"));
}

// The changes of one record in one folder, carried forward or back. Every
// step looks at what the folder holds, so running it again after it was cut
// short goes on where it stopped.
class Steps {
public:
    Steps(const QString& folder, const std::vector<FolderChange>& changes, const QString& record)
        : folder_(folder), changes_(changes), record_(record) {}

    QString path(const QString& name) const { return QDir(folder_).filePath(name); }
    const QString& record() const { return record_; }
    int replacedSoFar() const { return replaced_; }

    // Every new file is there whole, or already in its target's place.
    bool canFinish() const {
        for (const FolderChange& c : changes_) {
            if (c.temp.isEmpty()) continue;
            const Probe t = probe(path(c.temp));
            if (t.exists ? !(t.plain && t.size == c.size) : !probe(path(c.target)).exists) return false;
        }
        return true;
    }

    // Puts every new file in its target's place, each earlier file held
    // aside first; 0, or the errno value of the step that failed (failed
    // then names its target).
    int forward(QString* failed) {
        for (const FolderChange& c : changes_) {
            const QString target = path(c.target);
            const QString previous = path(c.previous);
            const Probe t = probe(target);
            int e = 0;
            if (c.temp.isEmpty()) {
                // A journal goes aside: the new database must never meet it.
                if (t.exists) e = probe(previous).exists ? unlinkStep(target) : renameStep(target, previous);
            } else if (probe(path(c.temp)).exists) {
                if (t.dir) {
                    e = EISDIR;
                } else if (t.exists && !probe(previous).exists) {
                    // A second name keeps the target in place meanwhile;
                    // where the file system has none, the target moves.
                    e = linkStep(target, previous);
                    if (e != 0 && e != EEXIST) e = renameStep(target, previous);
                }
                if (e == 0) e = renameStep(path(c.temp), target);
            }
            if (e != 0) {
                *failed = c.target;
                return e;
            }
            ++replaced_;
        }
        syncFolder(folder_);
        return 0;
    }

    // Once every target holds its new content: the earlier files go, and
    // the record last. An earlier file that cannot be removed keeps the
    // record, so that the next start removes it (left alone, a journal's
    // would come back as a target gone missing).
    void finishForward() {
        bool gone = true;
        for (const FolderChange& c : changes_)
            if (probe(path(c.previous)).exists && unlinkStep(path(c.previous)) != 0) gone = false;
        if (gone && unlinkStep(record_) == 0) syncFolder(folder_);
    }

    // Marks the record as going back: from here on, a start cut short goes
    // back too. False when the record cannot be renamed.
    bool markGoingBack() {
        if (record_.endsWith(QLatin1String(".undo"))) return true;
        const QString undo = record_.chopped(4) + QStringLiteral(".undo");
        if (renameStep(record_, undo) != 0) return false;
        record_ = undo;
        syncFolder(folder_);
        return true;
    }

    // Puts every earlier file back, the last changed first; the targets that
    // could not be put back.
    QStringList backward() {
        QStringList notBack;
        for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
            const FolderChange& c = *it;
            const QString target = path(c.target);
            const QString previous = path(c.previous);
            const Probe t = probe(target);
            const Probe p = probe(previous);
            int e = 0;
            if (p.exists)
                e = sameFile(t, p) ? unlinkStep(previous) : renameStep(previous, target);
            else if (!c.temp.isEmpty() && !c.existed && t.exists && !t.dir && !probe(path(c.temp)).exists)
                e = unlinkStep(target);  // a new file where there was none
            if (e != 0) notBack << c.target;
        }
        syncFolder(folder_);
        return notBack;
    }

    // Once every earlier file is back: the record goes, then the new files.
    void finishBackward() {
        if (unlinkStep(record_) != 0) return;
        syncFolder(folder_);
        for (const FolderChange& c : changes_)
            if (!c.temp.isEmpty() && probe(path(c.temp)).exists) unlinkStep(path(c.temp));
    }

    QStringList replacedTargets() const {
        QStringList names;
        for (const FolderChange& c : changes_)
            if (!c.temp.isEmpty()) names << c.target;
        return names;
    }

private:
    QString folder_;
    std::vector<FolderChange> changes_;
    QString record_;
    int replaced_ = 0;
};

const QString kKeptForNextStart = QStringLiteral("還原前的內容仍保留在程式資料夾中，下次啟動程式時會再放回。");

// One record found at start-up, finished: what was done, for the message.
QString finishRecord(const QString& folder, const QString& name) {
    const QString path = QDir(folder).filePath(name);
    const QString unreadable =
        QStringLiteral("程式資料夾中的還原紀錄 %1 無法讀取，沒有處理；資料夾中的暫存檔都保留著。").arg(shownText(name));
    const Probe p = probe(path);
    if (!p.plain || p.size > kMostRecordBytes) return unreadable;
    std::optional<std::vector<FolderChange>> changes;
    try {
        changes = parseRestoreRecord(readWholeFile(path));
    } catch (const FileError&) {
    }
    if (!changes) return unreadable;

    const QString lead = QStringLiteral("上次還原備份時程式中斷了。");
    Steps steps(folder, *changes, path);
    if (!name.endsWith(QLatin1String(".undo")) && steps.canFinish()) {
        QString failed;
        if (steps.forward(&failed) == 0) {
            steps.finishForward();
            return lead + QStringLiteral("已經把還原做完：%1 都是備份中的內容。").arg(listed(steps.replacedTargets()));
        }
    }
    if (!steps.markGoingBack())
        return lead + QStringLiteral("還原無法做完，也無法放回還原前的檔案；暫存的檔案都保留著，下次啟動程式時會再試一次。");
    const QStringList notBack = steps.backward();
    if (!notBack.isEmpty())
        return lead + QStringLiteral("下列檔案無法放回還原前的內容：%1。").arg(listed(notBack)) + kKeptForNextStart;
    steps.finishBackward();
    return lead + QStringLiteral("備份中的檔案不齊全，已經把還原前的檔案都放回，資料夾和還原前相同。");
}

QStringList recordNamesIn(const QString& folder) {
    QStringList names;
    const QStringList found = QDir(folder).entryList({QStringLiteral(".restore.morvane-*")},
                                                     QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : found)
        if (isRestoreRecordName(name)) names << name;
    return names;
}

}  // namespace

QByteArray restoreRecordText(const std::vector<FolderChange>& changes) {
    QByteArray text = kHeader;
    for (const FolderChange& c : changes) {
        if (c.temp.isEmpty())
            text += "remove\t" + c.target.toUtf8() + '\t' + c.previous.toUtf8() + '\n';
        else
            text += "replace\t" + c.target.toUtf8() + '\t' + c.temp.toUtf8() + '\t' + c.previous.toUtf8() + '\t' +
                    QByteArray::number(c.size) + '\t' + (c.existed ? '1' : '0') + '\n';
    }
    return text + kEnd;
}

std::optional<std::vector<FolderChange>> parseRestoreRecord(const QByteArray& text) {
    if (text.size() > kMostRecordBytes || !text.startsWith(kHeader) || !text.endsWith(kEnd)) return std::nullopt;
    const QByteArray body = text.mid(kHeader.size(), text.size() - kHeader.size() - kEnd.size());
    std::vector<FolderChange> changes;
    QSet<QString> targets;
    QSet<QString> replacedDatabases;
    QStringList journalsOf;
    if (!body.isEmpty()) {
        if (!body.endsWith('\n')) return std::nullopt;
        const QList<QByteArray> lines = body.chopped(1).split('\n');
        if (size_t(lines.size()) > kMostChanges) return std::nullopt;
        for (const QByteArray& line : lines) {
            const QList<QByteArray> fields = line.split('\t');
            FolderChange c;
            std::optional<QString> target;
            std::optional<QString> previous;
            if (fields.size() == 6 && fields[0] == "replace") {
                target = parseName(fields[1]);
                const std::optional<QString> temp = parseName(fields[2]);
                previous = parseName(fields[3]);
                const std::optional<qint64> size = parseSize(fields[4]);
                if (!target || !temp || !previous || !size || !isRestorableEntryName(*target)) return std::nullopt;
                if (!isTempFileNameFor(*temp, *target, QLatin1String(".tmp")) || (fields[5] != "0" && fields[5] != "1"))
                    return std::nullopt;
                c.temp = *temp;
                c.size = *size;
                c.existed = fields[5] == "1";
                if (target->endsWith(QLatin1String(".db"), Qt::CaseInsensitive)) replacedDatabases.insert(*target);
            } else if (fields.size() == 3 && fields[0] == "remove") {
                target = parseName(fields[1]);
                previous = parseName(fields[2]);
                if (!target || !previous) return std::nullopt;
                const char* suffix = journalSuffixOf(*target);
                if (!suffix) return std::nullopt;
                const QString database = target->chopped(qsizetype(std::strlen(suffix)));
                if (!isRestorableEntryName(database) || !database.endsWith(QLatin1String(".db"), Qt::CaseInsensitive))
                    return std::nullopt;
                journalsOf << database;
                c.existed = true;
            } else {
                return std::nullopt;
            }
            if (!isTempFileNameFor(*previous, *target, QLatin1String(".old")) || targets.contains(*target)) return std::nullopt;
            targets.insert(*target);
            c.target = *target;
            c.previous = *previous;
            changes.push_back(c);
        }
    }
    // A journal goes only with its database.
    for (const QString& database : journalsOf)
        if (!replacedDatabases.contains(database)) return std::nullopt;
    return changes;
}

bool isRestoreRecordName(const QString& fileName) {
    return isTempFileNameFor(fileName, kRecordTarget, QLatin1StringView(".rec")) ||
           isTempFileNameFor(fileName, kRecordTarget, QLatin1StringView(".undo"));
}

void setFileStepHook(FileStepHook hook) { stepHook() = std::move(hook); }

bool restorePending(const QString& folder) { return !recordNamesIn(folder).isEmpty(); }

void replaceFolderFiles(const QString& folder, const std::vector<FolderChange>& changes) {
    const QDir dir(folder);
    auto removeNewFiles = [&] {
        for (const FolderChange& c : changes)
            if (!c.temp.isEmpty()) QFile::remove(dir.filePath(c.temp));
    };
    // 1. The record, whole on the disk before anything is replaced.
    QString record;
    try {
        const QString written = reserveTempFile(dir.filePath(kRecordTarget));
        try {
            writeWholeFile(written, restoreRecordText(changes));
        } catch (...) {
            QFile::remove(written);
            throw;
        }
        record = written.chopped(4) + QStringLiteral(".rec");
        if (const int e = renameStep(written, record)) {
            QFile::remove(written);
            throw FileError(fileFailure(QStringLiteral("寫入"), record, e));
        }
    } catch (const FileError& e) {
        removeNewFiles();
        throw ArchiveError(QStringLiteral("還原時無法記下要換上的檔案：%1。資料夾和還原前相同。").arg(e.message()));
    }
    syncFolder(folder);

    // 2. Every target replaced; the held-aside files and the record go.
    Steps steps(folder, changes, record);
    QString failed;
    const int error = steps.forward(&failed);
    if (error == 0) {
        steps.finishForward();
        return;
    }

    // 3. A step failed: every earlier file goes back.
    QString message = QStringLiteral("還原時無法換上 %1：%2。").arg(QDir::toNativeSeparators(dir.filePath(failed)), systemReason(error));
    if (!steps.markGoingBack())
        throw ArchiveError(message + QStringLiteral("還原沒有做完，原來的檔案都保留著，下次啟動程式時會把還原做完。"));
    const QStringList notBack = steps.backward();
    if (!notBack.isEmpty())
        throw ArchiveError(message + QStringLiteral("下列檔案無法放回還原前的內容：%1。").arg(listed(notBack)) +
                           kKeptForNextStart);
    steps.finishBackward();
    message += steps.replacedSoFar() > 0 ? QStringLiteral("已換上的檔案都已放回原樣，資料夾和還原前相同。")
                                         : QStringLiteral("資料夾和還原前相同。");
    throw ArchiveError(message);
}

QString finishInterruptedRestores(const QString& folder) {
    QStringList messages;
    for (const QString& name : recordNamesIn(folder)) messages << finishRecord(folder, name);
    return messages.join(QStringLiteral("\n\n"));
}

}  // namespace morvane
