#pragma once
// Record keys: the local time as "yyyyMMddhhmmsszzz" (17 digits). Keys made
// within one clock reading, or after the clock went back, continue the last
// reading with a counter (T, T1, T2, ...), so a run never hands out the same
// key twice. Keys stay text of digits.

#include <QDateTime>
#include <QString>

namespace morvane {

// The clock reading as a 17-digit key.
QString ClockKey(const QDateTime& now);

// The key for a record created at `now`. lastReading and counter carry the
// state from one key to the next (start: empty and 0).
QString NextRecordKey(const QDateTime& now, QString& lastReading, int& counter);

}  // namespace morvane
