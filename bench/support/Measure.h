// Small measuring tools shared by the benchmarks. Every benchmark prints its
// figures one per line as "name value unit" on stdout.
#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace morvane::bench {

// Median of the values (mean of the middle two for an even count); 0 if empty.
double median(QList<double> values);

// Runs fn `warmups` times untimed, then `repeats` times timed; returns the
// median wall time in seconds.
double medianSeconds(int repeats, const std::function<void()> &fn, int warmups = 0);

// Wall time of one call of fn, in seconds.
double wallSeconds(const std::function<void()> &fn);

// Runs the sqlite3 command-line shell as `sqlite3 <dbPath> <sql>` with its
// output discarded, `repeats` times, and returns the median wall time in
// seconds (process start included). Returns -1 when the shell is missing or
// fails; the reason goes to *error when given, else to stderr.
double sqliteShellSeconds(const QString &dbPath, const QString &sql, int repeats = 5,
                          QString *error = nullptr);

// Resident set size of this process (VmRSS) and its peak (VmHWM) in KiB,
// from /proc/self/status; -1 when unavailable.
qint64 residentMemoryKiB();
qint64 peakResidentMemoryKiB();

// One figure line: "name value unit", flushed at once.
void printMetric(const QString &name, double value, const QString &unit, int decimals = 3);
void printMetric(const QString &name, qint64 value, const QString &unit);
inline void printMetric(const QString &name, int value, const QString &unit)
{
    printMetric(name, qint64(value), unit);
}

} // namespace morvane::bench
