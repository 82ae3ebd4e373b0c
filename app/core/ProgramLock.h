#pragma once
// One copy of the program per program folder. The copy that runs from a
// folder holds a lock on a file there for as long as it runs; the system
// drops the lock when the process ends, however it ends, so a copy that was
// killed never keeps the next one from starting.

#include <QString>

namespace morvane {

// The file in the program folder whose lock the running copy holds. It is
// never removed: one left by a copy that was killed is harmless, as the lock
// went with that copy. It matches neither the temporary files swept at
// start-up nor what a backup takes.
inline constexpr char kProgramLockFileName[] = ".morvane.lock";

enum class ProgramLock {
    Taken,          // this process holds the folder's lock until it ends
    HeldByAnother,  // another copy runs from the folder
    Unavailable,    // no lock can be had there (a read-only folder, a file
                    // system without locks): nothing to keep others out
};

// Takes the lock of folder for the rest of the process's life, without
// waiting. A process that holds it already gets Taken again. A second copy
// that finds it held has created, read and written nothing in the folder.
ProgramLock lockProgramFolder(const QString& folder);

}  // namespace morvane
