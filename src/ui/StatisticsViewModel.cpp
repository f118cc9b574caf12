/*
 * Holds the statistics tab's state (time range, trend switch, loading flag, error, last statistics
 * and trend rows) and emits changed whenever any of it moves. selectTimeRange and setShowTrends
 * update a setting, emit, then reload. reload starts the load coroutine in m_scope, which fetches
 * a token and calls the service. A reply is applied only if the range has not changed since the
 * request, and each applied reply raises m_revision. Static helpers turn trend rows into day lists
 * and chart series and format durations, sizes and percentages.
 */
#include "ui/StatisticsViewModel.h"

#include "app/AppState.h"
#include "backend/ErrorReport.h"
#include "core/Localizer.h"
#include "history/StatisticsService.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace tindrel {

// m_service binds to *m_ownService here, so m_ownService has to be declared before m_service in
// the class for the pointer to be set when it is read.
StatisticsViewModel::StatisticsViewModel(AppState &state, QObject *parent)
    : QObject(parent), m_ownService(std::make_unique<StatisticsService>()), m_state(state), m_service(*m_ownService)
{}

StatisticsViewModel::StatisticsViewModel(AppState &state, StatisticsServiceProtocol &service, QObject *parent)
    : QObject(parent), m_state(state), m_service(service)
{}

StatisticsViewModel::~StatisticsViewModel() = default;

QList<TimeRange> StatisticsViewModel::offeredRanges()
{
    return {TimeRange::week, TimeRange::month, TimeRange::thisMonth, TimeRange::all};
}

void StatisticsViewModel::selectTimeRange(TimeRange range)
{
    // Always emits and reloads, even when the same range is picked again.
    m_timeRange = range;
    emit changed();
    reload();
}

void StatisticsViewModel::setShowTrends(bool show)
{
    // An unchanged value returns without emitting or reloading.
    if (m_showTrends == show)
        return;
    m_showTrends = show;
    emit changed();
    reload();
}

// Hands a new load coroutine to m_scope, which runs it.
void StatisticsViewModel::reload() { m_scope.start(load()); }

QCoro::Task<StatisticsResponse> StatisticsViewModel::requestStatistics(TimeRange range, bool includeTrends)
{
    const QString token = co_await m_scope.guard(m_state.authorizedAccessToken());
    co_return co_await m_service.fetchStatistics(m_state.supabaseURL(), m_state.supabaseAnonKey(), token, range,
                                                 includeTrends);
}

QCoro::Task<void> StatisticsViewModel::load()
{
    // Without an access token nothing is fetched and no state changes.
    if (m_state.accessToken().isEmpty())
        co_return;
    // Copies the settings at the start, so the reply can be checked against the range that was
    // actually requested.
    const TimeRange requested = m_timeRange;
    const bool includeTrends = m_showTrends;
    m_isLoading = true;
    m_error.reset();
    emit changed();

    Outcome<StatisticsResponse> reply = co_await m_scope.outcome(requestStatistics(requested, includeTrends));
    const ErrorReport failure = ErrorReport::of(reply.failure, localized("error.history.unavailable"));
    // A cancelled request returns here without changing any state or emitting.
    if (reply.failure && failure.isCancellation())
        co_return;
    // A failed reply stores the error description, with the localised history-unavailable text as
    // the fallback, and keeps the earlier statistics.
    if (!reply.value) {
        m_error = failure.description;
    } else if (m_timeRange == requested) {
        m_stats = std::move(reply.value->statistics);
        m_trends = reply.value->trends.value_or(QList<TrendData>());
        // Raising the revision is what makes the view rebuild its results.
        ++m_revision;
    }
    m_isLoading = false;
    emit changed();
}

QString StatisticsViewModel::dayText(const QDate &date)
{
    // A fixed POSIX locale keeps the key in yyyy-MM-dd form whatever the user's locale, since it
    // is compared directly with TrendData::date.
    return QLocale(QStringLiteral("en_US_POSIX")).toString(date, QStringLiteral("yyyy-MM-dd"));
}

StatisticsViewModel::DayFigures StatisticsViewModel::currentDayFigures(const QList<TrendData> &trends,
                                                                       const QDate &today)
{
    // The first row dated today wins, and each figure is clamped at 0; with no match the figures
    // are default-constructed.
    const QString key = dayText(today);
    for (const TrendData &day : trends) {
        if (day.date != key)
            continue;
        return {std::max<qint64>(day.count.value_or(0), 0), std::max<qint64>(day.duration.value_or(0), 0),
                std::max<qint64>(day.currentDayFileSize(), 0)};
    }
    return {};
}

QList<TrendData> StatisticsViewModel::daysList(const QList<TrendData> &trends, TimeRange range, const QDate &today)
{
    // For this month, one entry per calendar day, with zeros for days that have no row. For
    // example, April gives 30 entries from 04-01 to 04-30, and rows dated outside the month are
    // dropped.
    if (range == TimeRange::thisMonth && today.isValid()) {
        QHash<QString, TrendData> byDate;
        for (const TrendData &day : trends)
            byDate.insert(day.date, day); // a later duplicate wins
        const QDate first(today.year(), today.month(), 1);
        QList<TrendData> days;
        days.reserve(today.daysInMonth());
        for (int d = 1; d <= today.daysInMonth(); ++d) {
            const QDate date = first.addDays(d - 1);
            if (!date.isValid())
                continue;
            const QString key = dayText(date);
            const auto found = byDate.constFind(key);
            days.append(found != byDate.cend() ? *found : TrendData{key, 0, 0, 0, std::nullopt});
        }
        return days;
    }
    // Other ranges keep the rows as given, sorted by date string, which for yyyy-MM-dd matches
    // calendar order.
    QList<TrendData> sorted = trends;
    std::sort(sorted.begin(), sorted.end(), [](const TrendData &a, const TrendData &b) { return a.date < b.date; });
    return sorted;
}

QList<StatisticsViewModel::ChartSeries> StatisticsViewModel::chartSeries(const QList<TrendData> &days)
{
    ChartSeries count{Chart::count, {}};
    ChartSeries duration{Chart::duration, {}};
    ChartSeries storage{Chart::storage, {}};
    bool anyCount = false;
    bool anyDuration = false;
    bool anyStorage = false;
    for (const TrendData &day : days) {
        const qint64 dayCount = day.count.value_or(0);
        const qint64 seconds = day.duration.value_or(0);
        const qint64 bytes = day.chartFileSize();
        count.values.append(double(dayCount));
        // The duration chart uses whole minutes: 150 s gives 2.
        const qint64 wholeMinutes = seconds / 60;
        duration.values.append(double(wholeMinutes));
        storage.values.append(double(bytes));
        anyCount = anyCount || dayCount > 0;
        anyDuration = anyDuration || seconds > 0; // a day under a minute still shows the chart
        anyStorage = anyStorage || bytes > 0;
    }
    QList<ChartSeries> result;
    // Only series with at least one positive day are returned, in count, duration, storage order.
    if (anyCount)
        result.append(count);
    if (anyDuration)
        result.append(duration);
    if (anyStorage)
        result.append(storage);
    return result;
}

QString StatisticsViewModel::overviewLine(const QDate &today) const
{
    const DayFigures figures = currentDayFigures(m_trends, today);
    return localizedFormat("Today %lld · %@ · %@", {}, {},
                           {figures.count, durationText(figures.seconds), sizeText(figures.bytes)});
}

QString StatisticsViewModel::durationText(qint64 seconds)
{
    // Zero or negative shows 0s; otherwise hours, minutes and seconds, so 3725 gives 1, 2 and 5.
    if (seconds <= 0)
        return QStringLiteral("0s");
    return localizedFormat("statistics.duration_format_full", {}, {},
                           {seconds / 3600, (seconds % 3600) / 60, seconds % 60});
}

QString StatisticsViewModel::sizeText(qint64 bytes)
{
    if (bytes <= 0)
        return QStringLiteral("0 B");
    static const char *const units[] = {"B", "KB", "MB", "GB"};
    // The unit is the floor of the base-1024 logarithm, capped at GB: 1536 bytes gives exponent 1
    // and 1.5 KB, while 5e12 bytes stays in GB as about 4656.6.
    const int exponent = int(std::floor(std::log(double(bytes)) / std::log(1024.0)));
    const int unit = std::clamp(exponent, 0, 3);
    return Localizer::fill(QStringLiteral("%.1f %@"),
                           {double(bytes) / std::pow(1024.0, unit), QString::fromLatin1(units[unit])});
}

double StatisticsViewModel::clampedPercent(double percent)
{
    // std::clamp would pass NaN through unchanged, so NaN is mapped to 0 first.
    if (std::isnan(percent))
        return 0;
    return std::clamp(percent, 0.0, 100.0);
}

QString StatisticsViewModel::percentText(double percent)
{
    return Localizer::fill(QStringLiteral("%.1f%%"), {clampedPercent(percent)});
}

qint64 StatisticsViewModel::roundedSeconds(double seconds)
{
    // The negated comparison also catches NaN, which fails every comparison.
    if (!(seconds > 0)) // negatives and NaN
        return 0;
    const double rounded = std::round(seconds);
    // Values near the qint64 limit of about 9.22e18 saturate instead of overflowing the
    // conversion.
    if (rounded >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    return qint64(rounded);
}

} // namespace tindrel
