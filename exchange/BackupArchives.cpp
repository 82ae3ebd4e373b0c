#include "exchange/BackupArchives.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace morvane {

namespace {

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
    std::thread worker([box, &work, &loop] {
        try {
            work([box](const QString& name, qint64 size, qint64 position) {
                std::lock_guard lock(box->mutex);
                box->name = name;
                box->size = size;
                box->position = position;
                box->fresh = true;
            });
        } catch (...) {
            box->error = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    QApplication::restoreOverrideCursor();
    tick.stop();
    busy_ = false;
    deliver();
    if (box->error) std::rethrow_exception(box->error);
}

}  // namespace morvane
