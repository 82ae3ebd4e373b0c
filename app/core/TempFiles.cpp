/*
 * Writes files in steps and cleans up after interrupted ones: reserveTempFile claims a fresh
 * hidden name beside a target, replaceFile lets a caller fill it, flushes it, gives it the
 * target's permissions and renames it over the target, and removeLeftoverTempFiles later removes
 * or puts back the files such a run left. One regular expression and one marker decide which names
 * count as ours. The low-level helpers open, read, write and flush only regular files, never
 * waiting on a FIFO or device. Each system failure becomes a FileError whose message holds the
 * path and a translated reason from systemReason.
 */
#include "app/core/TempFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {

namespace {

// Set once when the program loads, before any file is written. It is the default cutoff of a
// sweep, so no temporary file of the running program is ever taken for a leftover.
const QDateTime kProgramStart = QDateTime::currentDateTimeUtc();

const QString kMarker = QStringLiteral(".morvane-");

// Capture 1 is the target's name and capture 2 the kind of file without its dot:
// ".data.db.morvane-a1B2c3.tmp" gives "data.db" and "tmp". DotMatchesEverything lets a target name
// holding a line break still match.
const QRegularExpression& tempNamePattern() {
    // The optional last part is the suffix a library adds to a temporary
    // file of its own beside ours (libzip writes a new archive that way).
    static const QRegularExpression re(
        QStringLiteral(R"(^\.(.+)\.morvane-[A-Za-z0-9]{6}\.(tmp(\.[A-Za-z0-9]{6})?|old|rec|undo)$)"),
        QRegularExpression::DotMatchesEverythingOption);
    return re;
}

// bounded(62) yields 0 to 61, so each pick is one of the 62 letters and digits and never the
// string's closing NUL.
QString randomLetters() {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString s;
    for (int i = 0; i < 6; ++i) s += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(62)]);
    return s;
}

}  // namespace

// 0 stands for a failure with no errno; any code not listed shows its number beside the system's
// own text.
QString systemReason(int errnum) {
    switch (errnum) {
    case ENOSPC: return QStringLiteral("磁碟空間已滿");
    case EDQUOT: return QStringLiteral("超過磁碟配額");
    case EACCES:
    case EPERM: return QStringLiteral("沒有權限");
    case EROFS: return QStringLiteral("磁碟是唯讀的");
    case ENOENT: return QStringLiteral("找不到這個檔案或資料夾");
    case ENOTDIR: return QStringLiteral("路徑中有一段不是資料夾");
    case EISDIR: return QStringLiteral("這是一個資料夾");
    case EEXIST: return QStringLiteral("已經有同名的檔案");
    case ENOTEMPTY: return QStringLiteral("資料夾不是空的");
    case ENAMETOOLONG: return QStringLiteral("名稱太長");
    case EIO: return QStringLiteral("磁碟讀寫錯誤");
    case EFBIG: return QStringLiteral("檔案太大");
    case EBUSY:
    case ETXTBSY: return QStringLiteral("檔案正被使用中");
    case EMFILE:
    case ENFILE: return QStringLiteral("開啟的檔案太多");
    case ENOMEM: return QStringLiteral("記憶體不足");
    case EXDEV: return QStringLiteral("不能跨磁碟搬移");
    case ELOOP: return QStringLiteral("捷徑連結的層數太多");
    case EINVAL: return QStringLiteral("不正確的參數");
    case ENOLCK: return QStringLiteral("系統無法提供鎖定");
    case EOPNOTSUPP: return QStringLiteral("檔案系統不支援這個操作");
    case 0: return QStringLiteral("原因不明");
    default:
        return QStringLiteral("系統錯誤 %1（%2）").arg(errnum).arg(QString::fromLocal8Bit(std::strerror(errnum)));
    }
}

// Sockets and anything else that is neither folder, FIFO nor device get the general sentence.
QString notRegularReason(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return systemReason(EISDIR);
    if (S_ISFIFO(st.st_mode)) return QStringLiteral("這是一個具名管道，不是一般檔案");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return QStringLiteral("這是一個裝置，不是一般檔案");
    return QStringLiteral("這不是一般檔案");
}

QString fileFailure(const QString& action, const QString& path, int errnum) {
    return QStringLiteral("無法%1 %2：%3").arg(action, QDir::toNativeSeparators(path), systemReason(errnum));
}

// The cut comes before the replacement, which keeps the length: 100 characters with most 80 become
// the first 79 plus an ellipsis, 80 in all.
QString shownText(const QString& text, int most) {
    QString shown = text.size() > most ? text.left(most - 1) + QChar(0x2026) : text;
    for (QChar& c : shown)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029))
            c = QLatin1Char('?');
    return shown;
}

QString tempFileName(const QString& targetName, const QString& letters, QLatin1StringView ending) {
    return QLatin1Char('.') + targetName + kMarker + letters + ending;
}

// The length test comes first, so the letter loop only runs on a name of exactly stem, six
// characters and ending. The last test counts the name's encoded bytes against the file system's
// limit of 255.
bool isTempFileNameFor(const QString& fileName, const QString& targetName, QLatin1StringView ending) {
    const QString stem = QLatin1Char('.') + targetName + kMarker;
    if (fileName.size() != stem.size() + 6 + ending.size() || !fileName.startsWith(stem) || !fileName.endsWith(ending))
        return false;
    for (qsizetype i = stem.size(); i < stem.size() + 6; ++i) {
        const QChar c = fileName[i];
        if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
            return false;
    }
    return QFile::encodeName(fileName).size() <= kNameMaxBytes;
}

// O_EXCL makes the open fail on any name that already exists, so the returned file was created by
// this call and by nothing else. A taken name is retried with new letters, 101 tries at most; any
// other error ends at once.
QString reserveTempFile(const QString& target) {
    const QFileInfo info(target);
    const QLatin1StringView ending(".tmp");
    for (int attempt = 0;; ++attempt) {
        const QString path = info.absolutePath() + QLatin1Char('/') + tempFileName(info.fileName(), randomLetters(), ending);
        const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST || attempt == 100)
            throw FileError(QStringLiteral("無法在 %1 旁建立暫存檔：%2").arg(QDir::toNativeSeparators(target), systemReason(errno)));
    }
}

bool isTempFileName(const QString& fileName) { return tempNamePattern().match(fileName).hasMatch(); }

QDateTime programStartTime() { return kProgramStart; }

// A sweep is two passes over the same listing: the first gives up with 0 when any restore record
// is present, whatever its age or type, and only then does the second remove or put back files.
int removeLeftoverTempFiles(const QString& folder, SweptFolder kind, const QDateTime& before) {
    const QDir dir(folder);
    int done = 0;
    const qint64 limit = before.toSecsSinceEpoch();
    // The glob only narrows the listing; the regular expression below decides. Hidden is needed
    // because every one of our names starts with a dot.
    const QStringList names =
        dir.entryList({QStringLiteral(".*") + kMarker + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    // A record of a replacement not yet finished: its files are needed
    // until a start finishes it.
    for (const QString& name : names) {
        const QRegularExpressionMatch m = tempNamePattern().match(name);
        if (m.hasMatch() && (m.captured(2) == QLatin1String("rec") || m.captured(2) == QLatin1String("undo"))) return 0;
    }
    for (const QString& name : names) {
        const QRegularExpressionMatch m = tempNamePattern().match(name);
        if (!m.hasMatch()) continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        struct stat st;
        // lstat, so a link is judged as a link and skipped; files written at or after the cutoff
        // second are kept.
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_mtime >= limit) continue;
        if (m.captured(2) == QLatin1String("old")) {
            if (kind != SweptFolder::Program) continue;
            // A restore cut short between moving the earlier file aside and
            // putting the new one in its place: the earlier file goes back.
            // A link, or a file with other names, was put there by another.
            const QByteArray target = QFile::encodeName(dir.filePath(m.captured(1)));
            struct stat t;
            // When the target exists, the held-aside file falls through and is removed as stale.
            if (::lstat(target.constData(), &t) != 0 && errno == ENOENT) {
                if (st.st_nlink == 1 && std::rename(path.constData(), target.constData()) == 0) ++done;
                continue;
            }
        }
        if (::unlink(path.constData()) == 0) ++done;
    }
    return done;
}

namespace {

// Waits until what was written through fd, a descriptor of path, is on the
// disk; on a failure fd is closed and FileError raised. A file system that
// keeps nothing to flush says EINVAL.
void syncDescriptor(int fd, const QString& path) {
    if (::fdatasync(fd) == 0 || errno == EINVAL) return;
    const int e = errno;
    ::close(fd);
    throw FileError(fileFailure(QStringLiteral("寫入"), path, e));
}

}  // namespace

// O_NOFOLLOW makes a link at path fail rather than flush the file it points to.
void syncFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw FileError(fileFailure(QStringLiteral("寫入"), path, errno));
    syncDescriptor(fd, path);
    ::close(fd);
}

// Never raises: a folder that cannot be opened, or a flush that fails, is passed over.
void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// errno is saved across close on the failure path, so the caller reads the reason of the fstat and
// not of the close.
int openRegularFile(const QByteArray& path, struct stat* st) {
    if (::stat(path.constData(), st) != 0) return -1;
    if (!S_ISREG(st->st_mode)) return kNotRegularFile;
    // What is there now may have changed since the look: the open does not
    // wait, and what it opened is looked at again.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fstat(fd, st) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (!S_ISREG(st->st_mode)) {
        ::close(fd);
        return kNotRegularFile;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Reads in 64 KiB chunks until end of file, retrying a read cut by a signal; an error ends the
// loop, the descriptor is closed, and only then is FileError raised.
QByteArray readWholeFile(const QString& path) {
    struct stat st;
    const int fd = openRegularFile(QFile::encodeName(path), &st);
    if (fd == kNotRegularFile)
        throw FileError(QStringLiteral("無法讀取檔案 %1：%2").arg(QDir::toNativeSeparators(path), notRegularReason(st)));
    if (fd < 0) throw FileError(fileFailure(QStringLiteral("開啟檔案"), path, errno));
    QByteArray bytes;
    int error = 0;
    while (error == 0) {
        char buffer[65536];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) bytes.append(buffer, n);
        else if (n == 0) break;
        else if (errno != EINTR) error = errno;
    }
    ::close(fd);
    if (error != 0) throw FileError(fileFailure(QStringLiteral("讀取檔案"), path, error));
    return bytes;
}

void writeWholeFile(const QString& path, const QByteArray& bytes) {
    const QByteArray name = QFile::encodeName(path);
    // Only into a regular file: whatever else may have taken the name (a
    // FIFO, a device, a link) is neither followed nor waited on.
    const int fd = ::open(name.constData(), O_WRONLY | O_TRUNC | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) throw FileError(fileFailure(QStringLiteral("寫入"), path, errno));
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        throw FileError(fileFailure(QStringLiteral("寫入"), path, e));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw FileError(QStringLiteral("無法寫入 %1：%2").arg(QDir::toNativeSeparators(path), notRegularReason(st)));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // A write may take fewer bytes than offered, so the loop continues from where it stopped. A
    // write that takes none without an error is reported as a full disk.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int e = n < 0 ? errno : ENOSPC;
            ::close(fd);
            throw FileError(fileFailure(QStringLiteral("寫入"), path, e));
        }
        done += n;
    }
    syncDescriptor(fd, path);
    // A failing close is reported too, since the system may only then report a late write error.
    if (::close(fd) != 0) throw FileError(fileFailure(QStringLiteral("寫入"), path, errno));
}

// stat follows a link, so a link to a regular file gives the file's mode.
void giveModeOf(const QString& path, const QString& target) {
    const QByteArray to = QFile::encodeName(target);
    struct stat st;
    mode_t mode;
    if (!target.isEmpty() && ::stat(to.constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type.
        mode = st.st_mode & 07777;
    } else {
        // umask can only be read by setting it, so it is set and put back at once. A mask of 022
        // gives 0644, one of 077 gives 0600.
        const mode_t mask = ::umask(022);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::chmod(QFile::encodeName(path).constData(), mode);
}

// The order matters: the data is flushed before the rename, so the target name never points at
// content that is not yet on the disk, and the mode is given before it, so the target never shows
// the temporary file's owner-only permissions.
void replaceFile(const QString& target, const std::function<void(const QString& path)>& write) {
    const QString temp = reserveTempFile(target);
    try {
        write(temp);
        syncFile(temp);
        giveModeOf(temp, target);
        if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) throw FileError(fileFailure(QStringLiteral("寫入"), target, errno));
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
}

}  // namespace morvane
