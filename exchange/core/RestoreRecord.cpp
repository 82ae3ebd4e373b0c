#include "exchange/core/RestoreRecord.h"

#include "app/core/TempFiles.h"
#include "exchange/core/Archive.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringList>

#include <algorithm>

#include <isa-l/crc.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {

namespace {

const QByteArray kHeader = "MORVANE RESTORE 2\n";
const QByteArray kEnd = "end\n";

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
    nlink_t links = 0;
    qint64 size = 0;
    qint64 changed = 0;  // status change time, in nanoseconds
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
    p.links = st.st_nlink;
    p.size = qint64(st.st_size);
    p.changed = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return p;
}

// The CRC-32 of a regular file of the given size (not a link), read through;
// nullopt for anything else. Opening never waits.
std::optional<quint32> checksumOf(const QString& path, qint64 size) {
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st;
    std::optional<quint32> crc;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && qint64(st.st_size) == size) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        std::vector<unsigned char> buffer(1 << 20);
        quint32 sum = 0;
        qint64 done = 0;
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0 && done == size) crc = sum;
                break;
            }
            sum = crc32_gzip_refl(sum, buffer.data(), quint64(n));
            done += n;
        }
    }
    ::close(fd);
    return crc;
}

// The whole of a record file: a regular file within the limit, opened
// without waiting; nullopt for anything else.
std::optional<QByteArray> readRecordFile(const QString& path) {
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st;
    std::optional<QByteArray> text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && qint64(st.st_size) <= kMostRestoreRecordBytes) {
        QByteArray bytes(kMostRestoreRecordBytes + 1, Qt::Uninitialized);
        qsizetype done = 0;
        for (;;) {
            const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            done += n;
            if (n == 0 || done == bytes.size()) {
                if (done <= kMostRestoreRecordBytes) text = bytes.left(done);
                break;
            }
        }
    }
    ::close(fd);
    return text;
}

bool sameFile(const Probe& a, const Probe& b) { return a.exists && b.exists && a.dev == b.dev && a.ino == b.ino; }

// Whether the new file of c is the very file written, whole: a regular file
// of its size, and (where known) its device, inode and status change time.
bool isFileWritten(const Probe& n, const FolderChange& c) {
    return n.plain && n.size == c.size &&
           (c.inode == 0 || (quint64(n.dev) == c.device && quint64(n.ino) == c.inode && n.changed == c.changed));
}

// The journal suffix a name ends in, or null.
const char* journalSuffixOf(const QString& name) {
    for (const char* suffix : kJournalSuffixes)
        if (name.endsWith(QLatin1String(suffix))) return suffix;
    return nullptr;
}

std::optional<quint32> parseCrc(const QByteArray& digits) {
    if (digits.size() != 8) return std::nullopt;
    quint32 v = 0;
    for (char c : digits) {
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return std::nullopt;
        v = v << 4 | quint32(d);
    }
    return v;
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

// A database of the folder by its file name.
bool isDatabaseName(const QString& name) { return name.endsWith(QLatin1String(".db"), Qt::CaseInsensitive); }

// Whether every change of a record is a leftover (an empty record is not).
bool onlyLeftovers(const std::vector<FolderChange>& changes) {
    return !changes.empty() && std::all_of(changes.begin(), changes.end(), [](const FolderChange& c) { return c.leftover; });
}

// A failure of forward() that is no errno value: the new file there is not
// the one written.
constexpr int kNotTheFileWritten = -1;

// The changes of one record in one folder, carried forward or back. Every
// step looks at what the folder holds, so running it again after it was cut
// short goes on where it stopped.
class Steps {
public:
    Steps(const QString& folder, const std::vector<FolderChange>& changes, const QString& record)
        : folder_(folder), changes_(changes), record_(record), inPlace_(changes.size(), false) {}

    QString path(const QString& name) const { return QDir(folder_).filePath(name); }
    const QString& record() const { return record_; }
    int replacedSoFar() const { return replaced_; }

    // Whether the target holds the new content of c: a regular file of its
    // size and checksum.
    bool holdsNewContent(const FolderChange& c) const {
        const Probe t = probe(path(c.target));
        return t.plain && t.size == c.size && checksumOf(path(c.target), c.size) == c.crc;
    }

    // Every new file is there whole, or its content already in its target's
    // place (which the steps forward then leave alone).
    bool canFinish() {
        for (size_t i = 0; i < changes_.size(); ++i) {
            const FolderChange& c = changes_[i];
            if (c.temp.isEmpty()) continue;
            const Probe t = probe(path(c.temp));
            if (t.exists) {
                if (!(t.plain && t.size == c.size)) return false;
            } else if (holdsNewContent(c)) {
                inPlace_[i] = true;
            } else {
                return false;
            }
        }
        return true;
    }

    // Puts every new file in its target's place, each earlier file held
    // aside first; 0, or the errno value of the step that failed (failed
    // then names its target, and vanished the new file when that is what
    // is missing or not the one written).
    int forward(QString* failed, QString* vanished) {
        for (size_t i = 0; i < changes_.size(); ++i) {
            const FolderChange& c = changes_[i];
            if (inPlace_[i]) {
                ++replaced_;
                continue;
            }
            const QString target = path(c.target);
            const QString previous = path(c.previous);
            const Probe t = probe(target);
            int e = 0;
            if (c.temp.isEmpty()) {
                // A journal goes aside: the new database must never meet it.
                // Beside a database already replaced, it is the new one's own.
                if (t.exists && !databaseInPlace(c.target))
                    e = probe(previous).exists ? unlinkStep(target) : renameStep(target, previous);
            } else {
                const Probe n = probe(path(c.temp));
                if (!isFileWritten(n, c)) {
                    *failed = c.target;
                    *vanished = c.temp;
                    return n.exists ? kNotTheFileWritten : ENOENT;
                }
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
    // the record last. Earlier files that cannot be removed stay named in
    // the record as leftovers only (rewritten in one rename), so that from
    // here on nothing of this restore touches a target or a journal again.
    // Returns a notice when the record can be neither removed nor rewritten.
    QString finishForward() {
        std::vector<FolderChange> left;
        for (const FolderChange& c : changes_) {
            if (!probe(path(c.previous)).exists || unlinkStep(path(c.previous)) == 0) continue;
            FolderChange l;
            l.target = c.target;
            l.previous = c.previous;
            l.leftover = true;
            left.push_back(l);
        }
        if (left.empty() && unlinkStep(record_) == 0) {
            syncFolder(folder_);
            return {};
        }
        if (rewriteRecord(left) == 0) return {};
        // The held-aside files then go with the sweep of leftovers.
        if (!left.empty() && unlinkStep(record_) == 0) {
            syncFolder(folder_);
            return {};
        }
        return QStringLiteral("備份已還原，但程式資料夾中的還原紀錄 %1 無法刪除；請在結束程式後刪除它，再啟動程式。")
            .arg(QDir::toNativeSeparators(record_));
    }

    // A record of leftovers only: its held-aside files go, then the record.
    // Nothing else is touched.
    void removeLeftovers() {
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
    // could not be put back. Only a regular file with no other name goes
    // back over a target: anything else under a held-aside name is not ours.
    QStringList backward() {
        QStringList notBack;
        for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
            const FolderChange& c = *it;
            const QString target = path(c.target);
            const QString previous = path(c.previous);
            const Probe t = probe(target);
            const Probe p = probe(previous);
            int e = 0;
            if (p.exists) {
                if (sameFile(t, p)) e = unlinkStep(previous);
                else if (p.plain && p.links == 1) e = renameStep(previous, target);
                else e = EPERM;
            } else if (!c.temp.isEmpty() && !c.existed && t.exists && !t.dir && !probe(path(c.temp)).exists &&
                       holdsNewContent(c)) {
                e = unlinkStep(target);  // a new file where there was none
            }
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
    // Whether the database a journal belongs to has its new content in place.
    bool databaseInPlace(const QString& journal) const {
        const char* suffix = journalSuffixOf(journal);
        const QString database = suffix ? journal.chopped(qsizetype(std::strlen(suffix))) : QString();
        for (size_t i = 0; i < changes_.size(); ++i)
            if (changes_[i].target == database && !changes_[i].temp.isEmpty()) return inPlace_[i];
        return false;
    }

    // The record replaced, in one rename, by one naming only leftovers.
    int rewriteRecord(const std::vector<FolderChange>& left) {
        QString written;
        try {
            written = reserveTempFile(path(kRecordTarget));
            writeWholeFile(written, restoreRecordText(left));
        } catch (const FileError&) {
            if (!written.isEmpty()) QFile::remove(written);
            return EIO;
        }
        if (const int e = renameStep(written, record_)) {
            QFile::remove(written);
            return e;
        }
        syncFolder(folder_);
        return 0;
    }

    QString folder_;
    std::vector<FolderChange> changes_;
    QString record_;
    std::vector<bool> inPlace_;
    int replaced_ = 0;
};

const QString kKeptForNextStart = QStringLiteral("還原前的內容仍保留在程式資料夾中，下次啟動程式時會再放回。");

// The record at path as read, or nullopt when it cannot be read.
std::optional<std::vector<FolderChange>> readRecord(const QString& path) {
    const std::optional<QByteArray> text = readRecordFile(path);
    return text ? parseRestoreRecord(*text) : std::nullopt;
}

// One readable record found at start-up, finished: what was done, for the
// message (empty when there is nothing to say).
QString finishRecord(const QString& folder, const QString& name, const std::vector<FolderChange>& changes) {
    const QString path = QDir(folder).filePath(name);
    Steps steps(folder, changes, path);
    if (onlyLeftovers(changes)) {
        steps.removeLeftovers();
        return {};
    }
    const QString lead = QStringLiteral("上次還原備份時程式中斷了。");
    // Another program's journal is never taken for one left behind.
    DatabaseLocks locks;
    for (const FolderChange& c : changes)
        if (!c.temp.isEmpty() && isDatabaseName(c.target) && !locks.lock(steps.path(c.target)))
            return lead + QStringLiteral("資料庫 %1 正被其他程式使用中，還原還沒有整理好；請關閉使用它的程式，再重新啟動本程式。")
                              .arg(shownText(c.target));
    if (!name.endsWith(QLatin1String(".undo")) && steps.canFinish()) {
        QString failed;
        QString vanished;
        if (steps.forward(&failed, &vanished) == 0) {
            const QString notice = steps.finishForward();
            return lead + QStringLiteral("已經把還原做完：%1 都是備份中的內容。").arg(listed(steps.replacedTargets())) +
                   (notice.isEmpty() ? QString() : QStringLiteral("\n") + notice);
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

// Records that cannot be read are set aside with every temporary file of
// ours that no readable record still names (the files they may name): all
// of them move into a new subfolder, where no start and no sweep looks, so
// that nothing is lost and nothing blocks a later restore.
QString setAsideUnreadable(const QString& folder, const QStringList& records) {
    const QDir dir(folder);
    const QString shownRecords = listed(records);
    QSet<QString> needed;
    for (const QString& name : recordNamesIn(folder)) {
        if (records.contains(name)) continue;
        if (const auto changes = readRecord(dir.filePath(name)))
            for (const FolderChange& c : *changes) needed << c.temp << c.previous;
    }
    const QString letters = records.first().mid(qsizetype(std::strlen(".restore.morvane-")), 6);
    QString aside = QStringLiteral("無法讀取的還原紀錄-") + letters;
    for (int n = 2; probe(dir.filePath(aside)).exists; ++n)
        aside = QStringLiteral("無法讀取的還原紀錄-%1-%2").arg(letters).arg(n);
    const QString asidePath = dir.filePath(aside);
    if (!dir.mkdir(aside))
        return QStringLiteral("程式資料夾中的還原紀錄 %1 無法讀取，沒有處理；無法建立資料夾 %2 來存放它，資料夾中的暫存檔都保留著。")
            .arg(shownRecords, QDir::toNativeSeparators(asidePath));
    QStringList moving = records;
    const QStringList all = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : all)
        if (isTempFileName(name) && !isRestoreRecordName(name) && !needed.contains(name)) moving << name;
    QStringList stayed;
    for (const QString& name : moving) {
        // Inside the subfolder a record shows under its name without the dot.
        const QString to = QDir(asidePath).filePath(records.contains(name) ? name.mid(1) : name);
        if (std::rename(encoded(dir.filePath(name)).constData(), encoded(to).constData()) != 0) stayed << name;
    }
    syncFolder(asidePath);
    syncFolder(folder);
    QString message = QStringLiteral("程式資料夾中的還原紀錄 %1 無法讀取，沒有照著它做。它和還原時留下的暫存檔都移到了資料夾 %2 中保留著，不再擋住還原。")
                          .arg(shownRecords, QDir::toNativeSeparators(asidePath));
    if (!stayed.isEmpty()) message += QStringLiteral("下列檔案無法移過去，仍在程式資料夾中：%1。").arg(listed(stayed));
    return message;
}

// A record text of the worst case for names: the longest sizes, and every
// journal file beside every database.
FolderChange worstCase(const QString& target, bool replaced) {
    const QString letters = QStringLiteral("XXXXXX");
    FolderChange c;
    c.target = target;
    c.previous = tempFileName(target, letters, QLatin1StringView(".old"));
    c.existed = true;
    if (replaced) {
        c.temp = tempFileName(target, letters, QLatin1StringView(".tmp"));
        c.size = 999999999999999999;
        c.crc = 0xFFFFFFFF;
    }
    return c;
}

}  // namespace

QByteArray restoreRecordText(const std::vector<FolderChange>& changes) {
    QByteArray text = kHeader;
    for (const FolderChange& c : changes) {
        if (c.leftover)
            text += "leftover\t" + c.target.toUtf8() + '\t' + c.previous.toUtf8() + '\n';
        else if (c.temp.isEmpty())
            text += "remove\t" + c.target.toUtf8() + '\t' + c.previous.toUtf8() + '\n';
        else
            text += "replace\t" + c.target.toUtf8() + '\t' + c.temp.toUtf8() + '\t' + c.previous.toUtf8() + '\t' +
                    QByteArray::number(c.size) + '\t' + QByteArray::number(c.crc, 16).rightJustified(8, '0') + '\t' +
                    (c.existed ? '1' : '0') + '\n';
    }
    return text + kEnd;
}

std::optional<std::vector<FolderChange>> parseRestoreRecord(const QByteArray& text) {
    if (text.size() > kMostRestoreRecordBytes || !text.startsWith(kHeader) || !text.endsWith(kEnd)) return std::nullopt;
    const QByteArray body = text.mid(kHeader.size(), text.size() - kHeader.size() - kEnd.size());
    std::vector<FolderChange> changes;
    QSet<QString> targets;
    QSet<QString> replacedDatabases;
    QStringList journalsOf;
    if (!body.isEmpty()) {
        if (!body.endsWith('\n')) return std::nullopt;
        const QList<QByteArray> lines = body.chopped(1).split('\n');
        if (lines.size() > kMostRestoreRecordLines) return std::nullopt;
        for (const QByteArray& line : lines) {
            const QList<QByteArray> fields = line.split('\t');
            FolderChange c;
            std::optional<QString> target;
            std::optional<QString> previous;
            if (fields.size() == 7 && fields[0] == "replace") {
                target = parseName(fields[1]);
                const std::optional<QString> temp = parseName(fields[2]);
                previous = parseName(fields[3]);
                const std::optional<qint64> size = parseSize(fields[4]);
                const std::optional<quint32> crc = parseCrc(fields[5]);
                if (!target || !temp || !previous || !size || !crc || !isRestorableEntryName(*target)) return std::nullopt;
                if (!isTempFileNameFor(*temp, *target, QLatin1String(".tmp")) || (fields[6] != "0" && fields[6] != "1"))
                    return std::nullopt;
                c.temp = *temp;
                c.size = *size;
                c.crc = *crc;
                c.existed = fields[6] == "1";
                if (isDatabaseName(*target)) replacedDatabases.insert(*target);
            } else if (fields.size() == 3 && (fields[0] == "remove" || fields[0] == "leftover")) {
                target = parseName(fields[1]);
                previous = parseName(fields[2]);
                if (!target || !previous) return std::nullopt;
                c.leftover = fields[0] == "leftover";
                const char* suffix = journalSuffixOf(*target);
                if (c.leftover && !suffix) {
                    if (!isRestorableEntryName(*target)) return std::nullopt;
                } else {
                    if (!suffix) return std::nullopt;
                    const QString database = target->chopped(qsizetype(std::strlen(suffix)));
                    if (!isRestorableEntryName(database) || !isDatabaseName(database)) return std::nullopt;
                    if (!c.leftover) journalsOf << database;
                }
                c.existed = !c.leftover;
            } else {
                return std::nullopt;
            }
            if (!isTempFileNameFor(*previous, *target, QLatin1String(".old")) || targets.contains(*target)) return std::nullopt;
            // Changes to make, or leftovers only.
            if (!changes.empty() && changes.front().leftover != c.leftover) return std::nullopt;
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

bool restoreRecordCanHold(const QStringList& entryNames) {
    if (entryNames.size() > kMostRestoreRecordLines) return false;
    std::vector<FolderChange> worst;
    for (const QString& name : entryNames) {
        if (isDatabaseName(name))
            for (const char* suffix : kJournalSuffixes) worst.push_back(worstCase(name + QLatin1String(suffix), false));
        worst.push_back(worstCase(name, true));
        if (qsizetype(worst.size()) > kMostRestoreRecordLines) return false;
    }
    return restoreRecordText(worst).size() <= kMostRestoreRecordBytes;
}

bool isRestoreRecordName(const QString& fileName) {
    return isTempFileNameFor(fileName, kRecordTarget, QLatin1StringView(".rec")) ||
           isTempFileNameFor(fileName, kRecordTarget, QLatin1StringView(".undo"));
}

void setFileStepHook(FileStepHook hook) { stepHook() = std::move(hook); }

bool restorePending(const QString& folder) {
    for (const QString& name : recordNamesIn(folder)) {
        const auto changes = readRecord(QDir(folder).filePath(name));
        if (!changes || !onlyLeftovers(*changes)) return true;
    }
    return false;
}

QString replaceFolderFiles(const QString& folder, const std::vector<FolderChange>& changes) {
    const QDir dir(folder);
    auto removeNewFiles = [&] {
        for (const FolderChange& c : changes)
            if (!c.temp.isEmpty()) QFile::remove(dir.filePath(c.temp));
    };
    // 1. Only what was checked is put in place: every new file is still the
    // very file written, whole.
    for (const FolderChange& c : changes) {
        if (c.temp.isEmpty()) continue;
        const Probe n = probe(dir.filePath(c.temp));
        if (isFileWritten(n, c)) continue;
        removeNewFiles();
        throw ArchiveError(QStringLiteral("還原時，%1 解開後的檔案 %2 %3，沒有換上任何檔案，資料夾和還原前相同。")
                               .arg(shownText(c.target), QDir::toNativeSeparators(dir.filePath(c.temp)),
                                    n.exists ? QStringLiteral("已被換掉") : QStringLiteral("不見了")));
    }
    // 2. The record, whole on the disk before anything is replaced; never
    // one its reader would refuse.
    const QByteArray text = restoreRecordText(changes);
    if (!parseRestoreRecord(text)) {
        removeNewFiles();
        throw ArchiveError(QStringLiteral("還原時無法記下要換上的檔案：檔案太多或名稱太長。資料夾和還原前相同。"));
    }
    QString record;
    try {
        const QString written = reserveTempFile(dir.filePath(kRecordTarget));
        try {
            writeWholeFile(written, text);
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

    // 3. Every target replaced; the held-aside files and the record go.
    Steps steps(folder, changes, record);
    QString failed;
    QString vanished;
    const int error = steps.forward(&failed, &vanished);
    if (error == 0) return steps.finishForward();

    // 4. A step failed: every earlier file goes back.
    QString message =
        vanished.isEmpty()
            ? QStringLiteral("還原時無法換上 %1：%2。").arg(QDir::toNativeSeparators(dir.filePath(failed)), systemReason(error))
            : QStringLiteral("還原時無法換上 %1：解開後的檔案 %2 %3。")
                  .arg(QDir::toNativeSeparators(dir.filePath(failed)), QDir::toNativeSeparators(dir.filePath(vanished)),
                       error == kNotTheFileWritten ? QStringLiteral("已被換掉") : QStringLiteral("不見了"));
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
    QStringList unreadable;
    for (const QString& name : recordNamesIn(folder)) {
        const auto changes = readRecord(QDir(folder).filePath(name));
        if (!changes) {
            unreadable << name;
            continue;
        }
        const QString message = finishRecord(folder, name, *changes);
        if (!message.isEmpty()) messages << message;
    }
    if (!unreadable.isEmpty()) messages << setAsideUnreadable(folder, unreadable);
    return messages.join(QStringLiteral("\n\n"));
}

bool DatabaseLocks::lock(const QString& path) {
    struct stat st;
    if (::stat(encoded(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    sqlite3* db = nullptr;
    // Opening reads no more than the file's first page header, and writes nothing.
    if (sqlite3_open_v2(encoded(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return true;  // a file no one can open has no one holding it
    }
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods) {
        sqlite3_close(db);
        return true;
    }
    // The locks a writer takes, in its order, through SQLite's own locking
    // of the file (a file open read-only can take the shared one only).
    // Nothing is read, so no journal is played back and none is made.
    const bool readOnly = sqlite3_db_readonly(db, "main") == 1;
    int rc = file->pMethods->xLock(file, SQLITE_LOCK_SHARED);
    if (rc == SQLITE_OK && !readOnly) rc = file->pMethods->xLock(file, SQLITE_LOCK_RESERVED);
    if (rc == SQLITE_OK && !readOnly) rc = file->pMethods->xLock(file, SQLITE_LOCK_EXCLUSIVE);
    if (rc != SQLITE_OK) {
        file->pMethods->xUnlock(file, SQLITE_LOCK_NONE);
        sqlite3_close(db);
        // Only a lock another holds counts; a file system without locks
        // leaves every program without them.
        return (rc & 0xFF) != SQLITE_BUSY;
    }
    held_.push_back(db);
    return true;
}

void DatabaseLocks::release() {
    for (void* handle : held_) {
        auto* db = static_cast<sqlite3*>(handle);
        sqlite3_file* file = nullptr;
        if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK && file && file->pMethods)
            file->pMethods->xUnlock(file, SQLITE_LOCK_NONE);
        sqlite3_close(db);
    }
    held_.clear();
}

}  // namespace morvane
