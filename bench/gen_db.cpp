// gen_db <path> <count> [seed]: writes a card-file database of synthetic
// records, for benchmarks and for trying the program on a large file.
#include "bench/support/Generator.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Needs the path and count, with an optional seed. Usage errors exit with 2; a failed
    // generation exits with 1.
    if (args.size() < 3 || args.size() > 4) {
        std::fprintf(stderr, "usage: gen_db <path> <count> [seed]\n");
        return 2;
    }
    bool ok = false;
    // The count is parsed as 64-bit. Non-numbers and negatives are rejected; zero is accepted and
    // writes an empty table.
    const qint64 count = args.at(2).toLongLong(&ok);
    if (!ok || count < 0) {
        std::fprintf(stderr, "gen_db: count must be a whole number >= 0\n");
        return 2;
    }
    morvane::bench::GeneratorOptions options;
    if (args.size() == 4) {
        // Without a third argument, the default seed in GeneratorOptions stays.
        options.seed = args.at(3).toULongLong(&ok);
        if (!ok) {
            std::fprintf(stderr, "gen_db: seed must be a whole number >= 0\n");
            return 2;
        }
    }

    const auto r = morvane::bench::generateDatabase(args.at(1), count, options);
    if (!r.ok) {
        std::fprintf(stderr, "gen_db: %s\n", qPrintable(r.error));
        return 1;
    }
    // The size is shown in MiB: bytes / 1048576.
    std::printf("wrote %lld records to %s in %.2f s (%.1f MiB)\n", static_cast<long long>(r.records),
                qPrintable(args.at(1)), r.seconds, r.fileBytes / 1048576.0);
    return 0;
}
