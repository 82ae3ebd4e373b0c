#include "app/core/ProgramLock.h"

#include "app/core/TempFiles.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSet>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {

namespace {

// Whether this process could create, change or remove anything in folder.
// Only a clear no counts: a folder that cannot be written (its permissions,
// a read-only disk) or that is not there.
bool canChange(const QByteArray& folder) {
    if (::faccessat(AT_FDCWD, folder.constData(), W_OK, AT_EACCESS) == 0) return true;
    switch (errno) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOENT:
    case ENOTDIR: return false;
    default: return true;
    }
}

}  // namespace

ProgramLockResult lockProgramFolder(const QString& folder) {
    // The lock is flock's on a descriptor of the folder itself: nothing in the
    // folder can be removed, renamed or planted to get round it, and it holds
    // wherever the folder moves. Not fcntl's: the system drops those a process
    // holds on a file as soon as any descriptor of it closes, and SQLite and
    // syncFolder open and close the folder to flush it. The descriptors stay
    // open, and so the locks held, until the process ends; closed on exec, so
    // a program started from ours holds none of them.
    static QMutex mutex;
    static QSet<QPair<dev_t, ino_t>> held;
    const QMutexLocker locker(&mutex);
    const QByteArray path = QFile::encodeName(folder);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
    int error = errno;
    if (fd >= 0) {
        struct stat st;
        if (::fstat(fd, &st) == 0) {
            // Another lock of this process on the folder would keep this one out.
            const QPair<dev_t, ino_t> id(st.st_dev, st.st_ino);
            if (held.contains(id)) {
                ::close(fd);
                return {ProgramLock::Taken};
            }
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                held.insert(id);
                return {ProgramLock::Taken};
            }
        }
        error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return {ProgramLock::HeldByAnother};
    }
    // No lock at all (a folder this process may not read, a file system
    // without locks): a copy that changes nothing there harms no other one.
    return {canChange(path) ? ProgramLock::Unsure : ProgramLock::ReadOnly, error};
}

QString programLockRefusal(const ProgramLockResult& lock, const QString& folder) {
    const QString shown = QDir::toNativeSeparators(folder);
    switch (lock.outcome) {
    case ProgramLock::HeldByAnother: return QStringLiteral("程式已經從這個資料夾執行中，請使用已經開啟的視窗：\n%1").arg(shown);
    case ProgramLock::Unsure:
        return QStringLiteral("無法確定沒有另一個程式從這個資料夾執行中，為了不讓兩個程式同時改動這裡的檔案，程式不會啟動。\n%1")
            .arg(fileFailure(QStringLiteral("鎖定資料夾"), folder, lock.error));
    case ProgramLock::Taken:
    case ProgramLock::ReadOnly: break;
    }
    return {};
}

}  // namespace morvane
