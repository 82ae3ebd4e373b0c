#include "records/core/Database.h"

#include "records/core/RowFilter.h"

#include <QRegularExpression>

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <thread>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace morvane {

const char* const kCreateTableSql =
    "CREATE TABLE IF NOT EXISTS commerce (item1 TEXT NULL, item2 TEXT NULL, item3 TEXT NULL, "
    "item4 TEXT NULL, item5 TEXT NULL, item6 TEXT NULL, item7 TEXT NULL, item8 TEXT NULL, "
    "item9 TEXT NULL, item10 TEXT NULL, item11 TEXT NULL, item12 TEXT NULL, item13 TEXT NULL, "
    "item14 TEXT NULL, item15 TEXT NULL, item16 TEXT NULL, item17 TEXT NULL, item18 TEXT NULL, "
    "item19 TEXT NULL, item20 TEXT NULL, item21 TEXT NULL, item22 TEXT NULL, item23 TEXT NULL, "
    "item24 TEXT NULL, item25 TEXT NULL, item26 TEXT NULL, item27 TEXT NULL, item28 TEXT NULL, "
    "item29 TEXT NULL, item30 TEXT NULL, note TEXT NULL,random TEXT NULL, photo BLOB NULL)";

const char* const kInsertSql =
    "Insert into commerce (item1,item2,item3,item4,item5,item6,item7,item8,item9,item10,item11,"
    "item12,item13,item14,item15,item16,item17,item18,item19,item20,item21,item22,item23,item24,"
    "item25,item26,item27,item28,item29,item30,note,random,photo) Values (:item1,:item2,:item3,"
    ":item4,:item5,:item6,:item7,:item8,:item9,:item10,:item11,:item12,:item13,:item14,:item15,"
    ":item16,:item17,:item18,:item19,:item20,:item21,:item22,:item23,:item24,:item25,:item26,"
    ":item27,:item28,:item29,:item30,:note,:random,:photo)";

const char* const kUpdateSql =
    "update commerce set item1=:item1,item2=:item2,item3=:item3,item4=:item4,item5=:item5,"
    "item6=:item6,item7=:item7,item8=:item8,item9=:item9,item10=:item10,item11=:item11,"
    "item12=:item12,item13=:item13,item14=:item14,item15=:item15,item16=:item16,item17=:item17,"
    "item18=:item18,item19=:item19,item20=:item20,item21=:item21,item22=:item22,item23=:item23,"
    "item24=:item24,item25=:item25,item26=:item26,item27=:item27,item28=:item28,item29=:item29,"
    "item30=:item30,note=:note,photo =:photo where random=:random";

DbError::DbError(const QString& message, int code) : std::runtime_error(message.toStdString()), code_(code) {}

namespace {

QString sqliteMessage(sqlite3* db) {
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

struct StmtGuard {
    sqlite3_stmt* st = nullptr;
    ~StmtGuard() { sqlite3_finalize(st); }
};

quint64 connectSerial = 0;

// SQLite keeps count of the memory it holds under one lock by default; whole
// tables read on several threads at once would queue on that lock for every
// value they take. Nothing here asks for the count, so it is switched off
// before the library starts.
[[maybe_unused]] const bool sqliteConfigured = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
}();

}  // namespace

// ---------------------------------------------------------------------------
// Connection

Connection::Connection(QObject* parent) : QObject(parent) {}

Connection::~Connection() {
    for (Query* q : queries_) {
        q->dropExecStatement();
        q->conn_ = nullptr;
    }
    if (db_) sqlite3_close_v2(db_);
}

void Connection::setParam(const QString& name, const QString& value) {
    if (value.isEmpty())
        params_.remove(name);
    else
        params_.insert(name, value);
}

QString Connection::param(const QString& name) const { return params_.value(name); }

void Connection::setConnected(bool on) {
    std::lock_guard lock(mutex_);
    if (on == connected()) return;
    if (!on) {
        emit aboutToDisconnect();
        for (Query* q : queries_) q->close();
        tableRows_.reset();
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return;
    }
    if (beforeConnect) beforeConnect(*this);
    const QByteArray path = param(QStringLiteral("Database")).toUtf8();
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.constData(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = sqliteMessage(db);
        sqlite3_close_v2(db);
        throw DbError(msg, rc);
    }
    sqlite3_busy_timeout(db, 2000);
    db_ = db;
    serial_ = ++connectSerial;
    // Counts row changes by kind, so a query can tell that only inserts happened.
    sqlite3_update_hook(
        db,
        [](void* self, int op, const char*, const char*, sqlite3_int64) {
            auto* c = static_cast<Connection*>(self);
            (op == SQLITE_INSERT ? c->inserts_ : c->others_).fetch_add(1);
        },
        this);
    try {
        const QString locking = param(QStringLiteral("LockingMode"));
        const QString sync = param(QStringLiteral("Synchronous"));
        execSQL(QStringLiteral("PRAGMA cache_size = 10000"));
        if (!locking.isEmpty()) execSQL(QStringLiteral("PRAGMA locking_mode = %1").arg(locking));
        if (!sync.isEmpty()) execSQL(QStringLiteral("PRAGMA synchronous = %1").arg(sync));
        execSQL(QStringLiteral("PRAGMA journal_mode = DELETE"));
        execSQL(QStringLiteral("PRAGMA foreign_keys = ON"));
        if (afterConnect) afterConnect(*this);
    } catch (...) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

void Connection::execSQL(const QString& sql) {
    std::lock_guard lock(mutex_);
    if (!db_) throw DbError(QStringLiteral("資料庫沒有連線"));
    char* err = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_exec(db_, text.constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        const QString msg = err ? QString::fromUtf8(err) : sqliteMessage(db_);
        sqlite3_free(err);
        throw DbError(msg, sqlite3_extended_errcode(db_));
    }
}

qint64 Connection::scalarInt(const QString& sql) {
    std::lock_guard lock(mutex_);
    if (!db_) setConnected(true);
    StmtGuard g;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db_, text.constData(), -1, &g.st, nullptr) != SQLITE_OK)
        throw DbError(sqliteMessage(db_));
    const int rc = sqlite3_step(g.st);
    if (rc == SQLITE_ROW) return sqlite3_column_int64(g.st, 0);
    if (rc == SQLITE_DONE) return 0;
    throw DbError(sqliteMessage(db_));
}

qint64 Connection::changeStamp() {
    std::lock_guard lock(mutex_);
    if (!db_) return -1;
    const WriteState w = writeState();
    return qint64((w.serial << 48) ^ (quint64(w.dataVersion) << 32) ^ quint64(w.totalChanges));
}

Connection::WriteState Connection::writeState() {
    std::lock_guard lock(mutex_);
    WriteState w;
    if (!db_) return w;
    w.serial = serial_;
    StmtGuard g;
    if (sqlite3_prepare_v2(db_, "PRAGMA data_version", -1, &g.st, nullptr) == SQLITE_OK &&
        sqlite3_step(g.st) == SQLITE_ROW)
        w.dataVersion = sqlite3_column_int64(g.st, 0);
    StmtGuard schema;
    if (sqlite3_prepare_v2(db_, "PRAGMA schema_version", -1, &schema.st, nullptr) == SQLITE_OK &&
        sqlite3_step(schema.st) == SQLITE_ROW)
        w.schemaVersion = sqlite3_column_int64(schema.st, 0);
    w.totalChanges = sqlite3_total_changes64(db_);
    w.inserts = inserts_.load();
    w.others = others_.load();
    return w;
}

void Connection::registerQuery(Query* q) { queries_.push_back(q); }

void Connection::unregisterQuery(Query* q) {
    queries_.erase(std::remove(queries_.begin(), queries_.end(), q), queries_.end());
}

// ---------------------------------------------------------------------------
// Query

// Rows of a result. Each row is one record in large chunks of memory that
// never move once written: the end offset of each of its cells (top bit:
// NULL), then the cells' bytes one after another. A big result so costs
// little more than its text, and the chunks ask the system for huge pages,
// which makes filling them much cheaper than page by page.
struct Query::Rows {
    static constexpr size_t kChunk = size_t(8) << 20;
    static constexpr size_t kHugePage = size_t(2) << 20;
    static constexpr quint32 kNull = 0x80000000u;

    struct FreeChunk {
        void operator()(char* p) const { std::free(p); }
    };

    int cols = 0;
    std::vector<int> lazySlot;                 // per column: its slot among lazy blob columns, or -1
    int lazyCount = 0;
    std::vector<std::unique_ptr<char, FreeChunk>> chunks;
    size_t chunkFree = 0;                      // bytes left in the last chunk
    char* chunkNext = nullptr;
    std::vector<const quint32*> rowStart;      // each row's cell ends, its bytes follow
    std::vector<qint64> rowids;                // empty when the rows have no known rowid
    std::vector<qint64> blobSizes;             // rows * lazyCount
    bool blobInText = false;                   // a blob value in a column read as text

    char* reserveRow(size_t bytes) {
        bytes = (bytes + 3) & ~size_t(3);  // the next row's cell ends stay aligned
        if (bytes > chunkFree) {
            const size_t size = std::max(kChunk, (bytes + kHugePage - 1) & ~(kHugePage - 1));
            char* p = static_cast<char*>(std::aligned_alloc(kHugePage, size));
            if (!p) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
            madvise(p, size, MADV_HUGEPAGE);
#endif
            chunks.emplace_back(p);
            chunkNext = p;
            chunkFree = size;
        }
        char* out = chunkNext;
        chunkNext += bytes;
        chunkFree -= bytes;
        return out;
    }
    // An empty Rows of the same shape.
    Rows emptyLike() const {
        Rows r;
        r.cols = cols;
        r.lazySlot = lazySlot;
        r.lazyCount = lazyCount;
        return r;
    }
    // Puts part's rows after these. Its chunks move over, so the bytes stay
    // where they are; part is spent.
    void append(Rows&& part) {
        for (auto& chunk : part.chunks) chunks.push_back(std::move(chunk));
        if (!part.chunks.empty()) {
            chunkFree = part.chunkFree;
            chunkNext = part.chunkNext;
        }
        rowStart.insert(rowStart.end(), part.rowStart.begin(), part.rowStart.end());
        rowids.insert(rowids.end(), part.rowids.begin(), part.rowids.end());
        blobSizes.insert(blobSizes.end(), part.blobSizes.begin(), part.blobSizes.end());
        blobInText = blobInText || part.blobInText;
    }
    quint32 end(int row, int col) const { return rowStart[size_t(row)][col]; }
    bool isNull(int row, int col) const { return end(row, col) & kNull; }
    const char* data(int row, int col, qsizetype* len) const {
        const quint32* ends = rowStart[size_t(row)];
        const quint32 stop = ends[col] & ~kNull;
        const quint32 start = col == 0 ? 0 : (ends[col - 1] & ~kNull);
        *len = qsizetype(stop - start);
        return reinterpret_cast<const char*>(ends + cols) + start;
    }
};

// What a query read: the rows and how to bring them up to date. Queries on
// one connection that open the same statement share one result, so the rows
// are held once and a refresh through either one is seen by both. A search
// over a table whose rows are held is a view: the positions of the rows it
// picks among the table's rows, which it shares.
struct QueryResult {
    std::shared_ptr<Query::Rows> rows;
    int rowCount = 0;
    QStringList names;
    std::vector<char> blob;              // per result column: read lazily
    std::vector<char> textColumn;        // per result column: declared TEXT
    QString blobTable;                   // table a lazy blob is read back from
    QString sql;                         // the statement the rows were read with
    QMap<QString, QVariant> params;      // and the parameters it used
    QString statement;                   // the rowid form new rows can be appended from
    QString table;                       // set when sql reads a whole table
    Connection::WriteState state;
    // A view: the rows of base that plan picks, by position.
    std::shared_ptr<QueryResult> base;
    std::shared_ptr<const Query::Plan> plan;
    std::vector<int> picks;
    int baseRowsSeen = 0;                // how many of base's rows were looked at
};

// A search compiled against the columns of the rows it picks from.
struct Query::Plan {
    struct Term {
        int column;
        std::optional<LikePattern> like;  // else equal to text
        QByteArray text;
    };
    std::vector<Term> terms;

    bool picks(const Rows& rows, int row) const {
        for (const Term& t : terms) {
            if (rows.isNull(row, t.column)) continue;
            qsizetype len;
            const char* p = rows.data(row, t.column, &len);
            if (t.like ? t.like->matches(p, len) : (len == t.text.size() && std::memcmp(p, t.text.constData(), size_t(len)) == 0))
                return true;
        }
        return false;
    }
};

namespace {

// How many parts to share count items out in, at least perPart items each,
// no more than the processor has cores.
int partsFor(qint64 count, qint64 perPart) {
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    return int(std::clamp<qint64>(count / perPart, 1, std::min(cores, 16)));
}

// Runs work(part) for every part at once, part 0 on the calling thread.
template <typename Work>
void runParts(int parts, const Work& work) {
    std::vector<std::thread> threads;
    for (int part = 1; part < parts; ++part) threads.emplace_back(work, part);
    work(0);
    for (std::thread& t : threads) t.join();
}

// The positions of the rows from..to-1 that plan picks, in order, the rows
// shared out among the processor's cores.
template <typename Rows, typename Plan>
std::vector<int> pickRows(const Rows& rows, int from, int to, const Plan& plan) {
    const int count = to - from;
    if (count <= 0) return {};
    const int parts = partsFor(count, 4096);
    std::vector<std::vector<int>> found(static_cast<size_t>(parts));
    runParts(parts, [&](int part) {
        const int begin = from + int(qint64(count) * part / parts);
        const int end = from + int(qint64(count) * (part + 1) / parts);
        std::vector<int>& out = found[size_t(part)];
        for (int r = begin; r < end; ++r)
            if (plan.picks(rows, r)) out.push_back(r);
    });
    std::vector<int> all;
    for (const auto& part : found) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace

Query::Query(Connection* connection, const QString& name, QObject* parent)
    : QObject(parent), conn_(connection) {
    setObjectName(name);
    if (conn_) conn_->registerQuery(this);
}

Query::~Query() {
    dropExecStatement();
    if (conn_) conn_->unregisterQuery(this);
}

void Query::setSQL(const QString& text) {
    sql_ = text;
    sql_.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // A final line break ends the last line; it adds no empty line, so a
    // text read back with sqlText() sets the same statement again.
    if (sql_.endsWith(QLatin1Char('\n'))) sql_.chop(1);
}

QString Query::sqlText() const {
    QString out = sql_;
    out.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    if (!out.isEmpty()) out += QLatin1String("\r\n");
    return out;
}

int Query::fieldIndex(const QString& name) const {
    auto it = fieldIndex_.constFind(name.toLower());
    return it == fieldIndex_.constEnd() ? -1 : it.value();
}

int Query::recordCount() const { return res_ ? res_->rowCount : 0; }

bool Query::sharesRowsWith(const Query& other) const { return res_ && res_ == other.res_; }

bool Query::pickedFromHeldRows() const { return res_ && res_->base; }

sqlite3_stmt* Query::prepare(const QString& sql) const {
    sqlite3_stmt* st = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(conn_->handle(), text.constData(), -1, &st, nullptr) != SQLITE_OK) {
        const QString msg = sqliteMessage(conn_->handle());
        const int code = sqlite3_extended_errcode(conn_->handle());
        sqlite3_finalize(st);
        throw DbError(msg, code);
    }
    if (!st) throw DbError(QStringLiteral("空的 SQL 指令"));
    return st;
}

QMap<QString, QVariant>::const_iterator Query::findParam(const QString& name) const {
    auto it = params_.constFind(name);
    if (it == params_.constEnd()) {
        // Parameter names are matched without regard to case.
        for (auto j = params_.constBegin(); j != params_.constEnd(); ++j)
            if (j.key().compare(name, Qt::CaseInsensitive) == 0) return j;
    }
    return it;
}

bool Query::paramsMatch(const QMap<QString, QVariant>& used) const {
    for (auto it = used.constBegin(); it != used.constEnd(); ++it) {
        const auto mine = findParam(it.key());
        if (mine == params_.constEnd() || mine.value() != it.value()) return false;
    }
    return true;
}

QMap<QString, QVariant> Query::bindParams(sqlite3_stmt* st, QStringList* names) const {
    QMap<QString, QVariant> used;
    const int n = sqlite3_bind_parameter_count(st);
    if (names && names->size() != n) {
        names->clear();
        for (int i = 1; i <= n; ++i) {
            const char* raw = sqlite3_bind_parameter_name(st, i);
            names->append(raw ? QString::fromUtf8(raw + 1) : QString());
        }
    }
    for (int i = 1; i <= n; ++i) {
        const char* raw = names ? nullptr : sqlite3_bind_parameter_name(st, i);
        if (names ? names->at(i - 1).isNull() : !raw) throw DbError(QStringLiteral("Unnamed parameter %1").arg(i));
        const QString name = names ? names->at(i - 1) : QString::fromUtf8(raw + 1);
        const auto it = findParam(name);
        if (it == params_.constEnd())
            throw DbError(QStringLiteral("Parameter [%1] has no value").arg(name));
        const QVariant& v = it.value();
        if (!names) used.insert(name, v);
        int rc;
        if (v.isNull()) {
            rc = sqlite3_bind_null(st, i);
        } else if (v.typeId() == QMetaType::QByteArray) {
            const QByteArray b = v.toByteArray();
            rc = sqlite3_bind_blob64(st, i, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
        } else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
            rc = sqlite3_bind_int64(st, i, v.toLongLong());
        } else {
            const QByteArray t = v.toString().toUtf8();
            rc = sqlite3_bind_text64(st, i, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
        }
        if (rc != SQLITE_OK) throw DbError(sqliteMessage(conn_->handle()));
    }
    return used;
}

void Query::setParamText(const QString& name, const QString& value) {
    params_.insert(name, value.isNull() ? QString(QLatin1String("")) : value);
}
void Query::setParamBlob(const QString& name, const QByteArray& value) {
    params_.insert(name, value.isNull() ? QByteArray("") : value);
}
void Query::setParamInt(const QString& name, qint64 value) { params_.insert(name, QVariant::fromValue(value)); }

qint64 Query::execSQL() {
    if (!conn_) throw DbError(QStringLiteral("沒有連線"));
    std::lock_guard lock(conn_->mutex());
    if (!conn_->connected()) conn_->setConnected(true);
    // The statement stays prepared for the next execution of the same text
    // (an import inserts 100,000 rows through one statement).
    if (!execStmt_ || execSql_ != sql_ || execDb_ != conn_->handle()) {
        dropExecStatement();
        execStmt_ = prepare(sql_);
        execSql_ = sql_;
        execNames_.clear();
        execDb_ = conn_->handle();
    }
    struct Reset {
        sqlite3_stmt* st;
        ~Reset() { sqlite3_reset(st); }
    } reset{execStmt_};
    bindParams(execStmt_, &execNames_);
    int rc;
    while ((rc = sqlite3_step(execStmt_)) == SQLITE_ROW) {}
    if (rc != SQLITE_DONE) throw DbError(sqliteMessage(conn_->handle()), sqlite3_extended_errcode(conn_->handle()));
    return sqlite3_changes64(conn_->handle());
}

void Query::dropExecStatement() {
    if (!execStmt_) return;
    std::lock_guard lock(conn_->mutex());  // a prepared statement is only kept while conn_ is set
    sqlite3_finalize(execStmt_);
    execStmt_ = nullptr;
    execDb_ = nullptr;
}

// Another open query on the connection whose rows answer this query's
// statement with the same parameters.
std::shared_ptr<Query::Result> Query::sharedResult() const {
    for (const Query* q : conn_->queries_)
        if (q != this && q->active_ && q->res_ && q->res_->sql == sql_ && paramsMatch(q->res_->params))
            return q->res_;
    const auto& held = conn_->tableRows_;
    if (held && held->sql == sql_ && paramsMatch(held->params)) return held;
    return nullptr;
}

std::shared_ptr<Query::Result> Query::readResult() {
    if (auto view = pickFromHeldRows()) return view;
    auto result = std::make_shared<Result>();
    readInto(*result, sql_);
    if (!result->table.isEmpty()) conn_->tableRows_ = result;
    return result;
}

// A search statement (a chain of LIKE and "=" tests joined by "or") over a
// table whose rows are held: the rows are picked in memory, with SQLite's
// meaning of each test, in the table's own order. Anything else, or rows
// that a test would read differently, goes to SQLite.
std::shared_ptr<Query::Result> Query::pickFromHeldRows() {
    const std::shared_ptr<Result> base = conn_->tableRows_;
    if (!base || !base->rows) return nullptr;
    const std::optional<OrFilter> filter = ParseOrFilter(sql_);
    if (!filter || filter->table.compare(base->table, Qt::CaseInsensitive) != 0) return nullptr;
    // The held rows first catch up with the table (its columns may have changed too).
    if (syncResult(*base)) notifySharers(base.get());
    if (base->rows->blobInText) return nullptr;
    const int likeLimit = sqlite3_limit(conn_->handle(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
    auto plan = std::make_shared<Plan>();
    for (const OrFilter::Term& t : filter->terms) {
        int col = -1;
        for (int c = 0; c < base->names.size() && col < 0; ++c)
            if (base->names[c].compare(t.column, Qt::CaseInsensitive) == 0) col = c;
        // An unknown column is SQLite's error to report; a blob column, a
        // pattern SQLite refuses as too long and "=" on a column that is not
        // plain text are left to it as well.
        if (col < 0 || base->blob[size_t(col)]) return nullptr;
        if (t.like ? t.literal.size() > likeLimit : !base->textColumn[size_t(col)]) return nullptr;
        Plan::Term term{col, std::nullopt, t.literal};
        if (t.like) term.like.emplace(t.literal);
        plan->terms.push_back(std::move(term));
    }
    // With an index SQLite might visit the rows in another order.
    if (conn_->scalarInt(QStringLiteral("select count(*) from sqlite_master where type = 'index' and tbl_name = '%1'")
                             .arg(base->table)) != 0)
        return nullptr;
    auto view = std::make_shared<Result>();
    view->base = base;
    view->plan = std::move(plan);
    view->sql = sql_;
    view->table.clear();
    repick(*view);
    return view;
}

bool Query::repick(Result& view) {
    Result& base = *view.base;
    if (syncResult(base)) notifySharers(&base);
    int from = view.baseRowsSeen;
    if (view.rows != base.rows || from > base.rowCount) {
        view.picks.clear();
        from = 0;
    }
    const std::vector<int> added = pickRows(*base.rows, from, base.rowCount, *view.plan);
    const bool changed = view.rows != base.rows || !added.empty();
    view.picks.insert(view.picks.end(), added.begin(), added.end());
    view.baseRowsSeen = base.rowCount;
    view.rows = base.rows;
    view.rowCount = int(view.picks.size());
    view.names = base.names;
    view.blob = base.blob;
    view.textColumn = base.textColumn;
    view.blobTable = base.blobTable;
    view.state = base.state;
    return changed;
}

int Query::baseRow(int row) const { return res_->base ? res_->picks[size_t(row)] : row; }

void Query::open() {
    if (!conn_) throw DbError(QStringLiteral("沒有連線"));
    if (active_) close();
    std::lock_guard lock(conn_->mutex());
    if (!conn_->connected()) conn_->setConnected(true);
    std::shared_ptr<Result> result = sharedResult();
    if (result) {
        // The rows are already held: bring them up to date (usually nothing
        // to do) and let the other holders know when they changed.
        if (syncResult(*result)) notifySharers(result.get());
    } else {
        result = readResult();
    }
    res_ = std::move(result);
    adoptShape();
    active_ = true;
    current_ = 0;
    bof_ = true;
    eof_ = recordCount() == 0;
    emit opened();
    emit dataChanged();
}

void Query::adoptShape() {
    fieldNames_ = res_->names;
    fieldIndex_.clear();
    for (int c = int(fieldNames_.size()) - 1; c >= 0; --c) fieldIndex_.insert(fieldNames_[c].toLower(), c);
    blobColumn_ = res_->blob;
    cachedBlobRow_ = -1;
    cachedBlob_.clear();
}

// Steps a statement to its end, appending each row; returns the number of rows.
int Query::appendRows(sqlite3_stmt* st, Rows& rows, const std::vector<char>& lazy, bool withRowid) {
    const int cols = rows.cols;
    const int first = withRowid ? 1 : 0;
    struct Cell {
        const char* p;
        quint32 len;
        bool null;
    };
    std::vector<Cell> cells(static_cast<size_t>(cols));
    int n = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        if (withRowid) rows.rowids.push_back(sqlite3_column_int64(st, 0));
        size_t bytes = 0;
        for (int c = 0; c < cols; ++c) {
            const int sc = c + first;
            const int type = sqlite3_column_type(st, sc);
            Cell& cell = cells[size_t(c)];
            cell = {nullptr, 0, type == SQLITE_NULL};
            if (lazy[size_t(c)]) {
                rows.blobSizes.push_back(type == SQLITE_NULL ? 0 : sqlite3_column_int64(st, sc));
                continue;
            }
            if (type == SQLITE_NULL) continue;
            if (type == SQLITE_BLOB) rows.blobInText = true;
            cell.p = static_cast<const char*>(type == SQLITE_BLOB ? sqlite3_column_blob(st, sc)
                                                                   : static_cast<const void*>(sqlite3_column_text(st, sc)));
            cell.len = quint32(sqlite3_column_bytes(st, sc));
            bytes += cell.len;
        }
        if (bytes >= Rows::kNull) throw DbError(QStringLiteral("row too large"));
        char* out = rows.reserveRow(sizeof(quint32) * size_t(cols) + bytes);
        auto* ends = reinterpret_cast<quint32*>(out);
        char* text = out + sizeof(quint32) * size_t(cols);
        rows.rowStart.push_back(ends);
        quint32 end = 0;
        for (int c = 0; c < cols; ++c) {
            const Cell& cell = cells[size_t(c)];
            if (cell.len) {
                std::memcpy(text + end, cell.p, cell.len);
                end += cell.len;
            }
            ends[c] = end | (cell.null ? Rows::kNull : 0);
        }
        ++n;
    }
    if (rc != SQLITE_DONE) throw DbError(sqliteMessage(sqlite3_db_handle(st)));
    return n;
}

bool Query::readTableInParts(const QString& table, const QString& columns, Rows& rows, const std::vector<char>& lazy,
                             int* count) {
    sqlite3* db = conn_->handle();
    const char* file = sqlite3_db_filename(db, "main");
    // Other connections see neither a memory database nor what this one has
    // not committed.
    if (!file || !*file || !sqlite3_get_autocommit(db)) return false;
    const QString whole = QStringLiteral("select %1 from %2").arg(columns, table);
    {
        // Only a plain scan of the table gives its rows in rowid order.
        StmtGuard plan;
        plan.st = prepare(QStringLiteral("explain query plan ") + whole);
        if (sqlite3_step(plan.st) != SQLITE_ROW || sqlite3_column_count(plan.st) < 4) return false;
        const QString detail = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(plan.st, 3)));
        if (detail.compare(QStringLiteral("SCAN ") + table, Qt::CaseInsensitive) != 0 ||
            sqlite3_step(plan.st) != SQLITE_DONE)
            return false;
    }
    // While this statement stands on its row, the connection holds its read
    // lock: nobody can commit a change until every part has been read, so
    // all of them see the same state of the file.
    StmtGuard bounds;
    bounds.st = prepare(QStringLiteral("select (select min(rowid) from %1), (select max(rowid) from %1)").arg(table));
    if (sqlite3_step(bounds.st) != SQLITE_ROW || sqlite3_column_type(bounds.st, 0) == SQLITE_NULL) return false;
    const qint64 low = sqlite3_column_int64(bounds.st, 0);
    const qint64 high = sqlite3_column_int64(bounds.st, 1);
    const __int128 span = __int128(high) - low + 1;
    const int parts = partsFor(qint64(std::min<__int128>(span, std::numeric_limits<qint64>::max())), 8192);
    if (parts < 2) return false;

    const QByteArray ranged = (whole + QStringLiteral(" where rowid >= ?1 and rowid <= ?2")).toUtf8();
    const QByteArray path(file);
    std::vector<Rows> read;
    for (int part = 0; part < parts; ++part) read.push_back(rows.emptyLike());
    std::vector<char> failed(size_t(parts), 0);
    std::vector<int> counts(size_t(parts), 0);
    runParts(parts, [&](int part) {
        const qint64 from = qint64(low + span * part / parts);
        const qint64 to = qint64(low + span * (part + 1) / parts - 1);
        sqlite3* own = nullptr;
        sqlite3* use = db;
        if (part > 0) {
            if (sqlite3_open_v2(path.constData(), &own, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
                SQLITE_OK) {
                sqlite3_close_v2(own);
                failed[size_t(part)] = 1;
                return;
            }
            use = own;
            // The scan reads every page once: a small page cache will do.
            sqlite3_exec(own, "PRAGMA cache_size = 64", nullptr, nullptr, nullptr);
        }
        try {
            StmtGuard st;
            if (sqlite3_prepare_v2(use, ranged.constData(), int(ranged.size()), &st.st, nullptr) != SQLITE_OK ||
                sqlite3_bind_int64(st.st, 1, from) != SQLITE_OK || sqlite3_bind_int64(st.st, 2, to) != SQLITE_OK)
                failed[size_t(part)] = 1;
            else
                counts[size_t(part)] = appendRows(st.st, read[size_t(part)], lazy, true);
        } catch (...) {
            failed[size_t(part)] = 1;
        }
        if (own) sqlite3_close_v2(own);
    });
    if (std::find(failed.begin(), failed.end(), 1) != failed.end()) return false;
    *count = 0;
    for (int part = 0; part < parts; ++part) {
        rows.append(std::move(read[size_t(part)]));
        *count += counts[size_t(part)];
    }
    return true;
}

// Reads every row of a statement, with this query's parameters, into out.
void Query::readInto(Result& out, const QString& sql) {
    // Shape of the statement's own result.
    StmtGuard shape;
    shape.st = prepare(sql);
    const int cols = sqlite3_column_count(shape.st);
    QStringList names;
    std::vector<char> lazy(size_t(cols), 0);
    std::vector<char> text(size_t(cols), 0);
    for (int c = 0; c < cols; ++c) {
        names << QString::fromUtf8(sqlite3_column_name(shape.st, c));
        const char* decl = sqlite3_column_decltype(shape.st, c);
        if (decl && qstricmp(decl, "BLOB") == 0) lazy[size_t(c)] = 1;
        if (decl && qstricmp(decl, "TEXT") == 0) text[size_t(c)] = 1;
    }

    // "select * from <table> ..." reads the table directly: fetch the rowid
    // beside the columns and only the size of each blob.
    static const QRegularExpression starSelect(
        QStringLiteral("^\\s*select\\s+\\*\\s+from\\s+([A-Za-z_][A-Za-z0-9_]*)(\\s.*)?$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const auto m = starSelect.match(sql);
    StmtGuard run;
    bool withRowid = false;
    QString table;
    QString fastSql;  // the statement that new rows can be appended from
    QString columns;
    if (m.hasMatch() && cols > 0) {
        table = m.captured(1);
        QString list = QStringLiteral("rowid as morvane_rowid");
        for (int c = 0; c < cols; ++c) {
            QString quoted = names[c];
            quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
            quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
            list += QLatin1Char(',') + (lazy[size_t(c)] ? QStringLiteral("length(%1)").arg(quoted) : quoted);
        }
        const QString fast = QStringLiteral("select %1 from %2%3").arg(list, table, m.captured(2));
        columns = list;
        static const QRegularExpression ordered(QStringLiteral("\\b(order|limit|group|union|having|offset)\\b"),
                                                QRegularExpression::CaseInsensitiveOption);
        if (!m.captured(2).contains(ordered)) fastSql = fast;
        try {
            run.st = prepare(fast);
            withRowid = true;
        } catch (const DbError&) {
            run.st = nullptr;
        }
    }
    if (!withRowid) {
        std::fill(lazy.begin(), lazy.end(), 0);
        run.st = shape.st;
        shape.st = nullptr;
        table.clear();
    }
    const QMap<QString, QVariant> used = bindParams(run.st);

    auto rows = std::make_shared<Rows>();
    rows->cols = cols;
    rows->lazySlot.assign(size_t(cols), -1);
    for (int c = 0; c < cols; ++c)
        if (lazy[size_t(c)]) rows->lazySlot[size_t(c)] = rows->lazyCount++;
    int n = 0;
    bool read = false;
    if (withRowid && used.isEmpty() && m.captured(2).trimmed().isEmpty()) {
        try {
            read = readTableInParts(table, columns, *rows, lazy, &n);
        } catch (const DbError&) {
            read = false;  // read it alone below, which reports what is wrong
        }
    }
    if (!read) n = appendRows(run.st, *rows, lazy, withRowid);

    out.rows = std::move(rows);
    out.rowCount = n;
    out.names = names;
    out.blob = lazy;
    out.textColumn = text;
    out.blobTable = table;
    out.sql = sql;
    out.params = used;
    out.statement = withRowid ? fastSql : QString();
    // Only a whole table, unfiltered, serves searches.
    out.table = withRowid && used.isEmpty() && m.captured(2).trimmed().isEmpty() ? table : QString();
    out.state = conn_->writeState();
}

bool Query::appendInserted(Result& r, bool* added) {
    // Only when every change since the last read was an insert made through
    // this connection can the rows already read stay; the new ones have higher
    // rowids and come last, as the table's storage order has them.
    *added = false;
    if (!r.rows || r.statement.isEmpty() || r.rows->rowids.empty()) return false;
    const Connection::WriteState now = conn_->writeState();
    const Connection::WriteState& then = r.state;
    if (now.serial != then.serial || now.dataVersion != then.dataVersion ||
        now.schemaVersion != then.schemaVersion || now.others != then.others ||
        now.totalChanges - then.totalChanges != now.inserts - then.inserts)
        return false;
    if (now.inserts != then.inserts) {
        const qint64 after = *std::max_element(r.rows->rowids.begin(), r.rows->rowids.end());
        StmtGuard st;
        st.st = prepare(QStringLiteral("select * from (%1) where morvane_rowid > %2").arg(r.statement, QString::number(after)));
        bindParams(st.st);
        const int n = appendRows(st.st, *r.rows, r.blob, true);
        r.rowCount += n;
        *added = n > 0;
    }
    r.state = now;
    return true;
}

bool Query::syncResult(Result& r) {
    if (r.base) return repick(r);
    bool added = false;
    if (appendInserted(r, &added)) return added;
    Result fresh;
    readInto(fresh, r.sql);
    r = std::move(fresh);
    return true;
}

std::optional<int> Connection::heldRowCount(const QString& table) {
    const std::shared_ptr<QueryResult> held = tableRows_;
    if (!held || !held->rows || held->table.compare(table, Qt::CaseInsensitive) != 0) return std::nullopt;
    const WriteState now = writeState();
    const WriteState& then = held->state;
    if (now.serial != then.serial || now.dataVersion != then.dataVersion || now.schemaVersion != then.schemaVersion ||
        now.totalChanges != then.totalChanges)
        return std::nullopt;
    return held->rowCount;
}

void Query::notifySharers(const Result* r) {
    const std::vector<Query*> queries = conn_->queries_;
    for (Query* q : queries)
        if (q != this && q->active_ && q->res_.get() == r) q->sharedRowsChanged();
}

void Query::sharedRowsChanged() {
    adoptShape();
    const int n = recordCount();
    current_ = n ? std::clamp(current_, 0, n - 1) : 0;
    bof_ = current_ == 0;
    eof_ = n == 0;
    emit opened();
    emit dataChanged();
}

void Query::close() {
    dropExecStatement();
    const bool was = active_;
    active_ = false;
    res_.reset();
    current_ = 0;
    eof_ = bof_ = true;
    cachedBlobRow_ = -1;
    cachedBlob_.clear();
    if (was) emit closed();
}

void Query::refresh() {
    if (!active_) {
        open();
        return;
    }
    const int keep = current_;
    std::lock_guard lock(conn_->mutex());
    bool changed = true;
    if (res_->sql != sql_ || !paramsMatch(res_->params)) {
        // The statement was replaced without opening it: read it on our own.
        res_ = readResult();
    } else if ((changed = syncResult(*res_))) {
        notifySharers(res_.get());
    }
    if (changed) adoptShape();
    const int n = recordCount();
    current_ = n ? std::clamp(keep, 0, n - 1) : 0;
    bof_ = current_ == 0;
    eof_ = n == 0;
    if (changed) emit opened();  // the rows changed
    emit dataChanged();
}

void Query::moveTo(int row) {
    const int n = recordCount();
    if (!active_ || n == 0) return;
    row = std::clamp(row, 0, n - 1);
    eof_ = false;
    bof_ = false;
    if (row == current_) return;
    const int old = current_;
    current_ = row;
    emit moved(old, row);
    emit dataChanged();
}

void Query::setRecNo(int recNo) { moveTo(recNo - 1); }

void Query::first() {
    moveTo(0);
    bof_ = true;
    eof_ = recordCount() == 0;
}

void Query::last() {
    moveTo(recordCount() - 1);
    eof_ = recordCount() == 0;
}

void Query::next() {
    const int n = recordCount();
    if (!active_ || n == 0) return;
    if (current_ >= n - 1) {
        eof_ = true;
        return;
    }
    moveTo(current_ + 1);
}

void Query::prior() {
    if (!active_ || recordCount() == 0) return;
    if (current_ == 0) {
        bof_ = true;
        return;
    }
    moveTo(current_ - 1);
}

bool Query::cellIsNull(int row, int col) const {
    if (!res_ || row < 0 || row >= res_->rowCount || col < 0 || col >= res_->rows->cols) return true;
    return res_->rows->isNull(baseRow(row), col);
}

QByteArray Query::cellUtf8(int row, int col) const { return cellUtf8View(row, col).toByteArray(); }

QByteArrayView Query::cellUtf8View(int row, int col) const {
    if (cellIsNull(row, col) || isBlobColumn(col)) return {};
    qsizetype len;
    const char* p = res_->rows->data(baseRow(row), col, &len);
    return QByteArrayView(p, len);
}

QString Query::cellText(int row, int col) const {
    if (cellIsNull(row, col) || isBlobColumn(col)) return {};
    qsizetype len;
    const char* p = res_->rows->data(baseRow(row), col, &len);
    return QString::fromUtf8(p, len);
}

bool Query::isBlobColumn(int col) const {
    return col >= 0 && size_t(col) < blobColumn_.size() && blobColumn_[size_t(col)];
}

qint64 Query::cellBlobSize(int row, int col) const {
    if (cellIsNull(row, col)) return 0;
    const Rows& rows = *res_->rows;
    row = baseRow(row);
    if (isBlobColumn(col)) return rows.blobSizes[size_t(row) * rows.lazyCount + rows.lazySlot[size_t(col)]];
    qsizetype len;
    rows.data(row, col, &len);
    return len;
}

QByteArray Query::cellBlob(int row, int col) const {
    if (cellIsNull(row, col)) return {};
    if (!isBlobColumn(col)) {
        qsizetype len;
        const char* p = res_->rows->data(baseRow(row), col, &len);
        return QByteArray(p, len);
    }
    const qint64 rid = res_->rows->rowids[size_t(baseRow(row))];
    if (rid == cachedBlobRow_ && col == cachedBlobCol_) return cachedBlob_;
    if (!conn_ || !conn_->connected()) return {};
    std::lock_guard lock(conn_->mutex());
    QString name = fieldNames_[col];
    name.replace(QLatin1Char('"'), QLatin1String("\"\""));
    StmtGuard g;
    g.st = prepare(QStringLiteral("select \"%1\" from %2 where rowid = ?").arg(name, res_->blobTable));
    sqlite3_bind_int64(g.st, 1, rid);
    QByteArray out;
    if (sqlite3_step(g.st) == SQLITE_ROW) {
        const void* p = sqlite3_column_blob(g.st, 0);
        out = QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(g.st, 0));
    }
    cachedBlobRow_ = rid;
    cachedBlobCol_ = col;
    cachedBlob_ = out;
    return out;
}

qint64 Query::rowId(int row) const {
    if (!res_ || res_->rows->rowids.empty() || row < 0 || row >= res_->rowCount) return -1;
    return res_->rows->rowids[size_t(baseRow(row))];
}

QVariant Query::fieldValue(const QString& name) const {
    const int col = fieldIndex(name);
    if (col < 0) throw DbError(QStringLiteral("%1: Field '%2' not found").arg(objectName(), name));
    if (!active_ || recordCount() == 0 || cellIsNull(current_, col)) return {};
    if (isBlobColumn(col)) return cellBlob(current_, col);
    return cellText(current_, col);
}

QString Query::fieldAsText(const QString& name) const {
    const QVariant v = fieldValue(name);
    if (v.isNull()) throw DbError(QStringLiteral("Could not convert variant of type (Null) into type (UnicodeString)"));
    return v.toString();
}

}  // namespace morvane
