// "statistics": the caller's usage figures for a reporting window and, with trends=true,
// one entry per UTC day of the window (days without records included).
//
// Windows are whole UTC days ending today: "week" the last 7 days, "month" the last 30,
// "thismonth" from the 1st of the current month, "all" from the caller's first recorded
// day. "custom" takes optional "start" and "end" dates (yyyy-MM-dd, inclusive) and is "all"
// without them. The week of "thisWeekCount" starts on Monday. Figures come from the per-day
// sums in usage_daily: records deleted by the user still count as usage (their stored audio
// no longer does); a failed transcription counts against the success rate only.

#include "BackendContext.h"
#include "EdgeFunction.h"
#include "FunctionCall.h"
#include "db/Database.h"

#include <QJsonArray>
#include <QMap>

namespace tindrel::localbackend {
namespace {

constexpr qint64 longestCustomWindowDays = 3660;

std::optional<QDate> parseDay(const QString &text)
{
    if (text.size() != 10)
        return std::nullopt;
    const QDate day = QDate::fromString(text, Qt::ISODate);
    return day.isValid() ? std::optional<QDate>(day) : std::nullopt;
}

struct Sums {
    qint64 completed = 0;
    qint64 failed = 0;
    qint64 duration = 0;
    qint64 storedBytes = 0;

    void add(const UsageDay &day)
    {
        completed += day.completed;
        failed += day.failed;
        duration += day.duration;
        storedBytes += day.storedBytes;
    }
};

void statistics(const FunctionCall &call)
{
    const QUrlQuery &query = call.request().query;
    const QString range = query.queryItemValue(QStringLiteral("timeRange"), QUrl::FullyDecoded);
    static const QStringList ranges{QStringLiteral("week"), QStringLiteral("month"), QStringLiteral("thismonth"),
                                    QStringLiteral("all"), QStringLiteral("custom")};
    if (!ranges.contains(range)) {
        call.fail(400, QStringLiteral("invalid_time_range"),
                  QStringLiteral("timeRange must be one of week, month, thismonth, all, custom"));
        return;
    }
    const QString trendsText = query.queryItemValue(QStringLiteral("trends"), QUrl::FullyDecoded);
    if (query.hasQueryItem(QStringLiteral("trends")) && trendsText != QLatin1String("true")
        && trendsText != QLatin1String("false")) {
        call.fail(400, QStringLiteral("invalid_request"), QStringLiteral("trends must be true or false"));
        return;
    }
    const bool withTrends = trendsText == QLatin1String("true");

    const QString userId = call.user().id;
    UsageStore &usage = call.db().usage();
    const QDate today = call.context().now().date();
    QDate first = today;
    QDate last = today;
    if (range == QLatin1String("week")) {
        first = today.addDays(-6);
    } else if (range == QLatin1String("month")) {
        first = today.addDays(-29);
    } else if (range == QLatin1String("thismonth")) {
        first = QDate(today.year(), today.month(), 1);
    } else {
        first = usage.firstDay(userId).value_or(today);
        if (first > today)
            first = today;
    }
    if (range == QLatin1String("custom")) {
        for (const auto &[name, target] :
             {std::pair{QStringLiteral("start"), &first}, {QStringLiteral("end"), &last}}) {
            if (!query.hasQueryItem(name))
                continue;
            const auto day = parseDay(query.queryItemValue(name, QUrl::FullyDecoded));
            if (!day) {
                call.fail(400, QStringLiteral("invalid_request"),
                          name + QStringLiteral(" must be a date (yyyy-MM-dd)"));
                return;
            }
            *target = *day;
        }
        if (first > last || first.daysTo(last) >= longestCustomWindowDays) {
            call.fail(400, QStringLiteral("invalid_request"),
                      QStringLiteral("start must not be after end, and the window at most %1 days")
                          .arg(longestCustomWindowDays));
            return;
        }
    }

    Sums total;
    QMap<QString, Sums> byMode;
    QMap<QDate, Sums> byDay;
    for (const UsageDay &day : usage.days(userId, first, last)) {
        total.add(day);
        byMode[day.mode].add(day);
        byDay[day.day].add(day);
    }
    const QDate weekStart = today.addDays(1 - today.dayOfWeek());
    const QDate monthStart(today.year(), today.month(), 1);
    qint64 thisWeek = 0;
    qint64 thisMonth = 0;
    for (const UsageDay &day : usage.days(userId, std::min(weekStart, monthStart), today)) {
        if (day.day >= weekStart)
            thisWeek += day.completed;
        if (day.day >= monthStart)
            thisMonth += day.completed;
    }

    QList<std::pair<QString, Sums>> modes(byMode.keyValueBegin(), byMode.keyValueEnd());
    // Most used first; ties by name, so the order never depends on the sort.
    std::sort(modes.begin(), modes.end(), [](const auto &a, const auto &b) {
        return a.second.completed != b.second.completed ? a.second.completed > b.second.completed : a.first < b.first;
    });
    QJsonArray modelUsage;
    for (const auto &[mode, sums] : modes) {
        if (sums.completed <= 0)
            continue;
        const double average = static_cast<double>(sums.duration) / static_cast<double>(sums.completed);
        modelUsage.append(QJsonObject{
            {"model", mode},
            {"count", sums.completed},
            {"percentage", 100.0 * static_cast<double>(sums.completed) / static_cast<double>(total.completed)},
            {"avgDuration", average},
            {"avg_duration", average}});
    }
    const qint64 attempts = total.completed + total.failed;
    const QJsonObject figures{
        {"totalTranscriptions", total.completed},
        {"totalDuration", total.duration},
        {"totalFileSize", total.storedBytes},
        {"averageDuration",
         total.completed > 0 ? static_cast<double>(total.duration) / static_cast<double>(total.completed) : 0.0},
        {"thisWeekCount", thisWeek},
        {"thisMonthCount", thisMonth},
        {"modelUsage", modelUsage},
        {"successRate",
         attempts > 0 ? 100.0 * static_cast<double>(total.completed) / static_cast<double>(attempts) : 0.0}};
    QJsonObject reply{{"statistics", figures},
                      {"timeRange", range},
                      {"from", first.toString(Qt::ISODate)},
                      {"to", last.toString(Qt::ISODate)}};
    if (withTrends) {
        QJsonArray trends;
        for (QDate day = first; day <= last; day = day.addDays(1)) {
            const Sums sums = byDay.value(day);
            // Both spellings of the stored bytes, as the hosted function sends them.
            trends.append(QJsonObject{{"date", day.toString(Qt::ISODate)},
                                      {"count", sums.completed},
                                      {"duration", sums.duration},
                                      {"file_size", sums.storedBytes},
                                      {"fileSize", sums.storedBytes}});
        }
        reply.insert(QStringLiteral("trends"), trends);
    }
    call.ok(reply);
}

} // namespace

EdgeFunction statisticsFunction()
{
    return {QStringLiteral("statistics"), {"GET"}, EdgeFunction::Body::None, qint64{64} * 1024, &statistics};
}

} // namespace tindrel::localbackend
