/*
 * Measures wall time of callables and of sqlite3 shell runs, reduces repeated samples to their
 * median, reads resident memory from /proc/self/status and prints metrics as "name value unit"
 * lines. medianSeconds and sqliteShellSeconds both collect samples and hand them to median. The
 * two memory readers share one parser that returns -1 when the file or field cannot be read.
 */
#include "Measure.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>

namespace morvane::bench {

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    // An odd count takes the middle element; an even count averages the two middle ones, e.g.
    // {1,4,2,3} sorts to {1,2,3,4} and gives 2.5.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double wallSeconds(const std::function<void()> &fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return t.nsecsElapsed() / 1e9;
}

double medianSeconds(int repeats, const std::function<void()> &fn, int warmups)
{
    // Warmup runs are not timed.
    for (int i = 0; i < warmups; ++i)
        fn();
    QList<double> samples;
    // Takes at least one sample even when repeats is zero or negative.
    for (int i = 0; i < std::max(1, repeats); ++i)
        samples.append(wallSeconds(fn));
    return median(samples);
}

double sqliteShellSeconds(const QString &dbPath, const QString &sql, int repeats, QString *error)
{
    // Failure goes to the out parameter when one is given, otherwise to stderr; -1 marks it to the
    // caller.
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        else
            std::fprintf(stderr, "sqlite3 shell: %s\n", qPrintable(why));
        return -1.0;
    };

    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty())
        return fail(QStringLiteral("sqlite3 not found on PATH"));

    QList<double> samples;
    for (int i = 0; i < std::max(1, repeats); ++i) {
        QProcess p;
        // Query output is discarded so it neither fills a pipe nor mixes with the metric lines.
        p.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer t;
        // The timing includes process start-up and exit, not only the query.
        t.start();
        p.start(shell, {dbPath, sql});
        if (!p.waitForStarted(-1))
            return fail(QStringLiteral("cannot start ") + shell);
        p.waitForFinished(-1);
        const double s = t.nsecsElapsed() / 1e9;
        // A single failed run aborts the whole measurement and drops earlier samples.
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return fail(QStringLiteral("exit code %1: %2")
                            .arg(p.exitCode())
                            .arg(QString::fromLocal8Bit(p.readAllStandardError()).trimmed()));
        samples.append(s);
    }
    return median(samples);
}

namespace {

qint64 statusField(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    // Lines read "VmRSS:\t  123456 kB".
    for (QByteArray line = f.readLine(); !line.isEmpty(); line = f.readLine()) {
        if (line.startsWith(key)) {
            // simplified collapses the tab and spaces, so the number is the first part and "kB"
            // the second.
            const QList<QByteArray> parts = line.mid(key.size()).simplified().split(' ');
            bool ok = false;
            const qint64 v = parts.value(0).toLongLong(&ok);
            return ok ? v : -1;
        }
    }
    return -1;
}

} // namespace

qint64 residentMemoryKiB() { return statusField("VmRSS"); }
qint64 peakResidentMemoryKiB() { return statusField("VmHWM"); }

void printMetric(const QString &name, double value, const QString &unit, int decimals)
{
    // Flushing after each line lets a reader of a pipe see each metric as soon as it is printed.
    std::printf("%s %.*f %s\n", qPrintable(name), decimals, value, qPrintable(unit));
    std::fflush(stdout);
}

void printMetric(const QString &name, qint64 value, const QString &unit)
{
    std::printf("%s %lld %s\n", qPrintable(name), static_cast<long long>(value), qPrintable(unit));
    std::fflush(stdout);
}

} // namespace morvane::bench
