#pragma once
// The spreadsheet import's worker and its state. The worker reads the
// workbook, then inserts its rows in short transactions through the window's
// insert statement; between two transactions it lets go of the statement, the
// key members and the connection, so the main thread can use them. The
// window's controls are touched on the main thread only.

#include "exchange/core/Workbook.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

namespace morvane {

class TForm1;
class SpreadsheetImport;
class DbError;

// The columns an imported row fills: item1 .. item30 and the note. Columns
// further right are not read.
constexpr int kImportedColumns = 31;

class TWorkerThread : public QThread {
    Q_OBJECT
public:
    TWorkerThread(TForm1* owner, SpreadsheetImport* import);

    // The window whose gauge and end method are used; read and written on
    // the main thread only. Null: the progress and the end leave it alone.
    TForm1* owner_form;
    // The sheet row number last reported.
    std::atomic<int> progress_row{0};

protected:
    void run() override { Execute(); }

private:
    void Execute();
    // Inserts one row of the sheet; raises DbError.
    void InsertRow(int row);
    // Inserts rows from `first` on in one transaction; returns the next row.
    int InsertBatch(int first, int rows);
    // True for a refusal that every further row would meet (a full disk, a
    // file that cannot be written): the import stops and says why, once.
    bool StopsImport(const DbError& e);
    void ReportProgress(int row, int rows);
    // Runs a method on the main thread and waits until it has run.
    void Synchronize(void (TWorkerThread::*method)());
    // Main thread.
    void UpdateProgress();
    void SetGaugeRange();
    void ShowInsertFailure();
    void NotifyFinished();

    TForm1* form_;  // the window the rows go into
    SpreadsheetImport* import_;
    std::atomic<bool> progress_pending_{false};
    QString insert_failure_;
};

class SpreadsheetImport {
public:
    explicit SpreadsheetImport(TForm1* form) : form_(form) {}
    ~SpreadsheetImport() { stop(); }

    // Starts a worker on the file (main thread).
    void start(const QString& path);
    // Asks the worker to stop before its next row and waits for it; its end
    // leaves the window alone. False when no import was running.
    bool stop();

    // The running worker; emptied when its end has run.
    TWorkerThread* import_thread = nullptr;
    // The file being imported and the problem that stopped it from being
    // read (empty when it was read).
    QString path;
    QString read_failure;
    // Rows committed, rows refused for their content, and what stopped the
    // import before its last row (empty when nothing did).
    int stored_rows = 0;
    int failed_rows = 0;
    QString stop_reason;
    // The sheet read last; it stays until the next import reads another.
    SheetCells xls_file;
    // The texts of the row being imported, one entry a column, the first
    // kImportedColumns columns of the sheet at most.
    QStringList import_row_cells;

private:
    TForm1* form_;
};

}  // namespace morvane
