#pragma once
// One copy of the program per program folder. The copy that runs from a
// folder holds a lock on the folder itself for as long as it runs; the system
// drops the lock when the process ends, however it ends, so a copy that was
// killed never keeps the next one from starting. No file in the folder
// carries the lock: removing, renaming or planting a file there changes
// nothing about it.

#include <QString>

namespace morvane {

enum class ProgramLock {
    Taken,          // this process holds the folder's lock until it ends
    HeldByAnother,  // another copy runs from the folder
    ReadOnly,       // no lock can be had, but this copy can change nothing in
                    // the folder, so it may run beside another one
    Unsure,         // no lock can be had and the folder can be written: this
                    // copy cannot know it is alone and must not run
};

struct ProgramLockResult {
    ProgramLock outcome;
    int error = 0;  // the system's reason when no lock could be had
};

// Takes the lock of folder for the rest of the process's life, without
// waiting. A process that holds it already gets Taken again. Reads, creates
// and writes nothing in the folder.
ProgramLockResult lockProgramFolder(const QString& folder);

// The one message that ends a copy which must not run from folder after
// lock; empty when it may run.
QString programLockRefusal(const ProgramLockResult& lock, const QString& folder);

}  // namespace morvane
