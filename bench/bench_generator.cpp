// Times the synthetic database generator on 100,000 records, checks what it
// wrote, and leaves the result as the shared cached database when the cache
// does not hold it yet.
#include "bench/support/Generator.h"
#include "bench/support/Measure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstdio>

using namespace morvane::bench;

namespace {

// Fixes the generated row count, which the row-count check expects and which names the cached
// file, here commerce_100000.db.
constexpr qint64 kRecords = 100000;

// Returns the first column of the first result row as an integer, or -1 when the statement fails
// to prepare or yields no row.
qint64 scalar(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    qint64 v = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return v;
}

// Returns the number of failed checks.
int check(const QString &path, int photoVariants)
{
    sqlite3 *db = nullptr;
    // On failure SQLite can still hand back a connection, so it is closed before returning a
    // single failure.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "check: cannot open %s\n", qPrintable(path));
        sqlite3_close(db);
        return 1;
    }
    int failures = 0;
    // Each failed expectation prints its description and the value read, and adds one to the count
    // returned.
    auto expect = [&failures](bool ok, const char *what, qint64 got) {
        if (!ok) {
            std::fprintf(stderr, "check failed: %s (got %lld)\n", what, static_cast<long long>(got));
            ++failures;
        }
    };

    const qint64 rows = scalar(db, "SELECT count(*) FROM commerce");
    expect(rows == kRecords, "row count equals the requested count", rows);
    const qint64 minPhoto = scalar(db, "SELECT min(length(photo)) FROM commerce");
    const qint64 maxPhoto = scalar(db, "SELECT max(length(photo)) FROM commerce");
    // The two bounds allow photos from 16,384 to 24,576 bytes.
    expect(minPhoto >= 16 * 1024, "smallest photo is about 20 KB", minPhoto);
    expect(maxPhoto <= 24 * 1024, "largest photo is about 20 KB", maxPhoto);
    // Counts rows whose first three bytes are not FF D8 FF, so a passing table gives 0.
    const qint64 jpegs = scalar(db, "SELECT count(*) FROM commerce WHERE hex(substr(photo,1,3)) <> 'FFD8FF'");
    expect(jpegs == 0, "every photo starts with a JPEG marker", jpegs);
    // Only the first 100 rows are sampled, so every variant must appear among them: with 4
    // variants, exactly 4 distinct photos.
    const qint64 distinct = scalar(db, "SELECT count(DISTINCT photo) FROM (SELECT photo FROM commerce LIMIT 100)");
    expect(distinct == photoVariants, "photos are distinct variants", distinct);
    // The GLOB matches any key containing a non-digit, so a key passes only when it is 17
    // characters, all digits.
    const qint64 badKeys = scalar(db, "SELECT count(*) FROM commerce WHERE length(random) <> 17 OR random GLOB '*[^0-9]*'");
    expect(badKeys == 0, "every key has 17 digits", badKeys);
    // Pairs each row with the row whose rowid is one higher and counts pairs where the key fails
    // to rise strictly.
    const qint64 unordered = scalar(db, "SELECT count(*) FROM commerce a JOIN commerce b ON b.rowid = a.rowid + 1 "
                                        "WHERE b.random <= a.random");
    expect(unordered == 0, "keys increase with the insertion order", unordered);
    const qint64 names = scalar(db, "SELECT count(*) FROM commerce WHERE item1 IS NULL OR item1 = ''");
    expect(names == 0, "every record has a name", names);
    const qint64 blanks = scalar(db, "SELECT count(*) FROM commerce WHERE item30 = ''");
    const qint64 nulls = scalar(db, "SELECT count(*) FROM commerce WHERE item30 IS NULL");
    // The product reported is 0 whenever either kind is missing.
    expect(blanks > 0 && nulls > 0, "late fields hold both '' and NULL", blanks * nulls);
    const qint64 multiLine = scalar(db, "SELECT count(*) FROM commerce WHERE note LIKE '%' || char(10) || '%'");
    // With 100,000 records, more than 25,000 notes must contain a line feed.
    expect(multiLine > kRecords / 4, "many notes span several lines", multiLine);
    sqlite3_close(db);
    return failures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    const QString dir = benchDataDirectory();
    QDir().mkpath(dir);
    // The run writes under its own name, so a failed or repeated run never overwrites the shared
    // cache.
    const QString path = QDir(dir).absoluteFilePath(QStringLiteral("generator_run.db"));

    GeneratorOptions options;
    const GenerationResult r = generateDatabase(path, kRecords, options);
    if (!r.ok) {
        std::fprintf(stderr, "bench_generator: %s\n", qPrintable(r.error));
        return 1;
    }
    printMetric(QStringLiteral("generate_100k_seconds"), r.seconds, QStringLiteral("s"), 2);
    printMetric(QStringLiteral("generate_100k_records_per_second"), qint64(r.records / r.seconds), QStringLiteral("records/s"));
    printMetric(QStringLiteral("db_100k_size_mib"), r.fileBytes / 1048576.0, QStringLiteral("MiB"), 1);
    printMetric(QStringLiteral("generate_100k_peak_rss_mib"), peakResidentMemoryKiB() / 1024.0, QStringLiteral("MiB"), 1);

    // The check runs after the timing metrics, so its queries are not counted in the generation
    // time.
    const int failures = check(path, options.photoVariants);
    printMetric(QStringLiteral("generate_100k_check_failures"), failures, QStringLiteral("count"));

    // Baselines of the sqlite3 shell on the same file.
    const double count = sqliteShellSeconds(path, QStringLiteral("select count(*) from commerce"), 5);
    // A negative time means the shell timing gave no result, and the metric is left out.
    if (count >= 0)
        printMetric(QStringLiteral("sqlite3_shell_count_100k_seconds"), count, QStringLiteral("s"));
    const double all = sqliteShellSeconds(path, QStringLiteral("select * from commerce"), 3);
    if (all >= 0)
        printMetric(QStringLiteral("sqlite3_shell_select_all_100k_seconds"), all, QStringLiteral("s"));

    // Same seed and count as the shared cache: keep this file as the cache
    // instead of writing it again later.
    const QString cached = QDir(dir).absoluteFilePath(QStringLiteral("commerce_%1.db").arg(kRecords));
    // The file becomes the cache only when every check passed and no cache exists; otherwise it is
    // deleted, and the exit code reflects only the check failures.
    if (failures == 0 && !QFileInfo::exists(cached) && QFile::rename(path, cached))
        return 0;
    QFile::remove(path);
    return failures == 0 ? 0 : 1;
}
