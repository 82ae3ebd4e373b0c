// Backup and restore of the 100,000-record database (about 2 GB, photos
// included) through the main window's buttons, against Info-ZIP over the
// same files, warm (the files were just read, so they sit in the page cache).
//
//   backup_s / backup_zip6_s / backup_speed_ratio: the manual backup button
//     until it returns (disconnect, archive, reconnect, browse query re-run)
//     against `zip -6` of setup.ini and data.db; the ratio is zip's time over
//     ours (1 or more: at least as fast). Ours also flushes the archive to
//     the disk before it takes its name, which zip does not;
//   restore_s / restore_unzip_s / restore_speed_ratio: the restore button
//     (check every entry and database, extract, reconnect, reload the
//     settings) against `unzip` of the same archive into an empty folder;
//   *_longest_repaint_gap_ms: the longest time the panel holding the progress
//     bar went without painting while the archive work ran, with a repaint
//     asked for every 20 ms;
//   backup_zip6_mib: the size of zip's archive beside backup_archive_mib;
//   backup_unzip_test_ok / backup_python_zipfile_ok: 1 when `unzip -t` and
//     Python's zipfile (every member read, every checksum tested) accept our
//     archive;
//   backup_level<N>_s / backup_level<N>_mib: the archive alone (no window)
//     written with deflate level N, for the choice of level;
//   load_average_before / load_average_after: the machine's 1-minute load
//     average around the run (other work on the machine slows both sides).
#include "app/Dialogs.h"
#include "app/Form1.h"
#include "bench/support/Generator.h"
#include "bench/support/Measure.h"
#include "exchange/BackupArchives.h"
#include "exchange/core/Archive.h"
#include "records/core/Database.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <deque>

using namespace morvane;
using namespace morvane::bench;

namespace {

constexpr qint64 kRecords = 100000;

class BenchDialogs : public DialogSeam {
public:
    QStringList messages;
    std::deque<QString> files;
    void showMessage(const QString& text) override { messages << text; }
    bool question(const QString&, const QString&) override { return true; }
    QString openFileName(const QString&, const QString&, const QString&) override { return next(); }
    QString saveFileName(const QString&, const QString&, const QString&, const QString&) override { return next(); }
    bool printDialog(QPrinter&) override { return false; }
    int execModal(QDialog&) override { return 0; }
    QString next() {
        if (files.empty()) return {};
        QString f = files.front();
        files.pop_front();
        return f;
    }
};

// Paint events of the panel that holds the progress bar while the archive
// work runs, with a repaint of it asked for every 20 ms.
class RepaintWatch : public QObject {
public:
    explicit RepaintWatch(TForm1& form) : form_(form), panel_(form.ProgressBar1->parentWidget()) {
        panel_->installEventFilter(this);
        connect(&tick_, &QTimer::timeout, this, [this] {
            const bool busy = form_.backup_archives->busy();
            if (busy && !running_) {
                running_ = true;
                clock_.start();
                last_ = 0;
            } else if (!busy && running_) {
                running_ = false;
                longest_ = std::max(longest_, clock_.elapsed() - last_);
            }
            panel_->update();
        });
        tick_.start(20);
    }
    // The longest gap since the last call.
    qint64 takeLongestGapMs() {
        const qint64 gap = longest_;
        longest_ = 0;
        running_ = false;
        return gap;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == panel_ && e->type() == QEvent::Paint && running_) {
            const qint64 now = clock_.elapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        }
        return false;
    }

private:
    TForm1& form_;
    QWidget* panel_;
    QTimer tick_;
    QElapsedTimer clock_;
    bool running_ = false;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

void readThrough(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return;
    QByteArray buf(1 << 20, Qt::Uninitialized);
    while (f.read(buf.data(), buf.size()) > 0) {
    }
}

double loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : -1;
}

// Wall time of a command in folder, or -1 when it fails or is missing.
double commandSeconds(const QString& program, const QStringList& args, const QString& folder) {
    QProcess p;
    p.setWorkingDirectory(folder);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForStarted() || !p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return -1;
    }
    return t.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    BenchDialogs dialogs;
    setDialogs(&dialogs);

    QTemporaryDir work;  // under /tmp
    const QString folder = work.path() + QStringLiteral("/program/");
    const QString outside = work.path() + QStringLiteral("/out/");
    QDir().mkpath(folder);
    QDir().mkpath(outside);
    if (!copyBenchDatabase(kRecords, folder + QStringLiteral("data.db"))) return 1;

    TForm1 form(folder);
    form.password_win->hide();
    form.project_panel->show();
    form.resize(990, 857);
    form.show();
    form.Setup_BitBtn->click();  // the setup view, where the progress bar sits
    QCoreApplication::processEvents();
    if (form.FDQuery->recordCount() != kRecords) {
        std::fprintf(stderr, "expected %lld rows, got %d\n", static_cast<long long>(kRecords),
                     form.FDQuery->recordCount());
        return 1;
    }
    RepaintWatch watch(form);
    printMetric(QStringLiteral("load_average_before"), loadAverage(), QStringLiteral("load"), 2);

    // Backup: ours, then zip over the same files, both warm.
    const QString ours = outside + QStringLiteral("Backup_bench.backup");
    readThrough(folder + QStringLiteral("data.db"));
    dialogs.files = {ours};
    QElapsedTimer t;
    t.start();
    form.BitBtn11->click();
    const double backup = t.nsecsElapsed() / 1e9;
    const qint64 backupGap = watch.takeLongestGapMs();
    if (!dialogs.messages.isEmpty() || !QFileInfo::exists(ours)) {
        std::fprintf(stderr, "backup failed: %s\n", qPrintable(dialogs.messages.join(QLatin1Char('\n'))));
        return 1;
    }
    form.FDConnection1->setConnected(false);
    readThrough(folder + QStringLiteral("data.db"));
    const QString theirs = outside + QStringLiteral("zip6.zip");
    const double zip6 = commandSeconds(QStringLiteral("zip"),
                                       {QStringLiteral("-6"), QStringLiteral("-q"), theirs, QStringLiteral("setup.ini"),
                                        QStringLiteral("data.db")},
                                       folder);
    const qint64 zip6Size = QFileInfo(theirs).size();
    QFile::remove(theirs);
    printMetric(QStringLiteral("backup_archive_mib"), QFileInfo(ours).size() / 1048576.0, QStringLiteral("MiB"), 1);
    printMetric(QStringLiteral("backup_zip6_mib"), zip6Size / 1048576.0, QStringLiteral("MiB"), 1);
    printMetric(QStringLiteral("backup_s"), backup, QStringLiteral("s"));
    printMetric(QStringLiteral("backup_zip6_s"), zip6, QStringLiteral("s"));
    if (zip6 > 0) printMetric(QStringLiteral("backup_speed_ratio"), zip6 / backup, QStringLiteral("x"));
    printMetric(QStringLiteral("backup_longest_repaint_gap_ms"), backupGap, QStringLiteral("ms"));

    // Other readers of our archive check every member's checksum.
    printMetric(QStringLiteral("backup_unzip_test_ok"),
                commandSeconds(QStringLiteral("unzip"), {QStringLiteral("-tqq"), ours}, outside) >= 0 ? 1 : 0,
                QStringLiteral("bool"));
    printMetric(QStringLiteral("backup_python_zipfile_ok"),
                commandSeconds(QStringLiteral("python3"),
                               {QStringLiteral("-c"),
                                QStringLiteral("import sys, zipfile\n"
                                               "z = zipfile.ZipFile(sys.argv[1])\n"
                                               "sys.exit(1 if z.testzip() is not None else 0)"),
                                ours},
                               outside) >= 0
                    ? 1
                    : 0,
                QStringLiteral("bool"));

    // The archive alone at the levels in question, on the same warm files.
    for (int level : {1, 6}) {
        const QString path = outside + QStringLiteral("level%1.backup").arg(level);
        QElapsedTimer lt;
        lt.start();
        writeBackupArchive(folder, path, {}, level);
        printMetric(QStringLiteral("backup_level%1_s").arg(level), lt.nsecsElapsed() / 1e9, QStringLiteral("s"));
        printMetric(QStringLiteral("backup_level%1_mib").arg(level), QFileInfo(path).size() / 1048576.0,
                    QStringLiteral("MiB"), 1);
        QFile::remove(path);
    }

    // Restore: ours into the program folder, unzip into an empty one.
    form.FDConnection1->setConnected(true);
    form.RunQuery(QStringLiteral("select * from commerce"));
    readThrough(ours);
    watch.takeLongestGapMs();
    dialogs.files = {ours};
    t.restart();
    form.BitBtn12->click();
    const double restore = t.nsecsElapsed() / 1e9;
    const qint64 restoreGap = watch.takeLongestGapMs();
    if (!dialogs.messages.isEmpty() || form.FDQuery->recordCount() != kRecords) {
        std::fprintf(stderr, "restore failed: %s\n", qPrintable(dialogs.messages.join(QLatin1Char('\n'))));
        return 1;
    }
    form.FDConnection1->setConnected(false);
    QFile::remove(folder + QStringLiteral("data.db"));
    readThrough(ours);
    const QString unzipped = outside + QStringLiteral("unzipped");
    QDir().mkpath(unzipped);
    const double unzip = commandSeconds(QStringLiteral("unzip"), {QStringLiteral("-q"), QStringLiteral("-o"), ours,
                                                                  QStringLiteral("-d"), unzipped},
                                        folder);
    printMetric(QStringLiteral("restore_s"), restore, QStringLiteral("s"));
    printMetric(QStringLiteral("restore_unzip_s"), unzip, QStringLiteral("s"));
    if (unzip > 0) printMetric(QStringLiteral("restore_speed_ratio"), unzip / restore, QStringLiteral("x"));
    printMetric(QStringLiteral("restore_longest_repaint_gap_ms"), restoreGap, QStringLiteral("ms"));
    printMetric(QStringLiteral("load_average_after"), loadAverage(), QStringLiteral("load"), 2);
    return 0;
}
