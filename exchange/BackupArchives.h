#pragma once
// Runs archive work on a worker thread while the window goes on painting:
// the calling thread keeps handling paint and timer events (not the user's
// input, which waits until the work is done) and receives the progress.

#include "exchange/core/Archive.h"

#include <QObject>

#include <functional>

namespace morvane {

class BackupArchives : public QObject {
public:
    using Progress = std::function<void(const QString& entryName, qint64 entrySize, qint64 position)>;
    using Work = std::function<void(const ArchiveProgress& report)>;

    explicit BackupArchives(QObject* parent = nullptr) : QObject(parent) {}

    // Runs work to its end and raises what it raised: our own errors as they
    // are, anything else (memory running out, a thread the system refuses,
    // an error of a library) as an ArchiveError in our words. onProgress gets the
    // latest report every few hundredths of a second and the last one at the end.
    void run(const Work& work, const Progress& onProgress);
    bool busy() const { return busy_; }

private:
    bool busy_ = false;
};

}  // namespace morvane
