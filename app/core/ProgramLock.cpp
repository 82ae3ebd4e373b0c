#include "app/core/ProgramLock.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {

ProgramLock lockProgramFolder(const QString& folder) {
    // The descriptors stay open, and so the locks held, until the process
    // ends. Closed on exec: a program started from ours holds none of them.
    static QMutex mutex;
    static QHash<QString, int> held;
    const QMutexLocker locker(&mutex);
    const QString key = QDir(folder).canonicalPath();
    if (key.isEmpty()) return ProgramLock::Unavailable;  // no such folder
    if (held.contains(key)) return ProgramLock::Taken;

    const QByteArray path = QFile::encodeName(key + QLatin1Char('/') + QLatin1String(kProgramLockFileName));
    // A link is not followed and nothing is waited on: whatever else holds
    // the name is no lock file of ours.
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | flags, 0666);
    // A lock file another user made, or one in a folder that cannot be
    // written: its lock is taken all the same where the system allows.
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) fd = ::open(path.constData(), O_RDONLY | flags);
    if (fd < 0) return ProgramLock::Unavailable;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ProgramLock::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? ProgramLock::HeldByAnother : ProgramLock::Unavailable;
    }
    held.insert(key, fd);
    return ProgramLock::Taken;
}

}  // namespace morvane
