#include "exchange/SpreadsheetImport.h"

#include "app/Dialogs.h"
#include "app/Form1.h"
#include "records/core/Database.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QProgressBar>

#include <sqlite3.h>

#include <mutex>
#include <new>

namespace morvane {

namespace {
// A transaction is committed after this long, so the main thread never
// waits long for the statement or the connection; each commit costs a sync
// of the file, so not much sooner either.
constexpr qint64 kBatchMs = 80;
constexpr unsigned long kPauseUs = 1000;
}  // namespace

TWorkerThread::TWorkerThread(TForm1* owner, SpreadsheetImport* import)
    : owner_form(owner), form_(owner), import_(import) {}

void TWorkerThread::Synchronize(void (TWorkerThread::*method)()) {
    QMetaObject::invokeMethod(this, [this, method] { (this->*method)(); }, Qt::BlockingQueuedConnection);
}

void TWorkerThread::Execute() {
    SpreadsheetImport& imp = *import_;
    imp.stored_rows = 0;
    imp.failed_rows = 0;
    imp.stop_reason.clear();
    try {
        imp.read_failure.clear();
        imp.xls_file = ReadWorkbook(imp.path);
    } catch (const WorkbookError& e) {
        imp.read_failure = e.message();
    } catch (const std::bad_alloc&) {
        imp.read_failure = QStringLiteral("記憶體不足，無法讀取活頁簿");
    }
    if (imp.read_failure.isEmpty()) {
        Synchronize(&TWorkerThread::SetGaugeRange);
        const int rows = imp.xls_file.rowCount();
        try {
            for (int r = 2; r <= rows && !isInterruptionRequested() && imp.stop_reason.isEmpty();) {
                r = InsertBatch(r, rows);
                // A moment between two transactions, so that the main thread,
                // waiting for the statement or the connection, gets them.
                QThread::usleep(kPauseUs);
            }
        } catch (const std::exception& e) {
            // Anything but a failed insert ends the import; what was
            // committed stays, the open transaction goes.
            imp.stop_reason = QString::fromUtf8(e.what());
            Connection* conn = form_->FDConnection1;
            std::scoped_lock lock(form_->record_insert_mutex, conn->mutex());
            if (conn->connected() && !sqlite3_get_autocommit(conn->handle())) {
                try {
                    conn->execSQL(QStringLiteral("ROLLBACK"));
                } catch (const DbError&) {
                }
            }
        }
    } else {
        imp.xls_file = SheetCells();
    }
    Synchronize(&TWorkerThread::NotifyFinished);
}

namespace {

// A refusal that every further row would meet as well (the disk, the file,
// the memory), in words; empty for one that concerns the row itself.
QString lastingProblem(const DbError& e) {
    switch (e.code() & 0xFF) {
    case SQLITE_FULL: return QStringLiteral("磁碟已滿");
    case SQLITE_READONLY: return QStringLiteral("資料庫檔案無法寫入");
    case SQLITE_IOERR: return QStringLiteral("讀寫資料庫檔案時發生錯誤");
    case SQLITE_CANTOPEN: return QStringLiteral("無法開啟資料庫檔案");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return QStringLiteral("資料庫檔案已損壞");
    case SQLITE_PERM: return QStringLiteral("沒有寫入資料庫檔案的權限");
    case SQLITE_NOLFS: return QStringLiteral("檔案系統放不下這麼大的資料庫");
    case SQLITE_NOMEM: return QStringLiteral("記憶體不足");
    default: return {};
    }
}

}  // namespace

bool TWorkerThread::StopsImport(const DbError& e) {
    const QString problem = lastingProblem(e);
    if (problem.isEmpty()) return false;
    if (import_->stop_reason.isEmpty())
        import_->stop_reason = QStringLiteral("%1（%2）").arg(problem, e.message());
    return true;
}

void TWorkerThread::InsertRow(int row) {
    SpreadsheetImport& imp = *import_;
    // A row whose stored fields (columns 1 to 31) are longer than the
    // database takes in one record is refused as the database would refuse
    // it, before its texts are copied: a hostile sheet's row may hold a gigabyte.
    sqlite3* db = form_->FDConnection1->handle();
    const int limit = db ? sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1) : 0;
    if (limit > 0 && imp.xls_file.rowBytes(row, kImportedColumns) >= size_t(limit)) {
        form_->MakeRecordKey();  // a refused row uses up its key like any other
        throw DbError(QStringLiteral("string or blob too big"), SQLITE_TOOBIG);
    }
    imp.xls_file.rowTexts(row, imp.import_row_cells, kImportedColumns);
    form_->InsertImportedRow();
}

int TWorkerThread::InsertBatch(int first, int rows) {
    SpreadsheetImport& imp = *import_;
    Connection* conn = form_->FDConnection1;
    auto inTransaction = [conn] { return conn->connected() && !sqlite3_get_autocommit(conn->handle()); };
    int r = first;
    int last = rows;  // the last row to go in again one at a time after a failure
    bool redo = false;
    bool stop = false;
    int pending = 0;          // rows in the open transaction
    bool rowFailed = false;   // the batch ended at a row refused for its content
    insert_failure_.clear();
    {
        // The same order as a record insert on the main thread: the
        // statement and key members first, then the connection.
        std::scoped_lock lock(form_->record_insert_mutex, conn->mutex());
        QElapsedTimer clock;
        clock.start();
        try {
            conn->execSQL(QStringLiteral("BEGIN"));
        } catch (const DbError& e) {
            if (StopsImport(e)) return first;
            redo = true;
            last = first;
        }
        while (!redo && r <= rows) {
            try {
                InsertRow(r);
                ++pending;
            } catch (const DbError& e) {
                // The database refuses every row from here on: the rows
                // before this one are committed if they still can be.
                if (StopsImport(e)) {
                    stop = true;
                    break;
                }
                // A row the statement refused: the rows before it stay in the
                // transaction, unless the failure took the transaction with it.
                if (!inTransaction()) {
                    redo = true;
                    last = r;
                    break;
                }
                insert_failure_ = e.message();
                rowFailed = true;
                ReportProgress(r, rows);
                ++r;
                break;
            }
            ReportProgress(r, rows);
            ++r;
            if (isInterruptionRequested() || clock.elapsed() >= kBatchMs) break;
        }
        // A batch counts as stored once its commit has gone through; a
        // failed commit loses the batch.
        if (!redo && inTransaction()) {
            try {
                conn->execSQL(QStringLiteral("COMMIT"));
                imp.stored_rows += pending;
                if (rowFailed) ++imp.failed_rows;
            } catch (const DbError& e) {
                if (StopsImport(e)) {
                    stop = true;
                } else if (!stop) {
                    redo = true;
                    last = r - 1;
                    insert_failure_.clear();  // the row goes in again and says so itself
                }
            }
        }
        if ((redo || stop) && inTransaction()) {
            try {
                conn->execSQL(QStringLiteral("ROLLBACK"));
            } catch (const DbError&) {
            }
        }
    }
    if (stop) return r;
    // The message box waits for the user with nothing held.
    if (!redo) {
        if (!insert_failure_.isEmpty()) Synchronize(&TWorkerThread::ShowInsertFailure);
        return r;
    }
    // The transaction is gone: its rows go in again one at a time, so only
    // the rows that fail themselves are lost, each with its message.
    for (int q = first; q <= last; ++q) {
        insert_failure_.clear();
        {
            std::scoped_lock lock(form_->record_insert_mutex, conn->mutex());
            try {
                InsertRow(q);
                ++imp.stored_rows;
            } catch (const DbError& e) {
                if (StopsImport(e)) return q;
                insert_failure_ = e.message();
                ++imp.failed_rows;
            }
        }
        if (!insert_failure_.isEmpty()) Synchronize(&TWorkerThread::ShowInsertFailure);
        ReportProgress(q, rows);
    }
    return last + 1;
}

void TWorkerThread::ReportProgress(int row, int rows) {
    if (row % 2 != 0 && row != rows) return;
    progress_row = row;
    // Progress is posted, not waited for; one report is pending at a time.
    if (!progress_pending_.exchange(true))
        QMetaObject::invokeMethod(this, [this] {
            progress_pending_ = false;
            UpdateProgress();
        }, Qt::QueuedConnection);
}

void TWorkerThread::UpdateProgress() {
    if (owner_form) owner_form->Gauge1->setValue(progress_row);
}

void TWorkerThread::SetGaugeRange() {
    if (owner_form) owner_form->Gauge1->setRange(0, std::max(1, import_->xls_file.rowCount()));
}

void TWorkerThread::ShowInsertFailure() {
    if (owner_form) ShowMessage(insert_failure_);
}

void TWorkerThread::NotifyFinished() {
    TForm1* owner = owner_form;
    owner_form = nullptr;  // a progress report still queued finds no window
    if (owner) guarded([owner] { owner->ImportFinished(); });
    import_->import_thread = nullptr;
}

// ---- the state the window owns -------------------------------------------------

void SpreadsheetImport::start(const QString& file) {
    path = file;
    auto* worker = new TWorkerThread(form_, this);
    // The worker frees itself once it has run.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    import_thread = worker;
    worker->start();
}

bool SpreadsheetImport::stop() {
    QPointer<TWorkerThread> worker = import_thread;
    if (!worker) return false;
    worker->owner_form = nullptr;
    worker->requestInterruption();
    // The worker may be waiting for the main thread: run its calls while waiting.
    while (!worker->wait(QDeadlineTimer(20))) QCoreApplication::sendPostedEvents(worker, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(worker, QEvent::MetaCall);
    delete worker.data();
    import_thread = nullptr;
    return true;
}

}  // namespace morvane
