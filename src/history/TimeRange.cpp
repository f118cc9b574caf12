/*
 * Maps each TimeRange case to its wire text, its localised label and its JSON value, and back.
 * Parsing goes through allTimeRanges, so a case left out of that list can never be parsed.
 */
#include "history/TimeRange.h"

#include "core/Localizer.h"

#include <algorithm>

namespace tindrel {

const QList<TimeRange> &allTimeRanges()
{
    static const QList<TimeRange> ranges{TimeRange::week, TimeRange::month, TimeRange::thisMonth, TimeRange::all,
                                         TimeRange::custom};
    return ranges;
}

qsizetype longestTrend(TimeRange range, const QDate &today)
{
    switch (range) {
    case TimeRange::week:
        // Seven days, plus one for a server that counts both ends.
        return 7 + 1;
    case TimeRange::month:
        return 30 + 1;
    case TimeRange::thisMonth:
        return 31 + 1;
    case TimeRange::all:
    case TimeRange::custom:
        break;
    }
    // daysTo counts the days between 1970 and today, one more makes the count inclusive, and one
    // more again allows for both ends; ten days after the start gives 12. A today before 1970 is
    // clamped to 0, giving 2.
    return std::max<qint64>(QDate(1970, 1, 1).daysTo(today), 0) + 2;
}

QString rawValue(TimeRange range)
{
    switch (range) {
    case TimeRange::week:
        return QStringLiteral("week");
    case TimeRange::month:
        return QStringLiteral("month");
    case TimeRange::thisMonth:
        return QStringLiteral("thismonth");
    case TimeRange::all:
        return QStringLiteral("all");
    case TimeRange::custom:
        return QStringLiteral("custom");
    }
    // Reached only for a value outside the enum's cases, which gets empty text.
    return {};
}

std::optional<TimeRange> timeRangeFromRawValue(const QString &raw)
{
    for (const TimeRange range : allTimeRanges()) {
        // An exact, case-sensitive match, so "ThisMonth" gives nullopt.
        if (rawValue(range) == raw)
            return range;
    }
    return std::nullopt;
}

QString label(TimeRange range)
{
    switch (range) {
    case TimeRange::week:
        return localized("timerange.week");
    case TimeRange::month:
        return localized("timerange.month");
    case TimeRange::thisMonth:
        return localized("timerange.thismonth");
    case TimeRange::all:
        return localized("timerange.all");
    case TimeRange::custom:
        return localized("timerange.custom");
    }
    return {};
}

QJsonValue toJson(TimeRange range) { return rawValue(range); }

std::optional<TimeRange> timeRangeFromJson(const QJsonValue &value)
{
    // A non-string value, or text that names no case, gives nullopt.
    if (!value.isString())
        return std::nullopt;
    return timeRangeFromRawValue(value.toString());
}

} // namespace tindrel
