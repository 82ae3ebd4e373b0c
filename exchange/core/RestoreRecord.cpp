#include "exchange/core/RestoreRecord.h"

#include "app/core/TempFiles.h"
#include "exchange/core/Archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <limits>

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

const QByteArray kHeader = "MORVANE RESTORE 3\n";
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

// The CRC-32 of exactly size bytes, read in pieces: read(buffer, room,
// offset) gives the bytes read (0 at the end, negative on a failure).
template <class Read>
std::optional<quint32> checksumOfRead(qint64 size, Read read) {
    std::vector<unsigned char> buffer(1 << 20);
    quint32 sum = 0;
    qint64 done = 0;
    for (;;) {
        const qint64 n = read(buffer.data(), qint64(buffer.size()), done);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        sum = crc32_gzip_refl(sum, buffer.data(), quint64(n));
        done += n;
        if (done > size) return std::nullopt;
    }
    if (done != size) return std::nullopt;
    return sum;
}

// The CRC-32 of a regular file of the given size (not a link), read through;
// nullopt for anything else. Opening never waits. Only for files this
// process holds no lock on: closing the descriptor drops them.
std::optional<quint32> checksumOf(const QString& path, qint64 size) {
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st;
    std::optional<quint32> crc;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && qint64(st.st_size) == size) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        crc = checksumOfRead(size, [fd](unsigned char* data, qint64 room, qint64) -> qint64 {
            for (;;) {
                const ssize_t n = ::read(fd, data, size_t(room));
                if (n >= 0 || errno != EINTR) return qint64(n);
            }
        });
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
           (c.inode == 0 ||
            (quint64(n.dev) == c.device && quint64(n.ino) == c.inode && (c.changed == 0 || n.changed == c.changed)));
}

// Whether a file is the new file of c, the very one the restore wrote,
// whatever it holds now and whatever its name.
bool isNewFile(const Probe& p, const FolderChange& c) {
    return p.exists && c.inode != 0 && quint64(p.dev) == c.device && quint64(p.ino) == c.inode;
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

// A number in decimal, no leading zero, within 64 bits (a device, an inode).
std::optional<quint64> parseNumber(const QByteArray& digits) {
    if (digits.isEmpty() || digits.size() > 20 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
    quint64 v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const quint64 d = quint64(c - '0');
        if (v > (std::numeric_limits<quint64>::max() - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// A size: such a number of at most 18 digits.
std::optional<qint64> parseSize(const QByteArray& digits) {
    if (digits.size() > 18) return std::nullopt;
    const std::optional<quint64> v = parseNumber(digits);
    return v ? std::optional<qint64>(qint64(*v)) : std::nullopt;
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

// Whether a record holds nothing to change: only leftovers, or nothing at all.
bool onlyLeftovers(const std::vector<FolderChange>& changes) {
    return std::all_of(changes.begin(), changes.end(), [](const FolderChange& c) { return c.leftover; });
}

// A failure of forward() that is no errno value: the new file there is not
// the one written.
constexpr int kNotTheFileWritten = -1;

// The six letters or digits of a record's name.
QString recordLetters(const QString& record) {
    return QFileInfo(record).fileName().mid(qsizetype(std::strlen(".restore.morvane-")), 6);
}

// A new subfolder of dir named stem + letters (a number added when that is
// taken): its name, or empty when it cannot be made.
QString newSubfolder(const QDir& dir, const QString& stem, const QString& letters) {
    QString name = stem + letters;
    for (int n = 2; probe(dir.filePath(name)).exists; ++n) name = QStringLiteral("%1%2-%3").arg(stem, letters).arg(n);
    return dir.mkdir(name) ? name : QString();
}

// Whether the file under a held-aside name is the one the restore holds
// aside for a target: a regular file, either a second name of the target
// or a file of no other name. Anything else (a link, a file with names
// elsewhere, a folder) was put there by someone else.
bool isHeldAside(const Probe& p, const Probe& target) {
    return p.plain && (sameFile(p, target) || p.links == 1);
}

// The changes of one record in one folder, carried forward or back. Every
// step looks at what the folder holds, so running it again after it was cut
// short goes on where it stopped. The databases it replaces or puts back,
// and the files that take their places, are locked in locks throughout.
class Steps {
public:
    Steps(const QString& folder, const std::vector<FolderChange>& changes, const QString& record, const DatabaseLocks& locks)
        : folder_(folder), changes_(changes), record_(record), locks_(locks), inPlace_(changes.size(), false) {}

    QString path(const QString& name) const { return QDir(folder_).filePath(name); }
    const QString& record() const { return record_; }
    int replacedSoFar() const { return replaced_; }

    // Whether the new file of c has gone into its target's place: it is no
    // longer beside the target, and the target is the very file written (its
    // device and inode), or, its earlier file held aside (or none there
    // before), whatever file stands there now. What the target holds counts
    // for nothing: its users may have changed it, or replaced it, since. A
    // record of changes keeps every earlier file held aside (they go only
    // once it is rewritten or removed), so a target that is none of these is
    // still the earlier file.
    bool placed(const FolderChange& c) const {
        if (probe(path(c.temp)).exists) return false;
        const Probe t = probe(path(c.target));
        if (isNewFile(t, c)) return true;
        if (!c.existed) return t.exists;
        const Probe p = probe(path(c.previous));
        return t.exists && isHeldAside(p, t) && !sameFile(t, p);
    }

    // Whether every new file has gone into its target's place: the restore
    // got through every replacement, and no target is ever touched again.
    bool allInPlace() const {
        if (record_.endsWith(QLatin1String(".undo"))) return false;
        return std::all_of(changes_.begin(), changes_.end(),
                           [&](const FolderChange& c) { return c.temp.isEmpty() || placed(c); });
    }

    // Every new file is in its target's place, or there whole (its size and
    // checksum). The steps forward then leave those in place alone.
    bool canFinish() {
        for (size_t i = 0; i < changes_.size(); ++i) {
            const FolderChange& c = changes_[i];
            if (c.temp.isEmpty()) continue;
            const Probe n = probe(path(c.temp));
            if (placed(c)) {
                inPlace_[i] = true;
            } else if (!(n.plain && n.size == c.size && locks_.checksum(path(c.temp), c.size) == c.crc)) {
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
            Probe p = probe(previous);
            int e = 0;
            if (p.exists && !isHeldAside(p, t)) {
                if (!setAside(c.previous)) e = EEXIST;
                p = probe(previous);
            }
            if (e != 0) {
            } else if (c.temp.isEmpty()) {
                // A journal goes aside: the new database must never meet it.
                // Beside a database already replaced, it is the new one's own.
                if (t.exists && !databaseInPlace(c.target)) e = p.exists ? unlinkStep(target) : renameStep(target, previous);
            } else {
                const Probe n = probe(path(c.temp));
                if (!isFileWritten(n, c)) {
                    *failed = c.target;
                    *vanished = c.temp;
                    return n.exists ? kNotTheFileWritten : ENOENT;
                }
                if (t.dir) {
                    e = EISDIR;
                } else if (t.exists && !p.exists) {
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

    // Once every target holds its new file: the record becomes, in one
    // rename, a record of the held-aside files only (or goes, when there are
    // none), and only then do they go, the record last. Where the record
    // can be neither rewritten nor removed, every earlier file stays held
    // aside under it, and a later start finds every target in place and
    // changes none of them again. Returns a notice when it stays (else empty).
    QString finishForward() {
        std::vector<FolderChange> left;
        for (const FolderChange& c : changes_) {
            if (!probe(path(c.previous)).exists) continue;
            FolderChange l;
            l.target = c.target;
            l.previous = c.previous;
            l.leftover = true;
            left.push_back(l);
        }
        if (left.empty() ? unlinkStep(record_) != 0 : rewriteRecord(left) != 0)
            return QStringLiteral("備份已還原，但程式資料夾中的還原紀錄 %1 無法刪除；下次啟動程式時會再刪除它，還原的檔案都不會再變動。")
                .arg(QDir::toNativeSeparators(record_));
        if (left.empty()) {
            syncFolder(folder_);
            return {};
        }
        removeHeldAside(left);
        return {};
    }

    // A record of leftovers only: its held-aside files go, then the record.
    // Nothing else is touched.
    void removeLeftovers() { removeHeldAside(changes_); }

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
    // could not be put back. Only the file held aside goes back over a
    // target; anything else under a held-aside name is set aside.
    QStringList backward() {
        QStringList notBack;
        for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
            const FolderChange& c = *it;
            const QString target = path(c.target);
            const QString previous = path(c.previous);
            const Probe t = probe(target);
            Probe p = probe(previous);
            int e = 0;
            if (p.exists && !isHeldAside(p, t)) {
                if (!setAside(c.previous)) e = EPERM;
                p = probe(previous);
            }
            if (e != 0) {
            } else if (p.exists) {
                e = sameFile(t, p) ? unlinkStep(previous) : renameStep(previous, target);
            } else if (!c.temp.isEmpty() && !c.existed && isNewFile(t, c)) {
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

    // What was set aside, for the message (empty when nothing was).
    QString asideNote() const {
        if (asideMoved_.isEmpty()) return {};
        return QStringLiteral("程式資料夾中的 %1 不是還原時保留的檔案，已移到資料夾 %2 中保留著。")
            .arg(listed(asideMoved_), QDir::toNativeSeparators(path(aside_)));
    }

private:
    // The held-aside files of changes go, then the record (when they all went).
    void removeHeldAside(const std::vector<FolderChange>& changes) {
        bool gone = true;
        for (const FolderChange& c : changes)
            if (probe(path(c.previous)).exists && unlinkStep(path(c.previous)) != 0) gone = false;
        if (gone && unlinkStep(record_) == 0) syncFolder(folder_);
    }

    // Whether the database a journal belongs to has its new content in place.
    bool databaseInPlace(const QString& journal) const {
        const char* suffix = journalSuffixOf(journal);
        const QString database = suffix ? journal.chopped(qsizetype(std::strlen(suffix))) : QString();
        for (size_t i = 0; i < changes_.size(); ++i)
            if (changes_[i].target == database && !changes_[i].temp.isEmpty()) return inPlace_[i];
        return false;
    }

    // A file under a held-aside name that is none of ours moves into a
    // subfolder of its own, where it is kept and no longer in the way; true
    // when it moved.
    bool setAside(const QString& name) {
        if (aside_.isEmpty()) aside_ = newSubfolder(QDir(folder_), QStringLiteral("不明的保留檔-"), recordLetters(record_));
        if (aside_.isEmpty() || renameStep(path(name), QDir(path(aside_)).filePath(name)) != 0) return false;
        asideMoved_ << name;
        syncFolder(path(aside_));
        return true;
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
    const DatabaseLocks& locks_;
    std::vector<bool> inPlace_;
    int replaced_ = 0;
    QString aside_;
    QStringList asideMoved_;
};

const QString kKeptForNextStart = QStringLiteral("還原前的內容仍保留在程式資料夾中，下次啟動程式時會再放回。");

// The record at path as read, or nullopt when it cannot be read.
std::optional<std::vector<FolderChange>> readRecord(const QString& path) {
    const std::optional<QByteArray> text = readRecordFile(path);
    return text ? parseRestoreRecord(*text) : std::nullopt;
}

// Two texts of one message, on lines of their own.
QString joined(const QString& text, const QString& more) {
    return more.isEmpty() ? text : text + QLatin1Char('\n') + more;
}

// One readable record found at start-up, finished: what was done, for the
// message (empty when there is nothing to say). *unfinished is set when the
// restore is left half done.
QString finishRecord(const QString& folder, const QString& name, const std::vector<FolderChange>& changes, bool* unfinished) {
    const QString path = QDir(folder).filePath(name);
    DatabaseLocks locks;
    Steps steps(folder, changes, path, locks);
    if (onlyLeftovers(changes)) {
        steps.removeLeftovers();
        return {};
    }
    const QString lead = QStringLiteral("上次還原備份時程式中斷了。");
    // A restore that put every new file in place changes no target again:
    // only its held-aside files and its record are left to go.
    const bool done = !name.endsWith(QLatin1String(".undo")) && steps.allInPlace();
    // Otherwise no other program holds or takes a lock on a database while
    // anything takes its place: the file there, the new one and the earlier
    // one held aside are all locked first (so another program's journal is
    // never taken for one left behind either).
    for (const FolderChange& c : changes) {
        if (done || c.temp.isEmpty() || !isDatabaseName(c.target)) continue;
        bool locked = locks.lock(steps.path(c.target));
        for (const QString& other : {c.temp, c.previous})
            if (locked && probe(steps.path(other)).plain) locked = locks.lock(steps.path(other));
        if (!locked) {
            *unfinished = true;
            return lead + QStringLiteral("資料庫 %1 正被其他程式使用中，還原還沒有做完，程式現在就會結束，沒有開啟任何資料庫。"
                                         "請關閉使用它的程式；程式下次啟動時會把還原做完。")
                              .arg(shownText(c.target));
        }
    }
    if (!name.endsWith(QLatin1String(".undo")) && steps.canFinish()) {
        QString failed;
        QString vanished;
        if (steps.forward(&failed, &vanished) == 0) {
            const QString notice = steps.finishForward();
            return joined(lead + QStringLiteral("已經把還原做完：%1 都是備份中的內容。").arg(listed(steps.replacedTargets())),
                          joined(steps.asideNote(), notice));
        }
    }
    if (!steps.markGoingBack()) {
        *unfinished = true;
        return joined(lead + QStringLiteral("還原無法做完，也無法放回還原前的檔案；暫存的檔案都保留著，下次啟動程式時會再試一次。") +
                          restoreEndsProgramText(),
                      steps.asideNote());
    }
    const QStringList notBack = steps.backward();
    if (!notBack.isEmpty()) {
        *unfinished = true;
        return joined(lead + QStringLiteral("下列檔案無法放回還原前的內容：%1。").arg(listed(notBack)) + kKeptForNextStart +
                          restoreEndsProgramText(),
                      steps.asideNote());
    }
    steps.finishBackward();
    return joined(lead + QStringLiteral("備份中的檔案不齊全，已經把還原前的檔案都放回，資料夾和還原前相同。"), steps.asideNote());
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
    const QString stem = QStringLiteral("無法讀取的還原紀錄-");
    const QString letters = recordLetters(records.first());
    const QString aside = newSubfolder(dir, stem, letters);
    if (aside.isEmpty())
        return QStringLiteral("程式資料夾中的還原紀錄 %1 無法讀取，沒有處理；無法建立資料夾 %2 來存放它，資料夾中的暫存檔都保留著。")
            .arg(shownRecords, QDir::toNativeSeparators(dir.filePath(stem + letters)));
    const QString asidePath = dir.filePath(aside);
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
        c.device = c.inode = std::numeric_limits<quint64>::max();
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
                    (c.existed ? '1' : '0') + '\t' + QByteArray::number(c.device) + '\t' + QByteArray::number(c.inode) +
                    '\n';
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
            if (fields.size() == 9 && fields[0] == "replace") {
                target = parseName(fields[1]);
                const std::optional<QString> temp = parseName(fields[2]);
                previous = parseName(fields[3]);
                const std::optional<qint64> size = parseSize(fields[4]);
                const std::optional<quint32> crc = parseCrc(fields[5]);
                if (!target || !temp || !previous || !size || !crc || !isRestorableEntryName(*target)) return std::nullopt;
                if (!isTempFileNameFor(*temp, *target, QLatin1String(".tmp")) || (fields[6] != "0" && fields[6] != "1"))
                    return std::nullopt;
                const std::optional<quint64> device = parseNumber(fields[7]);
                const std::optional<quint64> inode = parseNumber(fields[8]);
                if (!device || !inode) return std::nullopt;
                c.temp = *temp;
                c.size = *size;
                c.crc = *crc;
                c.existed = fields[6] == "1";
                c.device = *device;
                c.inode = *inode;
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

QString replaceFolderFiles(const QString& folder, const std::vector<FolderChange>& changes, DatabaseLocks& locks) {
    const QDir dir(folder);
    auto removeNewFiles = [&] {
        for (const FolderChange& c : changes)
            if (!c.temp.isEmpty()) QFile::remove(dir.filePath(c.temp));
    };
    // 1. Only what was checked is put in place: every new file is still the
    // very file written, whole. Each new database is locked before it takes
    // its place, so no other program ever holds a lock on a database the
    // restore may still put aside.
    for (const FolderChange& c : changes) {
        if (c.temp.isEmpty()) continue;
        const Probe n = probe(dir.filePath(c.temp));
        if (!isFileWritten(n, c)) {
            removeNewFiles();
            throw ArchiveError(QStringLiteral("還原時，%1 解開後的檔案 %2 %3，沒有換上任何檔案，資料夾和還原前相同。")
                                   .arg(shownText(c.target), QDir::toNativeSeparators(dir.filePath(c.temp)),
                                        n.exists ? QStringLiteral("已被換掉") : QStringLiteral("不見了")));
        }
        if (isDatabaseName(c.target) && !locks.lock(dir.filePath(c.temp))) {
            removeNewFiles();
            throw ArchiveError(QStringLiteral("還原時，%1 解開後的檔案 %2 正被其他程式使用中，沒有換上任何檔案，資料夾和還原前相同。")
                                   .arg(shownText(c.target), QDir::toNativeSeparators(dir.filePath(c.temp))));
        }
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
    Steps steps(folder, changes, record, locks);
    QString failed;
    QString vanished;
    const int error = steps.forward(&failed, &vanished);
    if (error == 0) return joined(steps.asideNote(), steps.finishForward());

    // 4. A step failed: every earlier file goes back.
    QString message =
        vanished.isEmpty()
            ? QStringLiteral("還原時無法換上 %1：%2。").arg(QDir::toNativeSeparators(dir.filePath(failed)), systemReason(error))
            : QStringLiteral("還原時無法換上 %1：解開後的檔案 %2 %3。")
                  .arg(QDir::toNativeSeparators(dir.filePath(failed)), QDir::toNativeSeparators(dir.filePath(vanished)),
                       error == kNotTheFileWritten ? QStringLiteral("已被換掉") : QStringLiteral("不見了"));
    if (!steps.markGoingBack())
        throw ArchiveError(joined(message + QStringLiteral("還原沒有做完，原來的檔案都保留著，下次啟動程式時會把還原做完。"),
                                  steps.asideNote()),
                           true);
    const QStringList notBack = steps.backward();
    if (!notBack.isEmpty())
        throw ArchiveError(joined(message + QStringLiteral("下列檔案無法放回還原前的內容：%1。").arg(listed(notBack)) +
                                      kKeptForNextStart,
                                  steps.asideNote()),
                           true);
    steps.finishBackward();
    message += steps.replacedSoFar() > 0 ? QStringLiteral("已換上的檔案都已放回原樣，資料夾和還原前相同。")
                                         : QStringLiteral("資料夾和還原前相同。");
    throw ArchiveError(joined(message, steps.asideNote()));
}

QString finishInterruptedRestores(const QString& folder, bool* unfinished) {
    bool halfDone = false;
    QStringList messages;
    QStringList unreadable;
    for (const QString& name : recordNamesIn(folder)) {
        const auto changes = readRecord(QDir(folder).filePath(name));
        if (!changes) {
            unreadable << name;
            continue;
        }
        const QString message = finishRecord(folder, name, *changes, &halfDone);
        if (!message.isEmpty()) messages << message;
    }
    if (!unreadable.isEmpty()) messages << setAsideUnreadable(folder, unreadable);
    if (unfinished) *unfinished = halfDone;
    return messages.join(QStringLiteral("\n\n"));
}

namespace {

sqlite3_file* lockedFile(void* handle) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(static_cast<sqlite3*>(handle), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        !file || !file->pMethods)
        return nullptr;
    return file;
}

}  // namespace

bool DatabaseLocks::lock(const QString& path) {
    struct stat st;
    if (::stat(encoded(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    // A file is locked once: a second connection of this process would find
    // the first one's lock in its way.
    for (const Held& h : held_)
        if (h.device == quint64(st.st_dev) && h.inode == quint64(st.st_ino)) return true;
    sqlite3* db = nullptr;
    // Opening reads no more than the file's first page header, and writes nothing.
    if (sqlite3_open_v2(encoded(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return true;  // a file no one can open has no one holding it
    }
    sqlite3_file* file = lockedFile(db);
    if (!file) {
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
    held_.push_back({db, quint64(st.st_dev), quint64(st.st_ino)});
    return true;
}

std::optional<quint32> DatabaseLocks::checksum(const QString& path, qint64 size) const {
    const Probe p = probe(path);
    if (!p.plain || p.size != size) return std::nullopt;
    for (const Held& h : held_) {
        if (h.device != quint64(p.dev) || h.inode != quint64(p.ino)) continue;
        sqlite3_file* file = lockedFile(h.db);
        sqlite3_int64 bytes = 0;
        if (!file || file->pMethods->xFileSize(file, &bytes) != SQLITE_OK || bytes != size) return std::nullopt;
        return checksumOfRead(size, [&](unsigned char* data, qint64 room, qint64 offset) -> qint64 {
            const qint64 n = std::min(room, size - offset);
            if (n == 0) return 0;
            return file->pMethods->xRead(file, data, int(n), offset) == SQLITE_OK ? n : -1;
        });
    }
    return checksumOf(path, size);
}

void DatabaseLocks::release() {
    for (const Held& h : held_) {
        if (sqlite3_file* file = lockedFile(h.db)) file->pMethods->xUnlock(file, SQLITE_LOCK_NONE);
        sqlite3_close(static_cast<sqlite3*>(h.db));
    }
    held_.clear();
}

}  // namespace morvane
