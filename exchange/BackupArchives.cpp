/*
 * Runs archive work on a worker thread while the calling thread spins a local event loop that
 * keeps user input out. The worker writes each progress report into a shared Mailbox under its
 * mutex and flags it fresh. A 40 ms timer on the calling thread copies out the newest report and
 * passes it to onProgress, so reports that come in between ticks are dropped. The worker stores
 * any exception in the Mailbox and queues a quit of the loop. After the join, one last delivery
 * runs and the stored error is rethrown.
 */
#include "exchange/BackupArchives.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace morvane {

namespace {

// Both threads hold this through a shared_ptr and touch its fields only under the mutex; fresh
// marks a report that has not been delivered yet.
struct Mailbox {
    std::mutex mutex;
    QString name;
    qint64 size = 0;
    qint64 position = 0;
    bool fresh = false;
    std::exception_ptr error;
};

}  // namespace

void BackupArchives::run(const Work& work, const Progress& onProgress) {
    if (busy_) throw ArchiveError(QStringLiteral("備份或還原正在進行中"));
    busy_ = true;
    auto box = std::make_shared<Mailbox>();
    auto deliver = [&] {
        QString name;
        qint64 size = 0, position = 0;
        {
            std::lock_guard lock(box->mutex);
            if (!box->fresh) return;
            box->fresh = false;
            name = box->name;
            size = box->size;
            position = box->position;
        }
        if (onProgress) onProgress(name, size, position);
    };

    QEventLoop loop;
    QTimer tick;
    tick.setInterval(40);
    QObject::connect(&tick, &QTimer::timeout, &loop, deliver);
    tick.start();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The work's own errors carry a message of ours; anything else that
    // stops it (memory or the system's resources running out) reaches the
    // window as one sentence of ours too, never as a bare name.
    auto asOurs = [](const std::exception_ptr& error, const QString& what) {
        // std::system_error derives from std::runtime_error, so it is caught first and rewrapped
        // in our words; other runtime errors pass through unchanged.
        try {
            std::rethrow_exception(error);
        } catch (const std::system_error&) {
        } catch (const std::runtime_error&) {
            return error;
        } catch (...) {
        }
        try {
            return std::make_exception_ptr(ArchiveError(what.arg(failureText(error))));
        } catch (...) {
            return std::current_exception();
        }
    };
    std::thread worker;
    try {
        worker = std::thread([box, &work, &loop, asOurs] {
            try {
                work([box](const QString& name, qint64 size, qint64 position) {
                    std::lock_guard lock(box->mutex);
                    box->name = name;
                    box->size = size;
                    box->position = position;
                    box->fresh = true;
                });
            } catch (...) {
                box->error = asOurs(std::current_exception(), QStringLiteral("備份或還原沒有完成：%1。"));
            }
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    } catch (...) {
        QApplication::restoreOverrideCursor();
        busy_ = false;
        std::rethrow_exception(asOurs(std::current_exception(), QStringLiteral("備份或還原沒有開始：%1。")));
    }
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    QApplication::restoreOverrideCursor();
    tick.stop();
    busy_ = false;
    // Hands over the report that the last tick missed, now that the worker has ended.
    deliver();
    if (box->error) std::rethrow_exception(box->error);
}

}  // namespace morvane
