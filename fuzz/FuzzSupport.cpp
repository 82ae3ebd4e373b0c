/*
 * Gives each fuzz harness a scratch folder of its own process, file helpers around it, and a fail
 * that aborts so a broken property counts as a crash. The folder is made on first use, and
 * writeInput and the harnesses put their files inside it. LLVMFuzzerInitialize makes one offscreen
 * Qt application before any input runs.
 */
#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fuzz {

// Both statics last the process; the folder is made on the first call and removed by an exit
// handler, which does not run when fail aborts, so a failing run leaves its folder behind.
const QString& scratchFolder() {
    static std::unique_ptr<QTemporaryDir> dir;
    static QString path;
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/morvane-fuzz-XXXXXX"));
        if (!dir->isValid()) fail("cannot make a scratch folder");
        path = dir->path();
        std::atexit([] { dir.reset(); });
    }
    return path;
}

QString writeInput(const QString& name, const uint8_t* data, size_t size) {
    const QString path = scratchFolder() + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) fail("cannot write the input", path);
    // An empty input skips the write and leaves an empty, truncated file.
    if (size && f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        fail("cannot write the input", path);
    return path;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    // A file that cannot be opened and an empty one both give an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void emptyFolder(const QString& folder) {
    QDir dir(folder);
    // Only files, hidden ones included, are removed; failed removals are ignored.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) dir.remove(name);
}

void fail(const char* what, const QString& detail) {
    std::fprintf(stderr, "fuzz property failed: %s %s\n", what, detail.toLocal8Bit().constData());
    // abort rather than exit, so the fuzzer treats the input as a crash and keeps it.
    std::abort();
}

}  // namespace fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!QCoreApplication::instance()) {
        // Static because the application keeps argc and argv for its whole life; it is never
        // deleted, so it lasts the process.
        static int argc = 1;
        static char name[] = "morvane-fuzz";
        static char* argv[] = {name, nullptr};
        // A GUI application without a screen: the PDF harness lays out text.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        new QGuiApplication(argc, argv);
    }
    return 0;
}
