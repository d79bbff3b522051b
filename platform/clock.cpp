/*
 * Counts days with QDate; dates before day 0 give negatives, an invalid date 0.
 */
#include "platform/clock.h"

namespace platform {

QDate LocalDate() { return QDate::currentDate(); }

qint64 DayNumber(const QDate& date) { return QDate(1899, 12, 30).daysTo(date); }

}  // namespace platform
