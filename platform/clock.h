// The local date, as a day number counted from 30 December 1899 (day 0).
#pragma once

#include <QDate>

namespace platform {

QDate LocalDate();

// 30 December 1899 is day 0, 26 July 2011 is day 40750.
qint64 DayNumber(const QDate& date);

}  // namespace platform
