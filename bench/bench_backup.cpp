// Backup and restore of the 100,000-record database (about 2 GB, photos
// included) through the main window's buttons, against Info-ZIP and pigz
// over the same files, warm (the files were just read, so they sit in the
// page cache). The runs are repeated over several rounds (3, or
// MORVANE_BENCH_BACKUP_ROUNDS), and within each round every pair of runs
// alternates its order from one round to the next (ours before the peer's,
// then after it; one level before the other, then after it), so that no side
// always pays for the one before it. Each time is printed as its minimum,
// median and maximum over the rounds (_min_s, _median_s, _max_s); each ratio
// is taken within a round, from runs made side by side, and printed the same
// way. Each timed run starts once what earlier runs wrote is on the disk
// (the peers do not flush their output, and the next run would pay for it).
// Other work on the machine slows both sides: compare the load averages.
//
//   backup_* / backup_zip6_* / backup_pigz6_*: the manual backup button until
//     it returns (disconnect, archive, reconnect, browse query re-run) against
//     `zip -6` of setup.ini and data.db and `pigz -6 --zip` of data.db (pigz
//     writes one entry only; both peers on all cores they use, ours on all of
//     them); backup_zip6_ratio and backup_pigz6_ratio are the peer's time over
//     ours (1 or more: at least as fast). Ours also flushes the archive to the
//     disk before it takes its name, which neither peer does;
//   restore_* / restore_unzip_*: the restore button (check every entry and
//     database, extract, reconnect, reload the settings) against `unzip` of
//     the same archive into an empty folder; restore_unzip_ratio as above;
//   *_longest_repaint_gap_ms: the longest time the panel holding the progress
//     bar went without painting while the archive work ran, with a repaint
//     asked for every 20 ms (the largest over the rounds);
//   backup_archive_mib, backup_zip6_mib, backup_pigz6_mib: the archives' sizes;
//   backup_unzip_test_ok / backup_python_zipfile_ok: 1 when `unzip -t` and
//     Python's zipfile (every member read, every checksum tested) accept our
//     archive;
//   backup_level<N>_* / backup_level<N>_mib: the archive alone (no window)
//     written with deflate level N (1, 3 and 6: ISA-L's three levels), and
//     backup_level<N>_cpu_*: the processor time it took on all threads, for
//     the choice of level; backup_level_in_use: the program's level;
//   load_average_before / load_average_after: the machine's 1-minute load
//     average around the run.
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

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>
#include <deque>
#include <functional>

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

// Before a timed run: what earlier runs left to write goes to the disk now
// (the peers do not flush their output), and the input sits in the page cache.
void readThrough(const QString& path) {
    ::sync();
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

// Wall time of a command in folder (its output into outputFile when given),
// or -1 when it fails or is missing.
double commandSeconds(const QString& program, const QStringList& args, const QString& folder,
                      const QString& outputFile = QString()) {
    QProcess p;
    p.setWorkingDirectory(folder);
    if (!outputFile.isEmpty()) p.setStandardOutputFile(outputFile);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForStarted() || !p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return -1;
    }
    return t.nsecsElapsed() / 1e9;
}

// Processor time of this process, all its threads, in seconds.
double cpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Times of one quantity over the rounds, printed as minimum, median and maximum.
void printSpread(const QString& name, QList<double> values, const QString& unit = QStringLiteral("s")) {
    values.removeIf([](double v) { return v < 0; });
    if (values.isEmpty()) return;
    std::sort(values.begin(), values.end());
    printMetric(name + QStringLiteral("_min_") + unit, values.first(), unit);
    printMetric(name + QStringLiteral("_median_") + unit, median(values), unit);
    printMetric(name + QStringLiteral("_max_") + unit, values.last(), unit);
}

// Each round's ratio of peer over ours, where both ran.
QList<double> ratios(const QList<double>& peer, const QList<double>& ours) {
    QList<double> r;
    for (qsizetype i = 0; i < std::min(peer.size(), ours.size()); ++i)
        if (peer[i] > 0 && ours[i] > 0) r << peer[i] / ours[i];
    return r;
}

// Runs the steps in the given order or backwards.
void alternated(bool forwards, const QList<std::function<void()>>& steps) {
    for (qsizetype i = 0; i < steps.size(); ++i) steps[forwards ? i : steps.size() - 1 - i]();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    BenchDialogs dialogs;
    setDialogs(&dialogs);
    const int rounds = std::max(1, qEnvironmentVariableIntValue("MORVANE_BENCH_BACKUP_ROUNDS") > 0
                                       ? qEnvironmentVariableIntValue("MORVANE_BENCH_BACKUP_ROUNDS")
                                       : 3);

    QTemporaryDir work;  // under /tmp
    const QString folder = work.path() + QStringLiteral("/program/");
    const QString outside = work.path() + QStringLiteral("/out/");
    QDir().mkpath(folder);
    QDir().mkpath(outside);
    if (!copyBenchDatabase(kRecords, folder + QStringLiteral("data.db"))) return 1;
    const QString database = folder + QStringLiteral("data.db");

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
    printMetric(QStringLiteral("rounds"), rounds, QStringLiteral("count"));

    const QString ours = outside + QStringLiteral("Backup_bench.backup");
    const QString zip6Path = outside + QStringLiteral("zip6.zip");
    const QString pigz6Path = outside + QStringLiteral("pigz6.zip");
    const QString unzipped = outside + QStringLiteral("unzipped");
    QList<double> backup, zip6, pigz6, restore, unzip;
    QMap<int, QList<double>> levelSeconds, levelCpu;
    QMap<int, qint64> levelBytes;
    qint64 backupGap = 0, restoreGap = 0, zip6Size = -1, pigz6Size = -1;
    bool failed = false;

    for (int round = 0; round < rounds && !failed; ++round) {
        const bool forwards = round % 2 == 0;
        // Backup: ours through the button, the peers over the same files.
        alternated(forwards, {
            [&] {
                form.FDConnection1->setConnected(true);
                form.RunQuery(QStringLiteral("select * from commerce"));
                readThrough(database);
                dialogs.files = {ours};
                watch.takeLongestGapMs();
                QElapsedTimer t;
                t.start();
                form.BitBtn11->click();
                backup << t.nsecsElapsed() / 1e9;
                backupGap = std::max(backupGap, watch.takeLongestGapMs());
                if (!dialogs.messages.isEmpty() || !QFileInfo::exists(ours)) {
                    std::fprintf(stderr, "backup failed: %s\n", qPrintable(dialogs.messages.join(QLatin1Char('\n'))));
                    failed = true;
                }
                form.FDConnection1->setConnected(false);
            },
            [&] {
                QFile::remove(zip6Path);
                readThrough(database);
                zip6 << commandSeconds(QStringLiteral("zip"),
                                       {QStringLiteral("-6"), QStringLiteral("-q"), zip6Path, QStringLiteral("setup.ini"),
                                        QStringLiteral("data.db")},
                                       folder);
                zip6Size = QFileInfo(zip6Path).size();
                QFile::remove(zip6Path);
            },
            [&] {
                readThrough(database);
                pigz6 << commandSeconds(QStringLiteral("pigz"),
                                        {QStringLiteral("-6"), QStringLiteral("--zip"), QStringLiteral("-k"),
                                         QStringLiteral("-c"), QStringLiteral("data.db")},
                                        folder, pigz6Path);
                pigz6Size = QFileInfo(pigz6Path).size();
                QFile::remove(pigz6Path);
            },
        });
        if (failed) break;

        // The archive alone at each of ISA-L's levels, on the same warm files.
        QList<std::function<void()>> levels;
        for (int level : {1, 3, 6}) {
            levels << [&, level] {
                const QString path = outside + QStringLiteral("level%1.backup").arg(level);
                readThrough(database);
                const double cpuBefore = cpuSeconds();
                QElapsedTimer lt;
                lt.start();
                writeBackupArchive(folder, path, {}, level);
                levelSeconds[level] << lt.nsecsElapsed() / 1e9;
                levelCpu[level] << cpuSeconds() - cpuBefore;
                levelBytes[level] = QFileInfo(path).size();
                QFile::remove(path);
            };
        }
        alternated(forwards, levels);

        // Restore: ours into the program folder, unzip into an empty one.
        alternated(!forwards, {
            [&] {
                form.FDConnection1->setConnected(true);
                form.RunQuery(QStringLiteral("select * from commerce"));
                readThrough(ours);
                watch.takeLongestGapMs();
                dialogs.files = {ours};
                QElapsedTimer t;
                t.start();
                form.BitBtn12->click();
                restore << t.nsecsElapsed() / 1e9;
                restoreGap = std::max(restoreGap, watch.takeLongestGapMs());
                if (!dialogs.messages.isEmpty() || form.FDQuery->recordCount() != kRecords) {
                    std::fprintf(stderr, "restore failed: %s\n", qPrintable(dialogs.messages.join(QLatin1Char('\n'))));
                    failed = true;
                }
                form.FDConnection1->setConnected(false);
            },
            [&] {
                QDir(unzipped).removeRecursively();
                QDir().mkpath(unzipped);
                readThrough(ours);
                unzip << commandSeconds(QStringLiteral("unzip"), {QStringLiteral("-q"), QStringLiteral("-o"), ours,
                                                                  QStringLiteral("-d"), unzipped},
                                        folder);
                QDir(unzipped).removeRecursively();
            },
        });
    }
    if (failed) return 1;

    printMetric(QStringLiteral("backup_archive_mib"), QFileInfo(ours).size() / 1048576.0, QStringLiteral("MiB"), 1);
    printMetric(QStringLiteral("backup_zip6_mib"), zip6Size / 1048576.0, QStringLiteral("MiB"), 1);
    printMetric(QStringLiteral("backup_pigz6_mib"), pigz6Size / 1048576.0, QStringLiteral("MiB"), 1);
    printSpread(QStringLiteral("backup"), backup);
    printSpread(QStringLiteral("backup_zip6"), zip6);
    printSpread(QStringLiteral("backup_pigz6"), pigz6);
    printSpread(QStringLiteral("backup_zip6_ratio"), ratios(zip6, backup), QStringLiteral("x"));
    printSpread(QStringLiteral("backup_pigz6_ratio"), ratios(pigz6, backup), QStringLiteral("x"));
    printMetric(QStringLiteral("backup_longest_repaint_gap_ms"), backupGap, QStringLiteral("ms"));
    for (auto it = levelSeconds.cbegin(); it != levelSeconds.cend(); ++it) {
        printSpread(QStringLiteral("backup_level%1").arg(it.key()), it.value());
        printSpread(QStringLiteral("backup_level%1_cpu").arg(it.key()), levelCpu[it.key()]);
        printMetric(QStringLiteral("backup_level%1_mib").arg(it.key()), levelBytes[it.key()] / 1048576.0,
                    QStringLiteral("MiB"), 1);
    }
    printMetric(QStringLiteral("backup_level_in_use"), kBackupDeflateLevel, QStringLiteral("level"));
    printSpread(QStringLiteral("restore"), restore);
    printSpread(QStringLiteral("restore_unzip"), unzip);
    printSpread(QStringLiteral("restore_unzip_ratio"), ratios(unzip, restore), QStringLiteral("x"));
    printMetric(QStringLiteral("restore_longest_repaint_gap_ms"), restoreGap, QStringLiteral("ms"));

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
    printMetric(QStringLiteral("load_average_after"), loadAverage(), QStringLiteral("load"), 2);
    return 0;
}
