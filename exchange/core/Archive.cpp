#include "exchange/core/Archive.h"

#include "app/core/TempFiles.h"
#include "exchange/core/Inflate.h"
#include "exchange/core/RestoreRecord.h"
#include "exchange/core/ZipWriter.h"
#include "settings/core/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <isa-l/crc.h>
#include <sqlite3.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {

namespace {

constexpr qint64 kChunk = 1 << 20;            // bytes read from a file or an entry at a time
constexpr qint64 kProgressStep = 256 * 1024;  // progress is reported at least this far apart

// libzip's reason for a failure, as a sentence of ours that keeps the
// system's part of it (disk full, no permission).
QString zipReason(int code, int systemError) {
    QString why;
    switch (code) {
    case ZIP_ER_NOZIP: why = QStringLiteral("不是 ZIP 壓縮檔"); break;
    case ZIP_ER_MULTIDISK: why = QStringLiteral("是分割成多片的壓縮檔，無法讀取"); break;
    case ZIP_ER_CRC: why = QStringLiteral("內容的檢查碼不符，已經損壞"); break;
    case ZIP_ER_INCONS: why = QStringLiteral("壓縮檔的目錄前後不一致，已經損壞"); break;
    case ZIP_ER_EOF:
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_ZLIB: why = QStringLiteral("壓縮的內容已經損壞"); break;
    case ZIP_ER_COMPNOTSUPP: why = QStringLiteral("用了不支援的壓縮方式"); break;
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD: why = QStringLiteral("內容有加密，無法讀取"); break;
    case ZIP_ER_MEMORY: why = QStringLiteral("記憶體不足"); break;
    case ZIP_ER_EXISTS: why = QStringLiteral("壓縮檔中已有同名的項目"); break;
    case ZIP_ER_NOENT: why = QStringLiteral("找不到檔案或項目"); break;
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL: why = QStringLiteral("讀取失敗"); break;
    case ZIP_ER_WRITE:
    case ZIP_ER_CLOSE: why = QStringLiteral("寫入失敗"); break;
    case ZIP_ER_OPEN: why = QStringLiteral("無法開啟"); break;
    case ZIP_ER_TMPOPEN: why = QStringLiteral("無法建立暫存檔"); break;
    case ZIP_ER_RENAME: why = QStringLiteral("無法換上新檔"); break;
    case ZIP_ER_REMOVE: why = QStringLiteral("無法刪除檔案"); break;
    default: why = QStringLiteral("壓縮檔處理失敗（錯誤碼 %1）").arg(code); break;
    }
    if (systemError != 0) why += QStringLiteral("：") + systemReason(systemError);
    return why;
}

QString zipReason(const zip_error_t* error) {
    const int system = zip_error_system_type(error) == ZIP_ET_SYS ? zip_error_code_system(error) : 0;
    return zipReason(zip_error_code_zip(error), system);
}

QString zipReason(zip_t* za) { return zipReason(zip_get_error(za)); }

QString inflateReason(InflateFault fault) {
    switch (fault) {
    case InflateFault::Crc: return zipReason(ZIP_ER_CRC, 0);
    case InflateFault::TooLong: return QStringLiteral("內容比記錄的大小還大");
    case InflateFault::TooShort: return QStringLiteral("內容比記錄的大小還小");
    case InflateFault::Unfinished: return QStringLiteral("壓縮的內容不完整");
    case InflateFault::Trailing: return QStringLiteral("壓縮的內容後面有多餘的資料");
    case InflateFault::Damaged:
    case InflateFault::None: break;
    }
    return zipReason(ZIP_ER_COMPRESSED_DATA, 0);
}

QString nativeError() { return systemReason(errno); }

// A free temporary name beside path for a new content of it, created empty
// so that no one else takes the name.
QString reserveSibling(const QString& path) {
    try {
        return reserveTempFile(path);
    } catch (const FileError& e) {
        throw ArchiveError(e.message());
    }
}

bool renameOver(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// ---- reading -------------------------------------------------------------------

// A queue of at most N items that never allocates: the writing thread
// below cannot fail for want of memory.
template <class T, size_t N>
class FixedQueue {
public:
    bool empty() const { return count_ == 0; }
    void push(T item) { items_[(first_ + count_++) % N] = item; }
    T pop() {
        T item = items_[first_];
        first_ = (first_ + 1) % N;
        --count_;
        return item;
    }

private:
    std::array<T, N> items_{};
    size_t first_ = 0;
    size_t count_ = 0;
};

// Writes a file on a thread of its own, so that inflating the next piece of an
// entry overlaps with writing the last one. Buffers go back and forth.
class PipedWriter {
public:
    explicit PipedWriter(int fd) : fd_(fd) {
        for (auto& b : buffers_) {
            b.resize(size_t(kChunk));
            free_.push(&b);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~PipedWriter() { close(); }

    // A buffer to fill; waits while every buffer is queued.
    std::vector<char>* take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !free_.empty(); });
        return free_.pop();
    }
    void put(std::vector<char>* b, size_t len) {
        {
            std::lock_guard lock(mutex_);
            queued_.push({b, len});
        }
        changed_.notify_all();
    }
    bool failed() {
        std::lock_guard lock(mutex_);
        return error_ != 0;
    }
    // Waits until everything is written; the errno of a failed write, else 0.
    int close() {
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
                piece = queued_.pop();
            }
            int error = 0;
            for (size_t done = 0; done < piece.second && error == 0;) {
                const ssize_t n = ::write(fd_, piece.first->data() + done, piece.second - done);
                if (n > 0) done += size_t(n);
                else if (n < 0 && errno != EINTR) error = errno;
                else if (n == 0) error = ENOSPC;
            }
            // The file is flushed before it is renamed into place: its
            // pages start for the disk as they come, so that the flush
            // waits for little more than the last of them.
            written_ += qint64(piece.second);
            if (written_ - flushed_ >= kFlushStep) {
                ::sync_file_range(fd_, flushed_, written_ - flushed_, SYNC_FILE_RANGE_WRITE);
                flushed_ = written_;
            }
            {
                std::lock_guard lock(mutex_);
                if (error != 0 && error_ == 0) error_ = error;
                free_.push(piece.first);
            }
            changed_.notify_all();
        }
    }

    static constexpr qint64 kFlushStep = 8 << 20;

    int fd_;
    qint64 written_ = 0;  // by the writing thread only
    qint64 flushed_ = 0;
    std::array<std::vector<char>, 4> buffers_;  // so the queues below never hold more than four
    FixedQueue<std::vector<char>*, 4> free_;
    FixedQueue<std::pair<std::vector<char>*, size_t>, 4> queued_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closing_ = false;
    int error_ = 0;
    std::thread thread_;
};

// SQLite's verdict on a database file: empty when it is sound. The file is
// opened read-only as unchangeable, so SQLite writes no journal, write-ahead
// log or shared-memory file beside it, whatever journal mode it was saved in.
QString databaseProblem(const QString& path) {
    const QByteArray uri = "file:" + QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/") + "?immutable=1";
    sqlite3* db = nullptr;
    QString problem;
    if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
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
    return problem.left(200);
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
    bool deflated = false;  // plain deflate, not encrypted: inflated here
    quint32 crc = 0;
    QString target;
    QString temp;  // the extracted content, beside the target
    quint64 device = 0;  // the extracted file as written
    quint64 inode = 0;
    qint64 changed = 0;
};

// The identity of a file as written: device, inode, status change time.
void takeIdentity(Restored& r, const struct stat& st) {
    r.device = quint64(st.st_dev);
    r.inode = quint64(st.st_ino);
    r.changed = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

// A new file rewritten after its extraction (the settings, with another
// database name): its checksum and identity are those of what is there now.
void rewritten(Restored& r) {
    struct stat st;
    QFile f(r.temp);
    if (::lstat(QFile::encodeName(r.temp).constData(), &st) != 0 || !S_ISREG(st.st_mode) || !f.open(QIODevice::ReadOnly))
        throw ArchiveError(fileFailure(QStringLiteral("讀取檔案"), r.temp, errno ? errno : EIO));
    const QByteArray bytes = f.readAll();
    r.crc = quint32(crc32_gzip_refl(0, reinterpret_cast<const unsigned char*>(bytes.constData()), quint64(bytes.size())));
    r.size = bytes.size();
    takeIdentity(r, st);
}

// What the last step changes: each target gets its new content, and the
// journal files beside a database go with its earlier content. The names the
// earlier files are held aside under share the new file's random part.
std::vector<FolderChange> changesFor(const std::vector<Restored>& items) {
    std::vector<FolderChange> changes;
    for (const Restored& r : items) {
        const QString temp = QFileInfo(r.temp).fileName();
        const QString letters = temp.mid(temp.size() - 10, 6);
        auto heldAside = [&](const QString& target) {
            const QString name = tempFileName(target, letters, QLatin1StringView(".old"));
            const QString path = QFileInfo(r.target).dir().filePath(name);
            struct stat st;
            if (QFile::encodeName(name).size() > kNameMaxBytes)
                throw ArchiveError(fileFailure(QStringLiteral("暫時保留"), QFileInfo(r.target).dir().filePath(target), ENAMETOOLONG));
            if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
                throw ArchiveError(fileFailure(QStringLiteral("暫時保留"), QFileInfo(r.target).dir().filePath(target), EEXIST));
            return name;
        };
        if (r.name != QLatin1String("setup.ini")) {
            for (const char* suffix : kJournalSuffixes) {
                const QString journal = r.name + QLatin1String(suffix);
                struct stat st;
                if (::lstat(QFile::encodeName(r.target + QLatin1String(suffix)).constData(), &st) != 0 || S_ISDIR(st.st_mode))
                    continue;
                FolderChange c;
                c.target = journal;
                c.previous = heldAside(journal);
                c.existed = true;
                changes.push_back(c);
            }
        }
        FolderChange c;
        c.target = r.name;
        c.temp = temp;
        c.previous = heldAside(r.name);
        c.size = r.size;
        c.crc = r.crc;
        c.device = r.device;
        c.inode = r.inode;
        c.changed = r.changed;
        struct stat st;
        c.existed = ::lstat(QFile::encodeName(r.target).constData(), &st) == 0;
        changes.push_back(c);
    }
    return changes;
}

}  // namespace

QString failureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    } catch (const std::system_error& e) {
        // A thread that cannot be started, a lock that cannot be taken.
        const int code = e.code().value();
        if (code != EAGAIN && code != ENOMEM) return systemReason(code);
        return QStringLiteral("系統資源不足");
    } catch (const std::runtime_error& e) {
        // Ours (ArchiveError, FileError, IniError, ...) carry a message of ours.
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("發生了無法預期的錯誤");
    }
    return QStringLiteral("記憶體不足");
}

QString backupFileName(const QDateTime& time) {
    return QStringLiteral("Backup_") + time.toString(QStringLiteral("yyyy_MMddHHmm")) + QStringLiteral(".backup");
}

namespace {

// Whether a file of the program folder can bear this name, the temporary
// names beside it included: no folder part, no NUL or other control
// character, the same name once encoded for the system, and short enough.
bool isFolderFileName(const QString& fileName) {
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..")) return false;
    for (QChar ch : fileName)
        if (ch == QLatin1Char('/') || ch.category() == QChar::Other_Control) return false;
    const QByteArray encodedName = QFile::encodeName(fileName);
    return QFile::decodeName(encodedName) == fileName && encodedName.size() + kTempNameExtraBytes <= kNameMaxBytes;
}

}  // namespace

bool isUsableDatabaseName(const QString& name) {
    // The settings file keeps the name too, so it must read back as itself.
    return isFolderFileName(name + QStringLiteral(".db")) && IniFile::isWritableValue(name);
}

QString usableDatabaseName(const QString& name, const QString& fallback) {
    if (isUsableDatabaseName(name)) return name;
    return isUsableDatabaseName(fallback) ? fallback : QStringLiteral("data");
}

bool isRestorableEntryName(const QString& name) {
    if (!isFolderFileName(name)) return false;
    return name == QLatin1String("setup.ini") || name.endsWith(QLatin1String(".db"), Qt::CaseInsensitive);
}

QString listedNames(const QStringList& names) {
    constexpr qsizetype kListed = 20;
    QStringList shown;
    for (qsizetype i = 0; i < std::min(kListed, names.size()); ++i) shown << shownText(names[i]);
    QString text = shown.join(QLatin1Char('\n'));
    if (names.size() > kListed) text += QStringLiteral("\n…及其他 %1 項").arg(names.size() - kListed);
    return text;
}

QStringList backupEntryNames(const QString& folder, const QString& excludedPath) {
    const QDir dir(folder);
    QStringList names;
    const QFileInfo ini(dir.filePath(QStringLiteral("setup.ini")));
    if (ini.exists() || ini.isSymLink()) names << ini.fileName();
    QString excluded;
    if (!excludedPath.isEmpty()) {
        const QFileInfo ex(excludedPath);
        excluded = ex.exists() ? ex.canonicalFilePath() : ex.absoluteFilePath();
    }
    const auto found = dir.entryInfoList({QStringLiteral("*.db")},
                                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& fi : found) {
        if (!excluded.isEmpty() && (fi.canonicalFilePath() == excluded || fi.absoluteFilePath() == excluded)) continue;
        names << fi.fileName();
    }
    return names;
}

QString writeBackupArchive(const QString& folder, const QString& archivePath, const ArchiveProgress& progress,
                           int deflateLevel) {
    if (QFileInfo(archivePath).isDir())
        throw ArchiveError(QStringLiteral("無法寫入備份檔 %1：這是一個資料夾").arg(archivePath));
    const QDir dir(folder);
    const QStringList names = backupEntryNames(folder, archivePath);
    QStringList leftOut;
    const QString temp = reserveSibling(archivePath);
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
            const bool added = zip.addFile(dir.filePath(name), name, !settings, [&](quint64 position, quint64 size) {
                if (progress) progress(name, qint64(size), qint64(position));
            });
            if (!added) leftOut << name;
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
    syncFolder(QFileInfo(archivePath).absolutePath());
    if (leftOut.isEmpty()) return {};
    return QStringLiteral("備份已完成，但下列項目不是一般檔案，沒有放進備份：\n%1").arg(listedNames(leftOut));
}

static QString restoreArchive(const QString& folder, const QString& archivePath, const ArchiveProgress& progress,
                              const QString& keptDatabaseName) {
    const QDir dir(folder);
    const QString shownArchive = QDir::toNativeSeparators(archivePath);
    // An earlier restore the program could not finish holds files aside
    // that a start must put in place first.
    if (restorePending(folder))
        throw ArchiveError(QStringLiteral("程式資料夾中還有一次沒有做完的還原，請重新啟動程式，讓程式先把它整理好，再還原備份。"));
    // libzip reads the archive in small pieces: a large stdio buffer serves
    // them from memory.
    FILE* file = std::fopen(QFile::encodeName(archivePath).constData(), "rb");
    if (!file) throw ArchiveError(QStringLiteral("無法讀取備份檔 %1：%2").arg(shownArchive, nativeError()));
    std::setvbuf(file, nullptr, _IOFBF, size_t(kChunk));
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);
    zip_t* za = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!za) {
        if (source) zip_source_free(source);
        else std::fclose(file);
        const QString why = zipReason(&error);
        zip_error_fini(&error);
        throw ArchiveError(QStringLiteral("無法讀取備份檔 %1：%2").arg(shownArchive, why));
    }
    zip_error_fini(&error);
    std::unique_ptr<zip_t, void (*)(zip_t*)> archive(za, zip_discard);

    // 1. Every entry must be a file we restore, under a bare name (libzip
    // refuses an archive holding a name twice).
    std::vector<Restored> items;
    QStringList refused;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0)
            throw ArchiveError(QStringLiteral("無法讀取備份檔 %1：%2").arg(shownArchive, zipReason(za)));
        const QString name = QString::fromUtf8(st.name);
        if (!isRestorableEntryName(name) || !isPlainFileEntry(za, zip_uint64_t(i))) {
            refused << name;
            continue;
        }
        // Nothing is unpacked past the size an entry states, so what it
        // states is all it can take; setup.ini is read whole afterwards.
        if (!(st.valid & ZIP_STAT_SIZE) || st.size > zip_uint64_t(std::numeric_limits<qint64>::max()))
            throw ArchiveError(QStringLiteral("備份檔中的 %1 已損壞：記錄的大小不正確").arg(shownText(name)));
        if (name == QLatin1String("setup.ini") && st.size > zip_uint64_t(kMaxArchivedSettingsBytes))
            throw ArchiveError(QStringLiteral("備份檔 %1 中的 setup.ini 有 %2 MB，超過設定檔的上限 %3 MB，"
                                              "沒有還原任何檔案。")
                                   .arg(shownArchive)
                                   .arg((st.size + (1 << 20) - 1) >> 20)
                                   .arg(kMaxArchivedSettingsBytes >> 20));
        Restored r;
        r.name = name;
        r.index = zip_uint64_t(i);
        r.size = qint64(st.size);
        constexpr zip_uint64_t kKnown = ZIP_STAT_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
        r.deflated = (st.valid & kKnown) == kKnown && st.comp_method == ZIP_CM_DEFLATE &&
                     st.encryption_method == ZIP_EM_NONE;
        r.crc = st.crc;
        r.target = dir.filePath(name);
        if (QFileInfo(r.target).isDir()) refused << name;
        items.push_back(r);
    }
    if (!refused.isEmpty())
        throw ArchiveError(QStringLiteral("備份檔 %1 含有不能還原的項目，沒有還原任何檔案：\n%2")
                               .arg(shownArchive, listedNames(refused)));
    {
        QStringList names;
        for (const Restored& r : items) names << r.name;
        if (!restoreRecordCanHold(names))
            throw ArchiveError(QStringLiteral("備份檔 %1 的項目太多或名稱太長（共 %2 項），一次還原記不下要換上的檔案，沒有還原任何檔案。")
                                   .arg(shownArchive)
                                   .arg(names.size()));
    }

    // 2. Each entry into a file beside its target, checked as it comes.
    QString notice;
    auto removeTemps = [&] {
        for (const Restored& r : items)
            if (!r.temp.isEmpty()) QFile::remove(r.temp);
    };
    try {
        for (Restored& r : items) {
            r.temp = reserveSibling(r.target);
            const int fd = ::open(QFile::encodeName(r.temp).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (fd < 0) throw ArchiveError(fileFailure(QStringLiteral("寫入"), r.target, errno));
            std::unique_ptr<int, void (*)(int*)> fdGuard(new int(fd), [](int* f) {
                ::close(*f);
                delete f;
            });
            // A deflated entry comes as its compressed bytes and is inflated
            // here; any other goes through libzip, which checks it.
            zip_file_t* entry = zip_fopen_index(za, r.index, r.deflated ? ZIP_FL_COMPRESSED : 0);
            if (!entry)
                throw ArchiveError(QStringLiteral("備份檔中的 %1 無法讀取：%2").arg(shownText(r.name), zipReason(za)));
            std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> entryGuard(entry, zip_fclose);
            auto readFailure = [&] {
                return ArchiveError(QStringLiteral("備份檔中的 %1 已損壞：%2")
                                        .arg(shownText(r.name), zipReason(zip_file_get_error(entry))));
            };
            qint64 done = 0;
            qint64 reported = 0;
            if (progress) progress(r.name, r.size, 0);
            PipedWriter writer(fd);
            auto advance = [&](qint64 n) {
                done += n;
                if (progress && (done - reported >= kProgressStep)) {
                    reported = done;
                    progress(r.name, r.size, done);
                }
            };
            if (r.deflated) {
                InflateIo io;
                io.read = [&](char* data, size_t size) {
                    const zip_int64_t n = zip_fread(entry, data, size);
                    if (n < 0) throw readFailure();
                    return size_t(n);
                };
                std::vector<char>* piece = nullptr;
                io.take = [&] {
                    piece = writer.take();
                    return std::pair<char*, size_t>(piece->data(), piece->size());
                };
                io.put = [&](char*, size_t n) {
                    writer.put(piece, n);
                    if (writer.failed())
                        throw ArchiveError(fileFailure(QStringLiteral("寫入"), r.target, writer.close()));
                    advance(qint64(n));
                };
                const InflateFault fault = inflateEntry(io, quint64(r.size), r.crc);
                if (fault != InflateFault::None)
                    throw ArchiveError(QStringLiteral("備份檔中的 %1 已損壞：%2").arg(shownText(r.name), inflateReason(fault)));
            } else {
                // libzip unpacks the entry whatever its method, up to the
                // real end of its data: each read asks for at most one byte
                // past the stated size, and that byte refuses the entry.
                while (!writer.failed()) {
                    std::vector<char>* piece = writer.take();
                    const qint64 room = std::min<qint64>(qint64(piece->size()), r.size - done + 1);
                    const zip_int64_t n = zip_fread(entry, piece->data(), zip_uint64_t(room));
                    if (n < 0) throw readFailure();
                    if (n == 0) break;
                    if (n > r.size - done)
                        throw ArchiveError(QStringLiteral("備份檔中的 %1 已損壞：%2")
                                               .arg(shownText(r.name), inflateReason(InflateFault::TooLong)));
                    writer.put(piece, size_t(n));
                    advance(n);
                }
            }
            // On the disk, with the target's permissions, before it can take
            // the target's place.
            int writeError = writer.close();
            if (writeError != 0) throw ArchiveError(fileFailure(QStringLiteral("寫入"), r.target, writeError));
            if (done != r.size)
                throw ArchiveError(QStringLiteral("備份檔中的 %1 已損壞：%2")
                                       .arg(shownText(r.name), inflateReason(InflateFault::TooShort)));
            // The settings file gets the mode of a file of the program's
            // own, whatever stood at its name.
            giveModeOf(r.temp, r.name == QLatin1String("setup.ini") ? QString() : r.target);
            if (::fsync(fd) != 0 && errno != EINVAL)
                throw ArchiveError(fileFailure(QStringLiteral("寫入"), r.target, errno));
            if (struct stat written; ::fstat(fd, &written) == 0) takeIdentity(r, written);
            fdGuard.reset();
            if (progress) progress(r.name, r.size, r.size);
            if (r.name == QLatin1String("setup.ini")) {
                // The settings name the database opened after the restore: a
                // name that cannot be one gives way to the database kept open.
                try {
                    IniFile ini(r.temp);
                    const QString named = ini.ReadString(QStringLiteral("SETUP"), QStringLiteral("database_name_Text"),
                                                         QStringLiteral("data"));
                    if (!isUsableDatabaseName(named)) {
                        const QString kept = usableDatabaseName(keptDatabaseName);
                        ini.WriteString(QStringLiteral("SETUP"), QStringLiteral("database_name_Text"), kept);
                        ini.UpdateFile();
                        rewritten(r);
                        notice = QStringLiteral("備份已還原，但備份中的設定所指定的資料庫名稱「%1」不能當作檔案名稱，"
                                                "資料庫名稱保留為「%2」。")
                                     .arg(shownText(named), kept);
                    }
                } catch (const IniError& e) {
                    throw ArchiveError(QStringLiteral("備份檔中的 setup.ini 無法處理：%1").arg(e.message()));
                }
            } else {
                const QString problem = databaseProblem(r.temp);
                if (!problem.isEmpty())
                    throw ArchiveError(
                        QStringLiteral("備份檔中的 %1 不是完好的資料庫：%2").arg(shownText(r.name), problem));
            }
        }
    } catch (...) {
        removeTemps();
        throw;
    }
    archive.reset();

    // 3. Every checked file takes its target's place, recorded first so that
    // a run cut short is finished at the next start. No SQLite program holds
    // a database meanwhile: its journal files are then leftovers to hold aside.
    DatabaseLocks locks;
    std::vector<FolderChange> changes;
    try {
        for (const Restored& r : items)
            if (r.name != QLatin1String("setup.ini") && !locks.lock(r.target))
                throw ArchiveError(QStringLiteral("資料庫 %1 正被其他程式使用中，沒有還原任何檔案，資料夾和還原前相同。"
                                                  "請先關閉使用它的程式，再還原備份。")
                                       .arg(QDir::toNativeSeparators(r.target)));
        changes = changesFor(items);
    } catch (...) {
        removeTemps();
        throw;
    }
    const QString left = replaceFolderFiles(folder, changes, locks);
    return left.isEmpty() ? notice : notice.isEmpty() ? left : notice + QLatin1Char('\n') + left;
}

QString extractBackupArchive(const QString& folder, const QString& archivePath, const ArchiveProgress& progress,
                             const QString& keptDatabaseName) {
    try {
        return restoreArchive(folder, archivePath, progress, keptDatabaseName);
    } catch (const ArchiveError&) {
        throw;
    } catch (const std::exception&) {
        // Memory (or another resource) ran out somewhere: one message of
        // ours, which says where the folder stands.
        QString text = QStringLiteral("無法還原備份檔 %1：%2。")
                           .arg(QDir::toNativeSeparators(archivePath), failureText(std::current_exception()));
        bool unfinished = false;
        try {
            unfinished = restorePending(folder);
            text += unfinished ? QStringLiteral("還原沒有做完，原來的檔案都保留著，下次啟動程式時會把還原做完。")
                               : QStringLiteral("資料夾和還原前相同。");
        } catch (...) {
        }
        throw ArchiveError(text, unfinished);
    }
}

}  // namespace morvane
