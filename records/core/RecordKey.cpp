#include "records/core/RecordKey.h"

namespace morvane {

QString ClockKey(const QDateTime& now) { return now.toString(QStringLiteral("yyyyMMddhhmmsszzz")); }

QString NextRecordKey(const QDateTime& now, QString& lastReading, int& counter) {
    const QString reading = ClockKey(now);
    // Readings have the same length, so text order is time order.
    if (lastReading.isEmpty() || reading > lastReading) {
        lastReading = reading;
        counter = 0;
        return reading;
    }
    ++counter;
    return lastReading + QString::number(counter);
}

}  // namespace morvane
