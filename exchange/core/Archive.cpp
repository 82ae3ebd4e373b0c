#include "exchange/core/Archive.h"

#include "exchange/core/ZipWriter.h"
#include "settings/core/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <sqlite3.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {

namespace {

constexpr qint64 kChunk = 1 << 20;            // bytes read from a file or an entry at a time
constexpr qint64 kProgressStep = 256 * 1024;  // progress is reported at least this far apart

QString nativeError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// A free name beside path: path + suffix pattern with "XXXXXX" filled in. The
// file is created empty so that no one else takes the name.
QString reserveSibling(const QString& path, const QString& pattern) {
    QTemporaryFile f(path + pattern);
    f.setAutoRemove(false);
    if (!f.open()) throw ArchiveError(QStringLiteral("無法在 %1 建立暫存檔：%2").arg(path, f.errorString()));
    return f.fileName();
}

// Temporary files are private to us; what takes a target's place gets the
// target's permissions, or those of a new file.
void giveModeOf(const QString& path, const QString& target) {
    struct stat st;
    mode_t mode;
    if (::stat(QFile::encodeName(target).constData(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(022);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::chmod(QFile::encodeName(path).constData(), mode);
}

bool renameOver(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Makes a rename in the folder of path last through a power cut.
void syncFolderOf(const QString& path) {
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// ---- reading -------------------------------------------------------------------

// Writes a file on a thread of its own, so that inflating the next piece of an
// entry overlaps with writing the last one. Buffers go back and forth.
class PipedWriter {
public:
    explicit PipedWriter(QFile& out) : out_(out) {
        for (auto& b : buffers_) {
            b.resize(size_t(kChunk));
            free_.push_back(&b);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~PipedWriter() { close(); }

    // A buffer to fill; waits while every buffer is queued.
    std::vector<char>* take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !free_.empty(); });
        std::vector<char>* b = free_.front();
        free_.pop_front();
        return b;
    }
    void put(std::vector<char>* b, size_t len) {
        {
            std::lock_guard lock(mutex_);
            queued_.emplace_back(b, len);
        }
        changed_.notify_all();
    }
    bool failed() {
        std::lock_guard lock(mutex_);
        return !error_.isEmpty();
    }
    // Waits until everything is written; the error of a failed write.
    QString close() {
        if (thread_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                closing_ = true;
            }
            changed_.notify_all();
            thread_.join();
        }
        return error_;
    }

private:
    void run() {
        for (;;) {
            std::pair<std::vector<char>*, size_t> piece;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return !queued_.empty() || closing_; });
                if (queued_.empty()) return;
                piece = queued_.front();
                queued_.pop_front();
            }
            const bool ok = out_.write(piece.first->data(), qint64(piece.second)) == qint64(piece.second);
            {
                std::lock_guard lock(mutex_);
                if (!ok && error_.isEmpty()) error_ = out_.errorString();
                free_.push_back(piece.first);
            }
            changed_.notify_all();
        }
    }

    QFile& out_;
    std::array<std::vector<char>, 4> buffers_;
    std::deque<std::vector<char>*> free_;
    std::deque<std::pair<std::vector<char>*, size_t>> queued_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closing_ = false;
    QString error_;
    std::thread thread_;
};


// SQLite's verdict on a database file: empty when it is sound.
QString databaseProblem(const QString& path) {
    sqlite3* db = nullptr;
    QString problem;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        problem = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
    } else {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check(1)", -1, &st, nullptr) != SQLITE_OK) {
            problem = QString::fromUtf8(sqlite3_errmsg(db));
        } else {
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_ROW) {
                const QString verdict = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
                if (verdict != QLatin1String("ok")) problem = verdict;
            } else {
                problem = QString::fromUtf8(sqlite3_errmsg(db));
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return problem;
}

// A regular file by its stored attributes (entries from other systems carry
// none we can read and count as files).
bool isPlainFileEntry(zip_t* za, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) return false;
    if (opsys != ZIP_OPSYS_UNIX) return true;
    const quint32 mode = attributes >> 16;
    return (mode & S_IFMT) == 0 || (mode & S_IFMT) == S_IFREG;
}

struct Restored {
    QString name;
    zip_uint64_t index = 0;
    qint64 size = 0;
    QString target;
    QString temp;      // the extracted content, beside the target
    QString previous;  // the target's earlier file while the new one takes its place
    bool replaced = false;
};

}  // namespace

QString backupFileName(const QDateTime& time) {
    return QStringLiteral("Backup_") + time.toString(QStringLiteral("yyyy_MMddHHmm")) + QStringLiteral(".backup");
}

bool isUsableDatabaseName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    for (QChar ch : name)
        if (ch.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(ch)) return false;
    return true;
}

bool isRestorableEntryName(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) return false;
    if (name == QLatin1String(".") || name == QLatin1String("..")) return false;
    for (QChar ch : name)
        if (ch.unicode() < 0x20) return false;
    return name == QLatin1String("setup.ini") || name.endsWith(QLatin1String(".db"), Qt::CaseInsensitive);
}

QStringList backupEntryNames(const QString& folder, const QString& excludedPath) {
    const QDir dir(folder);
    QStringList names;
    const QFileInfo ini(dir.filePath(QStringLiteral("setup.ini")));
    if (ini.exists() && !ini.isDir()) names << ini.fileName();
    QString excluded;
    if (!excludedPath.isEmpty()) {
        const QFileInfo ex(excludedPath);
        excluded = ex.exists() ? ex.canonicalFilePath() : ex.absoluteFilePath();
    }
    const auto found = dir.entryInfoList({QStringLiteral("*.db")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& fi : found) {
        if (!excluded.isEmpty() && (fi.canonicalFilePath() == excluded || fi.absoluteFilePath() == excluded)) continue;
        names << fi.fileName();
    }
    return names;
}

void writeBackupArchive(const QString& folder, const QString& archivePath, const ArchiveProgress& progress,
                        int deflateLevel) {
    if (QFileInfo(archivePath).isDir())
        throw ArchiveError(QStringLiteral("無法寫入備份檔 %1：這是一個資料夾").arg(archivePath));
    const QDir dir(folder);
    const QStringList names = backupEntryNames(folder, archivePath);
    const QString temp = reserveSibling(archivePath, QStringLiteral(".tmp-XXXXXX"));
    const int fd = ::open(QFile::encodeName(temp).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    auto fail = [&](const QString& why) {
        if (fd >= 0) ::close(fd);
        QFile::remove(temp);
        throw ArchiveError(QStringLiteral("無法寫入備份檔 %1：%2").arg(archivePath, why));
    };
    if (fd < 0) fail(nativeError());
    try {
        ZipWriter zip(fd, deflateLevel);
        for (const QString& name : names) {
            const bool settings = name == QLatin1String("setup.ini");
            zip.addFile(dir.filePath(name), name, !settings, [&](quint64 position, quint64 size) {
                if (progress) progress(name, qint64(size), qint64(position));
            });
        }
        zip.finish();
    } catch (const ArchiveError& e) {
        fail(e.message());
    } catch (const std::bad_alloc&) {
        fail(QStringLiteral("記憶體不足"));
    } catch (const std::exception&) {
        fail(QStringLiteral("壓縮資料時發生錯誤"));
    }
    giveModeOf(temp, archivePath);
    if (::close(fd) != 0) {
        const QString why = nativeError();
        QFile::remove(temp);
        throw ArchiveError(QStringLiteral("無法寫入備份檔 %1：%2").arg(archivePath, why));
    }
    if (!renameOver(temp, archivePath)) {
        const QString why = nativeError();
        QFile::remove(temp);
        throw ArchiveError(QStringLiteral("無法寫入備份檔 %1：%2").arg(archivePath, why));
    }
    syncFolderOf(archivePath);
}

void extractBackupArchive(const QString& folder, const QString& archivePath, const ArchiveProgress& progress) {
    const QDir dir(folder);
    // libzip reads the archive in small pieces: a large stdio buffer serves
    // them from memory.
    FILE* file = std::fopen(QFile::encodeName(archivePath).constData(), "rb");
    if (!file) throw ArchiveError(QStringLiteral("無法讀取備份檔 %1：%2").arg(archivePath, nativeError()));
    std::setvbuf(file, nullptr, _IOFBF, size_t(kChunk));
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);
    zip_t* za = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!za) {
        if (source) zip_source_free(source);
        else std::fclose(file);
        const int code = zip_error_code_zip(&error);
        const QString why = code == ZIP_ER_NOZIP ? QStringLiteral("不是 ZIP 壓縮檔") : QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw ArchiveError(QStringLiteral("無法讀取備份檔 %1：%2").arg(archivePath, why));
    }
    zip_error_fini(&error);
    std::unique_ptr<zip_t, void (*)(zip_t*)> archive(za, zip_discard);

    // 1. Every entry must be a file we restore, under a bare name.
    std::vector<Restored> items;
    QStringList refused;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0)
            throw ArchiveError(QStringLiteral("無法讀取備份檔 %1：%2").arg(archivePath, QString::fromUtf8(zip_strerror(za))));
        const QString name = QString::fromUtf8(st.name);
        if (!isRestorableEntryName(name) || !isPlainFileEntry(za, zip_uint64_t(i))) {
            refused << name;
            continue;
        }
        Restored r;
        r.name = name;
        r.index = zip_uint64_t(i);
        r.size = qint64(st.size);
        r.target = dir.filePath(name);
        if (QFileInfo(r.target).isDir()) refused << name;
        items.push_back(r);
    }
    if (!refused.isEmpty())
        throw ArchiveError(QStringLiteral("備份檔 %1 含有不能還原的項目，沒有還原任何檔案：\n%2")
                               .arg(archivePath, refused.join(QLatin1Char('\n'))));

    // 2. Each entry into a file beside its target, checked as it comes.
    auto removeTemps = [&] {
        for (const Restored& r : items)
            if (!r.temp.isEmpty()) QFile::remove(r.temp);
    };
    try {
        for (Restored& r : items) {
            r.temp = reserveSibling(r.target, QStringLiteral(".XXXXXX.part"));
            QFile out(r.temp);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw ArchiveError(QStringLiteral("無法寫入 %1：%2").arg(r.temp, out.errorString()));
            zip_file_t* entry = zip_fopen_index(za, r.index, 0);
            if (!entry)
                throw ArchiveError(QStringLiteral("備份檔中的 %1 無法讀取：%2").arg(r.name, QString::fromUtf8(zip_strerror(za))));
            std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> entryGuard(entry, zip_fclose);
            qint64 done = 0;
            qint64 reported = 0;
            if (progress) progress(r.name, r.size, 0);
            PipedWriter writer(out);
            while (!writer.failed()) {
                std::vector<char>* piece = writer.take();
                const zip_int64_t n = zip_fread(entry, piece->data(), piece->size());
                if (n < 0)
                    throw ArchiveError(QStringLiteral("備份檔中的 %1 已損壞：%2").arg(r.name, QString::fromUtf8(zip_file_strerror(entry))));
                if (n == 0) break;
                writer.put(piece, size_t(n));
                done += n;
                if (progress && (done - reported >= kProgressStep)) {
                    reported = done;
                    progress(r.name, r.size, done);
                }
            }
            const QString writeError = writer.close();
            if (!writeError.isEmpty()) throw ArchiveError(QStringLiteral("無法寫入 %1：%2").arg(r.temp, writeError));
            if (done != r.size) throw ArchiveError(QStringLiteral("備份檔中的 %1 不完整").arg(r.name));
            if (!out.flush()) throw ArchiveError(QStringLiteral("無法寫入 %1：%2").arg(r.temp, out.errorString()));
            out.close();
            giveModeOf(r.temp, r.target);
            if (progress) progress(r.name, r.size, r.size);
            if (r.name == QLatin1String("setup.ini")) {
                // The settings name the database opened after the restore.
                const QString name = IniFile(r.temp).ReadString(QStringLiteral("SETUP"), QStringLiteral("database_name_Text"),
                                                               QStringLiteral("data"));
                if (!isUsableDatabaseName(name))
                    throw ArchiveError(QStringLiteral("備份檔中的 setup.ini 所指定的資料庫名稱「%1」不能當作檔案名稱").arg(name));
            } else {
                const QString problem = databaseProblem(r.temp);
                if (!problem.isEmpty())
                    throw ArchiveError(QStringLiteral("備份檔中的 %1 不是完好的資料庫：%2").arg(r.name, problem));
            }
        }
    } catch (...) {
        removeTemps();
        throw;
    }
    archive.reset();

    // 3. Every checked file takes its target's place; a failure puts back
    // what was replaced so far.
    for (size_t i = 0; i < items.size(); ++i) {
        Restored& r = items[i];
        bool ok = true;
        if (QFileInfo(r.target).exists() || QFileInfo(r.target).isSymLink()) {
            r.previous = reserveSibling(r.target, QStringLiteral(".XXXXXX.old"));
            ok = renameOver(r.target, r.previous);
            if (!ok) QFile::remove(r.previous), r.previous.clear();
        }
        if (ok) ok = renameOver(r.temp, r.target);
        if (ok) {
            r.replaced = true;
            continue;
        }
        const QString why = nativeError();
        for (size_t j = i + 1; j-- > 0;) {
            Restored& u = items[j];
            if (u.replaced) QFile::remove(u.target);
            if (!u.previous.isEmpty()) renameOver(u.previous, u.target);
        }
        removeTemps();
        throw ArchiveError(QStringLiteral("無法還原 %1：%2").arg(r.target, why));
    }
    for (const Restored& r : items)
        if (!r.previous.isEmpty()) QFile::remove(r.previous);
}

}  // namespace morvane
