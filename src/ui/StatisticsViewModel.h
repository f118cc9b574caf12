#pragma once

#include "core/TaskScope.h"
#include "history/StatisticsServiceProtocol.h"
#include "history/TimeRange.h"
#include "history/TrendData.h"
#include "history/UserStatistics.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace tindrel {

class AppState;
class StatisticsService;

// The statistics workspace's state and decisions: the selected window, the trend switch, the
// last accepted figures, and every text and chart series the screen shows. A reply for a
// window that is no longer selected is dropped, so quick presses never show stale figures.
class StatisticsViewModel : public QObject {
    Q_OBJECT
public:
    enum class Chart { count, duration, storage };
    struct ChartSeries {
        Chart chart;
        QList<double> values;
        friend bool operator==(const ChartSeries &, const ChartSeries &) = default;
    };
    struct DayFigures {
        qint64 count = 0;
        qint64 seconds = 0;
        qint64 bytes = 0;
        friend bool operator==(const DayFigures &, const DayFigures &) = default;
    };

    // Uses its own StatisticsService.
    explicit StatisticsViewModel(AppState &state, QObject *parent = nullptr);
    // Uses `service`, which must outlive the model.
    StatisticsViewModel(AppState &state, StatisticsServiceProtocol &service, QObject *parent = nullptr);
    ~StatisticsViewModel() override;

    TimeRange timeRange() const { return m_timeRange; }
    bool showTrends() const { return m_showTrends; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<UserStatistics> &stats() const { return m_stats; }
    const QList<TrendData> &trends() const { return m_trends; }
    // Moves on with every accepted reply.
    quint64 revision() const { return m_revision; }

    // The windows the range buttons offer, in order.
    static QList<TimeRange> offeredRanges();

    // A range button: selects the window (also when it is already selected) and loads.
    void selectTimeRange(TimeRange range);
    // The trend switch: a change reloads.
    void setShowTrends(bool show);
    // Starts a load in its own task (the screen being shown).
    void reload();
    // One load; finishes when the reply is applied, dropped or failed.
    QCoro::Task<void> load();

    // ---- Derived figures (the current date is passed in so tests can fix it) ----
    static QString dayText(const QDate &date);
    static DayFigures currentDayFigures(const QList<TrendData> &trends, const QDate &today);
    // One entry per day of the current month for "this month", else the entries by date.
    static QList<TrendData> daysList(const QList<TrendData> &trends, TimeRange range, const QDate &today);
    // The charts that have at least one value above 0, in screen order.
    static QList<ChartSeries> chartSeries(const QList<TrendData> &days);

    QString overviewLine(const QDate &today) const;

    // ---- Text formats ----
    static QString durationText(qint64 seconds);
    static QString sizeText(qint64 bytes);
    static QString percentText(double percent);
    // Half away from zero; negatives and non-numbers as 0; too large for 64 bits saturates.
    static qint64 roundedSeconds(double seconds);
    static double clampedPercent(double percent);

signals:
    void changed();

private:
    QCoro::Task<StatisticsResponse> requestStatistics(TimeRange range, bool includeTrends);

    std::unique_ptr<StatisticsService> m_ownService;
    AppState &m_state;
    StatisticsServiceProtocol &m_service;
    TimeRange m_timeRange = TimeRange::thisMonth;
    bool m_showTrends = true;
    bool m_isLoading = true;
    std::optional<QString> m_error;
    std::optional<UserStatistics> m_stats;
    QList<TrendData> m_trends;
    quint64 m_revision = 0;
    TaskScope m_scope{QStringLiteral("StatisticsView")};
};

} // namespace tindrel
