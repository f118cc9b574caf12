#pragma once

#include <QDate>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace tindrel {

// The reporting window of the statistics, identified on the wire by its raw text.
enum class TimeRange { week, month, thisMonth, all, custom };

// Every case in order; the statistics screen offers the first four.
const QList<TimeRange> &allTimeRanges();

// "week", "month", "thismonth", "all", "custom".
QString rawValue(TimeRange range);
std::optional<TimeRange> timeRangeFromRawValue(const QString &raw);
// The localised label ("timerange.week", …; no default text).
QString label(TimeRange range);

// The most days of trends a window of this range can hold on `today`: its days, and one
// more for a server that counts both ends. "all" and "custom" reach back no further than
// 1970, where the backend's times begin.
qsizetype longestTrend(TimeRange range, const QDate &today);

// As it reads and writes itself in JSON: its raw text.
QJsonValue toJson(TimeRange range);
std::optional<TimeRange> timeRangeFromJson(const QJsonValue &value);

} // namespace tindrel
