// Synthetic card-file databases for benchmarks.
//
// The generator writes realistic records into table `commerce`: Traditional
// Chinese names, Taiwanese addresses, phone numbers, e-mail addresses,
// company names, ASCII words, empty and NULL fields, multi-line notes, an
// increasing 17-digit key in `random` and a JPEG of about 20 KB in `photo`.
// Everything follows from the seed, so the same seed gives the same file.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

namespace morvane::bench {

inline constexpr quint64 kDefaultSeed = 20240613;

// The table statement of the program, byte for byte.
extern const char *const kCreateCommerceSql;
// Insert of all 33 columns in table order, positional parameters ?1 .. ?33.
extern const char *const kInsertCommerceSql;

struct GeneratorOptions {
    quint64 seed = kDefaultSeed;
    int photoVariants = 6;          // distinct JPEGs, reused round-robin
    int photoTargetBytes = 20 * 1024;
    int photoPercent = 100;         // share of records that carry a photo
};

// One record in column order. A null QString stands for SQL NULL, an empty
// non-null QString for ''. A null QByteArray photo stands for NULL.
struct GeneratedRecord {
    std::array<QString, 30> items;
    QString note;
    QString random;
    QByteArray photo;
};

// Produces records one after the other; deterministic for a seed.
class RecordGenerator {
public:
    explicit RecordGenerator(const GeneratorOptions &options = {});
    ~RecordGenerator();
    RecordGenerator(const RecordGenerator &) = delete;
    RecordGenerator &operator=(const RecordGenerator &) = delete;

    // False when the sample photos could not be encoded (no JPEG writer).
    bool isValid() const;
    GeneratedRecord next();
    const QList<QByteArray> &photos() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

// Distinct JPEGs drawn from the seed, each encoded at the quality whose size
// lies closest to targetBytes. Empty list when JPEG encoding is unavailable.
QList<QByteArray> makeSamplePhotos(int variants, int targetBytes, quint64 seed);

struct GenerationResult {
    bool ok = false;
    QString error;
    qint64 records = 0;
    double seconds = 0;   // wall time of the whole call
    qint64 fileBytes = 0;
};

// Writes count records into a new SQLite file at path (one transaction, one
// prepared statement). An existing file at path is replaced only once the new
// one is complete.
GenerationResult generateDatabase(const QString &path, qint64 count,
                                  const GeneratorOptions &options = {});

// Folder of cached benchmark databases, shared by every benchmark and kept
// out of the source tree: $MORVANE_BENCH_DATA_DIR when set, otherwise
// "morvane-bench" in $XDG_CACHE_HOME (or ~/.cache, or the temporary folder).
QString benchDataDirectory();

// Path of the cached database with count records for seed, generated when it
// is missing ("commerce_<count>.db" for the default seed,
// "commerce_<count>_seed<seed>.db" otherwise). Empty on failure, with the
// reason on stderr. The cached file is shared by all benchmarks: do not
// modify it; use copyBenchDatabase for a private copy.
QString ensureBenchDatabase(qint64 count, quint64 seed = kDefaultSeed);

// Copies the cached database with count records to destPath (replacing it).
// Returns false on failure, with the reason on stderr.
bool copyBenchDatabase(qint64 count, const QString &destPath, quint64 seed = kDefaultSeed);

} // namespace morvane::bench
