#pragma once
// Our small data-access layer over the SQLite C API: one connection and the
// queries that run on it. A query keeps the text columns of all its rows in
// one compact arena and reads a blob column (the photo) only when that row's
// value is asked for, so a table of 100,000 records with photos opens quickly
// and without holding every picture in memory.

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace morvane {

// Every failure of the layer: carries SQLite's message.
class DbError : public std::runtime_error {
public:
    // code: SQLite's (extended) result code, 0 for a failure of our own.
    explicit DbError(const QString& message, int code = 0);
    QString message() const { return QString::fromUtf8(what()); }
    int code() const { return code_; }

private:
    int code_;
};

class Query;
struct QueryResult;

// The table every database file holds.
extern const char* const kCreateTableSql;
extern const char* const kInsertSql;
extern const char* const kUpdateSql;

class Connection : public QObject {
    Q_OBJECT
public:
    explicit Connection(QObject* parent = nullptr);
    ~Connection() override;

    // Connection parameters (DriverID, Database, LockingMode, Synchronous,
    // User_Name, Password). Setting a parameter to an empty value removes it.
    void setParam(const QString& name, const QString& value);
    QString param(const QString& name) const;
    const QMap<QString, QString>& params() const { return params_; }

    // Run before the file is opened and after it has been opened and set up.
    std::function<void(Connection&)> beforeConnect;
    std::function<void(Connection&)> afterConnect;

    // Connected := true / false. Connecting raises DbError on failure and
    // leaves the connection closed; disconnecting closes every query on it.
    void setConnected(bool on);
    bool connected() const { return db_ != nullptr; }

    // Executes one statement (or several separated by ";") with no result.
    void execSQL(const QString& sql);

    // A temporary counting query: the first column of the first row as an integer.
    qint64 scalarInt(const QString& sql);

    // Changes with every write to the file, by this connection or another one;
    // lets a caller skip recounting a table that has not changed.
    qint64 changeStamp();

    sqlite3* handle() const { return db_; }

    // What has been written since the connection was opened.
    struct WriteState {
        quint64 serial = 0;         // which connect
        qint64 dataVersion = 0;     // changes by other connections
        qint64 schemaVersion = 0;   // tables altered, indexes made
        qint64 totalChanges = 0;    // rows changed through this connection
        quint64 inserts = 0;        // of which inserts
        quint64 others = 0;         // updates and deletes
    };
    WriteState writeState();
    // The number of rows of `table` when its rows were read whole and nothing
    // has been written since, so counting it again would give the same.
    std::optional<int> heldRowCount(const QString& table);
    // Serialises use of the one connection by the main thread and a worker.
    std::recursive_mutex& mutex() { return mutex_; }

signals:
    void aboutToDisconnect();

private:
    friend class Query;
    void registerQuery(Query* q);
    void unregisterQuery(Query* q);

    sqlite3* db_ = nullptr;
    quint64 serial_ = 0;
    std::atomic<quint64> inserts_{0};
    std::atomic<quint64> others_{0};
    QMap<QString, QString> params_;
    std::vector<Query*> queries_;
    // The rows last read of a whole table ("select * from <table>"): a search
    // over that table picks its rows from them instead of reading again.
    std::shared_ptr<QueryResult> tableRows_;
    std::recursive_mutex mutex_;
};

class Query : public QObject {
    Q_OBJECT
public:
    Query(Connection* connection, const QString& name, QObject* parent = nullptr);
    ~Query() override;

    Connection* connection() const { return conn_; }

    // SQL.Text: set as given; read back with its lines ending in CR LF.
    void setSQL(const QString& text);
    QString sqlText() const;

    // Executes and fetches every row (connecting first when needed). When
    // another open query on the connection holds the rows of the same
    // statement with the same parameters, the two share them instead: nothing
    // is read again, and a refresh through either one is seen by both.
    void open();
    // True when this query and other hold one and the same rows.
    bool sharesRowsWith(const Query& other) const;
    // True when the rows were picked in memory from the table's rows already
    // held (a keyword search), not read from the database.
    bool pickedFromHeldRows() const;
    void close();
    bool active() const { return active_; }
    // Executes the statement with its parameters and no result set; for an
    // insert, update or delete returns the number of rows it wrote.
    qint64 execSQL();

    // Parameters by name (without the colon). A null QVariant binds NULL, a
    // QString binds text, a QByteArray binds a blob. Values stay bound across
    // executions until set again.
    void setParamText(const QString& name, const QString& value);
    void setParamBlob(const QString& name, const QByteArray& value);
    void setParamInt(const QString& name, qint64 value);
    QVariant param(const QString& name) const { return params_.value(name); }

    // Result shape.
    int fieldCount() const { return int(fieldNames_.size()); }
    QString fieldName(int col) const { return fieldNames_.value(col); }
    int fieldIndex(const QString& name) const;  // -1 when the result has no such column
    const QStringList& fieldNames() const { return fieldNames_; }

    // Position. recordCount is the whole result; recNo is 1-based (0 when empty).
    int recordCount() const;
    int recNo() const { return recordCount() ? current_ + 1 : 0; }
    void setRecNo(int recNo);
    void first();
    void last();
    void next();
    void prior();
    bool eof() const { return eof_; }
    bool bof() const { return bof_; }
    void refresh();

    // Values of any row without moving. A blob column gives its bytes only
    // from cellBlob(); cellText() of a blob column is empty.
    bool cellIsNull(int row, int col) const;
    QString cellText(int row, int col) const;
    QByteArray cellUtf8(int row, int col) const;
    // The same bytes where the query holds them, valid until its rows change.
    QByteArrayView cellUtf8View(int row, int col) const;
    bool isBlobColumn(int col) const;
    qint64 cellBlobSize(int row, int col) const;
    QByteArray cellBlob(int row, int col) const;
    // SQLite's rowid of a row, when the statement reads a table directly (else -1).
    qint64 rowId(int row) const;

    // FieldValues on the current row: a null QVariant for NULL (or no row),
    // QString for text, QByteArray for a blob.
    QVariant fieldValue(const QString& name) const;
    // The run time's text conversion: raises DbError on NULL.
    QString fieldAsText(const QString& name) const;

signals:
    void opened();                 // rows replaced or added (open, refresh)
    void closed();                 // no rows any more
    void moved(int oldRow, int newRow);
    // The data-change notification: every open, refresh and move.
    void dataChanged();

private:
    friend class Connection;
    friend struct QueryResult;
    struct Rows;
    using Result = QueryResult;
    struct Plan;
    std::shared_ptr<Result> sharedResult() const;
    // The rows of this query's statement: picked from the table's rows held
    // in memory when the statement is a search that can be answered so,
    // otherwise read from the database.
    std::shared_ptr<Result> readResult();
    std::shared_ptr<Result> pickFromHeldRows();
    // Picks the base's rows anew (only the new ones when rows were merely added).
    bool repick(Result& view);
    void readInto(Result& out, const QString& sql);
    // Brings a result up to what the database holds now, in place: only the
    // rows inserted since when nothing else changed, else everything again.
    // True when its rows changed.
    bool syncResult(Result& r);
    // Appends the rows inserted since the last read; false when anything
    // else changed and the whole result must be read again.
    bool appendInserted(Result& r, bool* added);
    static int appendRows(sqlite3_stmt* st, Rows& rows, const std::vector<char>& lazy, bool withRowid);
    // Reads the whole table through columns (the rowid first) on several
    // connections at once, each a range of rowids, in the order of the
    // table's own scan. False, with rows untouched, when the table is small
    // or the read cannot be shared out; the caller then reads it alone.
    bool readTableInParts(const QString& table, const QString& columns, Rows& rows, const std::vector<char>& lazy,
                          int* count);
    // Tells the other holders of r that its rows changed.
    void notifySharers(const Result* r);
    void sharedRowsChanged();
    void adoptShape();
    void moveTo(int row);
    int baseRow(int row) const;
    sqlite3_stmt* prepare(const QString& sql) const;
    void dropExecStatement();
    // Binds the statement's parameters; returns those it used, unless names
    // is given: the statement's parameter names, filled on first use and kept.
    QMap<QString, QVariant> bindParams(sqlite3_stmt* st, QStringList* names = nullptr) const;
    QMap<QString, QVariant>::const_iterator findParam(const QString& name) const;
    // True when this query's parameters give each of used the same value.
    bool paramsMatch(const QMap<QString, QVariant>& used) const;

    Connection* conn_;
    QString sql_;
    bool active_ = false;
    QStringList fieldNames_;
    QHash<QString, int> fieldIndex_;
    std::vector<char> blobColumn_;  // per result column: read lazily
    int current_ = 0;
    bool eof_ = true;
    bool bof_ = true;
    std::shared_ptr<Result> res_;
    QMap<QString, QVariant> params_;
    mutable qint64 cachedBlobRow_ = -1;
    mutable int cachedBlobCol_ = -1;
    mutable QByteArray cachedBlob_;
    sqlite3_stmt* execStmt_ = nullptr;  // execSQL's statement, kept prepared
    sqlite3* execDb_ = nullptr;
    QString execSql_;
    QStringList execNames_;
};

}  // namespace morvane
