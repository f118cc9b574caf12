// The statistics workspace: text formats, the days list and charts built from a reply, the
// bar geometry, and the screen's loads against the local backend seeded with known records
// (each window's figures, the trend switch, a slow reply for a window no longer selected,
// a failed load keeping the last figures).
#include "core/Localizer.h"
#include "ui/SimpleBarChart.h"
#include "ui/StatisticsView.h"
#include "ui/StatisticsViewModel.h"
#include "ui/components/SorvelMacMetricCard.h"

#include "../app/CaptureFixture.h"
#include "SupabaseTestSupport.h"
#include "support/MainThreadStallProbe.h"

#include <QJsonArray>
#include <QLabel>
#include <QTest>

#include <cmath>
#include <limits>

using namespace tindrel;
using tindrel::test::CaptureFixture;

// Registers TimeRange with the meta-type system so QTest::addColumn<TimeRange> and QFETCH can
// carry it through the data rows of windowsAgainstSeededRecords.
Q_DECLARE_METATYPE(tindrel::TimeRange)

namespace {

// Builds one trend entry. The fourth argument fills the first bytes member and the fifth the
// second, so a test can set either spelling on its own. By default the first is 0 and the second
// is absent.
TrendData day(const QString &date, qint64 count, qint64 duration, std::optional<qint64> fileSize = 0,
              std::optional<qint64> camelFileSize = std::nullopt)
{
    return TrendData{date, count, duration, fileSize, camelFileSize};
}

// One seeded record `daysAgo` UTC days before the server's today.
struct Seed {
    // Counted back from the UTC date in signedIn: 0 is today and 3 is three days before it.
    int daysAgo;
    qint64 duration;
    qint64 fileSize;
    QString mode = QStringLiteral("fast");
    // A failed record. windowsAgainstSeededRecords leaves it out of the totals but counts it in
    // the success rate's denominator.
    bool failed = false;
};

} // namespace

// One backend process serves the whole run. Each test gets a fresh account with its own seeded
// records from signedIn, so no test sees another's records.
class TestStatisticsViewModel : public QObject {
    Q_OBJECT

    tindrel::test::BackendProcess m_backend;
    // Whether the backend started in initTestCase. Starting can fail without failing the run, so
    // the tests that need no server still run.
    bool m_serverUp = false;
    // Numbers the fixture emails so that each signedIn call signs in as a new account on the
    // shared backend.
    int m_accounts = 0;

    // Returns null when sign-in fails, so the caller's QVERIFY(fixture) stops the test. Each seed
    // gets a created_at of 00:00:30 UTC on its day. For example, today 2024-05-10 with daysAgo 3
    // gives 2024-05-07T00:00:30Z, so the record's UTC date is exactly today minus daysAgo.
    std::unique_ptr<CaptureFixture> signedIn(const QList<Seed> &seeds)
    {
        auto fixture =
            std::make_unique<CaptureFixture>(m_backend, QStringLiteral("stats%1@example.com").arg(++m_accounts));
        if (!fixture->signIn())
            return nullptr;
        // The same UTC date drives the expected figures in windowsAgainstSeededRecords, so the
        // seeds and the test agree on which records fall inside a window.
        const QDate today = QDateTime::currentDateTimeUtc().date();
        QJsonArray rows;
        for (const Seed &seed : seeds) {
            const QDateTime at(today.addDays(-seed.daysAgo), QTime(0, 0, 30), Qt::UTC);
            rows.append(QJsonObject{{"created_at", at.toString(Qt::ISODate)},
                                    {"text", "seeded"},
                                    {"duration", seed.duration},
                                    {"mode", seed.mode},
                                    {"file_size", seed.fileSize},
                                    {"failed", seed.failed}});
        }
        // All rows go in one control request for the fixture's email. The reply is not checked, so
        // a seeding failure shows up only as wrong figures later.
        m_backend.control("POST", QStringLiteral("/transcriptions"), {{"email", fixture->email}, {"rows", rows}});
        return fixture;
    }

private slots:
    // English is set first, because the text assertions that follow compare English strings.
    void initTestCase()
    {
        Localizer::setLanguage(QStringLiteral("en"));
        setLogSink(test::captureLogLine);
        // The backend runs in memory with its test-control endpoints enabled. The result is kept,
        // not asserted, so a missing server only skips the tests that need it.
        m_serverUp = m_backend.start({QStringLiteral("--memory"), QStringLiteral("--test-controls"),
                                      QStringLiteral("--password-iterations"), QStringLiteral("1000")});
    }

    void textFormats()
    {
        using M = StatisticsViewModel;
        // Zero and negative seconds give the short "0s". Any positive value shows all three units,
        // so 42 gives "0h 0m 42s" and 3725 = 3600 + 2·60 + 5 gives "1h 2m 5s".
        QCOMPARE(M::durationText(0), "0s");
        QCOMPARE(M::durationText(-5), "0s");
        QCOMPARE(M::durationText(3725), "1h 2m 5s");
        QCOMPARE(M::durationText(42), "0h 0m 42s");
        // Units step by 1024 with one decimal, and bytes below 1024 still show ".0". GB is the
        // largest unit, so 2^40 gives 1024.0 GB. 1572864 = 1.5 · 1048576 gives 1.5 MB.
        const QList<std::pair<qint64, QString>> sizes{{0, "0 B"},
                                                      {-1, "0 B"},
                                                      {1023, "1023.0 B"},
                                                      {1024, "1.0 KB"},
                                                      {1572864, "1.5 MB"},
                                                      {qint64(1) << 30, "1.0 GB"},
                                                      {qint64(1) << 40, "1024.0 GB"}};
        for (const auto &[bytes, text] : sizes)
            QCOMPARE(M::sizeText(bytes), text);
        // Percentages are clamped to 0–100 with one decimal: 130 gives 100.0%, −5 and NaN give
        // 0.0%, and 97.25 rounds up to 97.3%.
        const QList<std::pair<double, QString>> percents{
            {97.25, "97.3%"}, {130, "100.0%"}, {-5, "0.0%"}, {std::nan(""), "0.0%"}, {0, "0.0%"}};
        for (const auto &[percent, text] : percents)
            QCOMPARE(M::percentText(percent), text);
        // Halves round up. Negatives and NaN give 0, and a value beyond the qint64 range saturates
        // at its maximum.
        QCOMPARE(M::roundedSeconds(2.5), 3);
        QCOMPARE(M::roundedSeconds(2.49), 2);
        QCOMPARE(M::roundedSeconds(-3.7), 0);
        QCOMPARE(M::roundedSeconds(std::nan("")), 0);
        QCOMPARE(M::roundedSeconds(1e300), std::numeric_limits<qint64>::max());

        // The duration format follows the Localizer language. English is restored at the end so
        // the later tests' English expectations hold.
        Localizer::setLanguage(QStringLiteral("ja"));
        QCOMPARE(M::durationText(3725), "1時間2分5秒");
        Localizer::setLanguage(QStringLiteral("zh-Hans"));
        QCOMPARE(M::durationText(3725), "1小时2分5秒");
        Localizer::setLanguage(QStringLiteral("en"));
    }

    void currentDayFigures()
    {
        // A fixed date keeps the test independent of the clock.
        const QDate today(2024, 5, 10);
        using Figures = StatisticsViewModel::DayFigures;
        // Both spellings of the bytes: the line prefers "file_size", the chart "fileSize".
        const QList<TrendData> both{day("2024-05-09", 9, 9, 9), day("2024-05-10", 2, 75, 1024, 2048)};
        // The figures are count, duration and bytes. For the 2024-05-10 entry the line takes the
        // 1024 of file_size over the 2048 of fileSize, and the 2024-05-09 entry is ignored.
        QCOMPARE(StatisticsViewModel::currentDayFigures(both, today), (Figures{2, 75, 1024}));
        // For the same day, the last chart series shows the 2048 from the other spelling.
        QCOMPARE(StatisticsViewModel::chartSeries({both[1]}).last().values, QList<double>{2048});
        // The first matching entry as received; negatives and missing members count as 0.
        const QList<TrendData> odd{TrendData{"2024-05-10", -3, std::nullopt, std::nullopt, 512},
                                   day("2024-05-10", 7, 7, 7)};
        // The first entry for today wins and the second (7, 7, 7) is ignored. Count −3 becomes 0
        // and the missing duration becomes 0. The missing file_size falls back to the 512 of the
        // other spelling.
        QCOMPARE(StatisticsViewModel::currentDayFigures(odd, today), (Figures{0, 0, 512}));
        // With no entry for today, all figures are zero.
        QCOMPARE(StatisticsViewModel::currentDayFigures({day("2024-05-09", 1, 1, 1)}, today), Figures{});
    }

    void daysListAndCharts()
    {
        const QDate today(2024, 2, 14); // a leap-year February: 29 days
        const QList<TrendData> received{day("2024-02-10", 1, 30, 100), day("2024-02-03", 2, 150, 0),
                                        day("2024-02-10", 4, 59, 300)};
        // This month is filled to every date of today's month, including the days after the 14th.
        // Index i holds day i + 1.
        const auto days = StatisticsViewModel::daysList(received, TimeRange::thisMonth, today);
        QCOMPARE(days.size(), 29);
        QCOMPARE(days.first().date, "2024-02-01");
        QCOMPARE(days.last().date, "2024-02-29");
        // Index 9 is 2024-02-10, which takes the second entry for that date (count 4), not the
        // first (count 1).
        QCOMPARE(days[9], received[2]); // a later duplicate replaces the earlier one
        // A filled-in day has zero count, duration and file_size, and no value in the other bytes
        // spelling.
        QCOMPARE(days[0], (TrendData{"2024-02-01", 0, 0, 0, std::nullopt}));

        // The three series come in the order count, duration and storage. The storage one exists
        // here because day 10 carries 100 and 300 bytes.
        const auto charts = StatisticsViewModel::chartSeries(days);
        QCOMPARE(charts.size(), 3);
        // Durations are charted in whole minutes: 150 s gives 2 and 59 s gives 0.
        QList<double> minutes(29, 0);
        minutes[2] = 2; // 150 s
        minutes[9] = 0; // 59 s: under a minute, yet the chart shows
        QCOMPARE(charts[1].chart, StatisticsViewModel::Chart::duration);
        QCOMPARE(charts[1].values, minutes);
        // The empty days are drawn at the minimum height.
        const auto bars = SimpleBarChart::barRects(charts[0].values, QSizeF(600, 100));
        QCOMPARE(bars.size(), 29);
        QCOMPARE(bars[0].height(), SimpleBarChart::minimumBarHeight);
        QCOMPARE(bars[9].height(), 100.0);
        QCOMPARE(bars[2].height(), 50.0);

        // Other windows: the entries by date, as received otherwise.
        const auto week = StatisticsViewModel::daysList(received, TimeRange::week, today);
        QCOMPARE(week.size(), 3);
        QCOMPARE(week[0].date, "2024-02-03");
        QCOMPARE(week[1].count, 1);

        // Charts appear only when a day has a value.
        QVERIFY(StatisticsViewModel::chartSeries({day("2024-02-01", 0, 0, 0)}).isEmpty());
        // Only the second bytes spelling is set (5), so storage is the single series. Count and
        // duration, both 0, are left out.
        const auto onlyStorage = StatisticsViewModel::chartSeries({day("2024-02-01", 0, 0, std::nullopt, 5)});
        QCOMPARE(onlyStorage.size(), 1);
        QCOMPARE(onlyStorage[0].chart, StatisticsViewModel::Chart::storage);
    }

    void barGeometry_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<QList<QRectF>>("bars");
        QTest::newRow("none") << QList<double>{} << QSizeF(100, 50) << QList<QRectF>{};
        // Gap 4: each bar is (104 − 4) / 2 = 50 wide, the second starts at 54, and bars hang from
        // the bottom edge, so value 1 of max 2 is 25 high at y 25.
        QTest::newRow("scaled to the largest, 4 apart")
            << QList<double>{1, 2} << QSizeF(104, 50) << QList<QRectF>{QRectF(0, 25, 50, 25), QRectF(54, 0, 50, 50)};
        // NaN, −4 and infinity all count as 0. The largest value, 0.05, is lifted to a scale of
        // 0.1, so it draws 0.05 / 0.1 · 40 = 20 high. The zeros take the minimum height of 2, and
        // 4 bars at width 4 with gap 4 fill 28.
        QTest::newRow("non-numbers and negatives are 0; scale at least 0.1")
            << QList<double>{std::nan(""), -4, std::numeric_limits<double>::infinity(), 0.05} << QSizeF(28, 40)
            << QList<QRectF>{QRectF(0, 38, 4, 2), QRectF(8, 38, 4, 2), QRectF(16, 38, 4, 2), QRectF(24, 20, 4, 20)};
        // (6 − 2·4) / 3 is below 1, so the bars are 1 wide. They are still spaced 5 apart, which
        // runs past the area's width.
        QTest::newRow("too many days for the width: 1 wide")
            << QList<double>{1, 1, 1} << QSizeF(6, 10)
            << QList<QRectF>{QRectF(0, 0, 1, 10), QRectF(5, 0, 1, 10), QRectF(10, 0, 1, 10)};
    }
    void barGeometry()
    {
        QFETCH(QList<double>, values);
        QFETCH(QSizeF, area);
        QFETCH(QList<QRectF>, bars);
        // QRectF equality here is exact, so the geometry must land on these coordinates.
        QCOMPARE(SimpleBarChart::barRects(values, area), bars);
    }

    void tenThousandDaysPaintAtOnce()
    {
        QList<TrendData> days;
        // 10,000 consecutive days from 2000-01-01, ending before 2030-01-01. Counts cycle through
        // 0–6, durations through 0–4 minutes, and the bytes equal the index.
        for (int i = 0; i < 10000; ++i)
            days.append(day(QDate(2000, 1, 1).addDays(i).toString(Qt::ISODate), i % 7, 60LL * (i % 5), i));
        // Every window other than this month passes the entries through in date order, so all
        // 10,000 reach the charts.
        const auto charts =
            StatisticsViewModel::chartSeries(StatisticsViewModel::daysList(days, TimeRange::all, QDate(2030, 1, 1)));
        QCOMPARE(charts.size(), 3);
        SimpleBarChart chart;
        chart.resize(600, 110);
        chart.setBarColor(Qt::blue);
        chart.setValues(charts[0].values);
        // Grabbing renders the widget into a pixmap, which makes it paint all 10,000 bars in one
        // pass.
        QVERIFY(!chart.grab().isNull());
    }

    // Each window's figures from the backend, against what the seeds make of them.
    void windowsAgainstSeededRecords_data()
    {
        QTest::addColumn<TimeRange>("range");
        QTest::newRow("week") << TimeRange::week;
        QTest::newRow("month") << TimeRange::month;
        QTest::newRow("this month") << TimeRange::thisMonth;
        QTest::newRow("all") << TimeRange::all;
    }
    void windowsAgainstSeededRecords()
    {
        REQUIRE_SERVER();
        QFETCH(TimeRange, range);
        // Two records today (one failed), one 3 days ago, one 20 and one 60. For all, the totals
        // are 4 records, 30 + 90 + 3600 + 5 = 3725 s and 2048 + 1024 + 1048576 + 10 = 1051658
        // bytes.
        const QList<Seed> seeds{{0, 30, 2048},
                                {0, 10, 0, QStringLiteral("fast"), true},
                                {3, 90, 1024, QStringLiteral("high_accuracy")},
                                {20, 3600, 1048576},
                                {60, 5, 10}};
        auto fixture = signedIn(seeds);
        QVERIFY(fixture);
        StatisticsViewModel model(*fixture->state);
        // A new model reports loading before anything has been asked. Selecting a range below
        // starts the first load.
        QVERIFY(model.isLoading()); // before the first load
        model.selectTimeRange(range);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), 20000);
        QVERIFY2(!model.error(), qPrintable(model.error().value_or(QString())));
        QVERIFY(model.stats());

        const QDate today = QDateTime::currentDateTimeUtc().date();
        // A seed counts when daysAgo is below the window. For example, the week gives 2 records,
        // 120 s, 3072 bytes and 1 failure, a success rate of 2/3, shown as 66.7%. This month uses
        // today's day of month, so the 20-day seed counts only from the 21st on.
        const int window = range == TimeRange::week        ? 7
                           : range == TimeRange::month     ? 30
                           : range == TimeRange::thisMonth ? today.day()
                                                           : 100000;
        qint64 count = 0, seconds = 0, bytes = 0, failed = 0;
        for (const Seed &seed : seeds) {
            if (seed.daysAgo >= window)
                continue;
            if (seed.failed) {
                ++failed;
                continue;
            }
            ++count;
            seconds += seed.duration;
            bytes += seed.fileSize;
        }
        const UserStatistics &stats = model.stats().value();
        QCOMPARE(stats.totalTranscriptions, count);
        QCOMPARE(stats.totalDuration, seconds);
        QCOMPARE(stats.totalFileSize, bytes);
        // Both sides go through percentText, so differences below one decimal between the server's
        // rate and this one do not fail the test.
        QCOMPARE(StatisticsViewModel::percentText(stats.successRate),
                 StatisticsViewModel::percentText(100.0 * double(count) / double(count + failed)));
        // Trends asked for by default: today's line from the seeded records of today.
        QCOMPARE(model.overviewLine(today), "Today 1 · 0h 0m 30s · 2.0 KB");
        // The trends for this month are filled to the full month, whatever number of days the
        // server returned.
        if (range == TimeRange::thisMonth)
            QCOMPARE(StatisticsViewModel::daysList(model.trends(), range, today).size(), today.daysInMonth());

        // The screen shows the same figures.
        StatisticsView view(*fixture->state);
        view.resize(900, 1400);
        view.viewModel().selectTimeRange(range);
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(view.viewModel().stats().has_value() && !view.viewModel().isLoading(), 20000);
        // The cards are found by objectName, so renaming one in the view breaks these lookups.
        auto *total = view.findChild<SorvelMacMetricCard *>(QStringLiteral("totalTranscriptionsCard"));
        QVERIFY(total);
        QCOMPARE(total->value(), QString::number(count));
        QVERIFY(view.findChild<QWidget *>(QStringLiteral("trendsCard")));
        QVERIFY(view.findChild<SimpleBarChart *>(QStringLiteral("dailyCountChart")));
    }

    void trendSwitchReloadsWithoutTrends()
    {
        REQUIRE_SERVER();
        auto fixture = signedIn({{0, 30, 2048}});
        QVERIFY(fixture);
        StatisticsView view(*fixture->state);
        view.resize(900, 1400);
        view.show();
        StatisticsViewModel &model = view.viewModel();
        QTRY_VERIFY_WITH_TIMEOUT(model.stats().has_value() && !model.isLoading(), 20000);
        QVERIFY(!model.trends().isEmpty());
        QVERIFY(view.findChild<QWidget *>(QStringLiteral("trendsCard")));

        // Switching trends off starts a reload at once, which is why loading is already true on
        // the next line. The reply carries no trends, so the list empties.
        model.setShowTrends(false);
        QVERIFY(model.isLoading());
        QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), 20000);
        QVERIFY(model.trends().isEmpty());
        // With no trend entries, today's line falls to zeros in the short formats, and the trends
        // card is removed from the screen.
        QCOMPARE(model.overviewLine(QDate::currentDate()), "Today 0 · 0s · 0 B");
        QVERIFY(!view.findChild<QWidget *>(QStringLiteral("trendsCard")));
    }

    void slowReplyForAnOldWindowIsDropped()
    {
        REQUIRE_SERVER();
        auto fixture = signedIn({{0, 30, 2048}, {10, 60, 0}});
        QVERIFY(fixture);
        StatisticsViewModel model(*fixture->state);
        // The week's reply comes last; the all-time window was selected after it.
        fixture->fault({{"path", "/functions/v1/statistics"}, {"delay_ms", 1500}});
        QSignalSpy changes(&model, &StatisticsViewModel::changed);
        model.selectTimeRange(TimeRange::week);
        model.selectTimeRange(TimeRange::all);
        // The all-time window holds both seeds, so the first figures show 2 records. The week
        // would give 1.
        QTRY_VERIFY_WITH_TIMEOUT(model.stats().has_value(), 20000);
        QCOMPARE(model.stats().value().totalTranscriptions, 2);
        QVERIFY(!model.isLoading());
        // One more changed signal marks the week's late reply. The figures, the range and the
        // loading flag must be unchanged by it.
        const qsizetype afterAll = changes.count();
        QTRY_VERIFY_WITH_TIMEOUT(changes.count() > afterAll, 20000); // the week's reply arrived
        QCOMPARE(model.stats().value().totalTranscriptions, 2);
        QCOMPARE(model.timeRange(), TimeRange::all);
        QVERIFY(!model.isLoading());
    }

    void failedLoadKeepsTheLastFigures()
    {
        REQUIRE_SERVER();
        auto fixture = signedIn({{0, 30, 2048}});
        QVERIFY(fixture);
        StatisticsViewModel model(*fixture->state);
        // test::run drives the load's task, and finished must be set before the figures are read.
        QVERIFY(test::run(model.load()).finished);
        QCOMPARE(model.stats().value().totalTranscriptions, 1);
        // A 500 that is not JSON, then a reply of another shape.
        for (const QJsonObject &fault :
             {QJsonObject{{"path", "/functions/v1/statistics"}, {"status", 500}, {"body", "<html>oops</html>"}},
              QJsonObject{{"path", "/functions/v1/statistics"}, {"status", 200}, {"body", QJsonObject{{"x", 1}}}}}) {
            // Each fault spoils the next statistics reply. The load must record a non-empty error
            // and stop loading, yet keep the earlier stats and trends.
            fixture->fault(fault);
            QVERIFY(test::run(model.load()).finished);
            QVERIFY(model.error().has_value());
            QVERIFY(!model.error()->isEmpty());
            QVERIFY(!model.isLoading());
            QCOMPARE(model.stats().value().totalTranscriptions, 1);
            QVERIFY(!model.trends().isEmpty());
        }
        // The next load clears the error.
        QVERIFY(test::run(model.load()).finished);
        QVERIFY(!model.error());
    }

    // A reply with 10,000 trend days through the screen: it shows, the charts take every day,
    // and the main thread's longest stall is printed (no timed assertion).
    void tenThousandTrendDaysOnTheScreen()
    {
        REQUIRE_SERVER();
        auto fixture = signedIn({{0, 30, 2048}});
        QVERIFY(fixture);
        // A real reply, fetched with the fixture's bearer token, keeps the server's shape. Only
        // its trends are replaced.
        const auto real = m_backend.send("GET", QStringLiteral("/functions/v1/statistics?timeRange=all&trends=true"),
                                         {}, {{"Authorization", "Bearer " + fixture->state->accessToken().toUtf8()}});
        QCOMPARE(real.status, 200);
        QJsonObject reply = real.json();
        QJsonArray trends;
        for (int i = 0; i < 10000; ++i)
            trends.append(QJsonObject{{"date", QDate(2000, 1, 1).addDays(i).toString(Qt::ISODate)},
                                      {"count", i % 7},
                                      {"duration", 60 * (i % 5)},
                                      {"file_size", i}});
        reply.insert(QStringLiteral("trends"), trends);
        // Every load of the screen (the window chosen, then the screen shown) gets this reply.
        fixture->fault({{"path", "/functions/v1/statistics"}, {"status", 200}, {"body", reply}, {"count", 2}});

        StatisticsView view(*fixture->state);
        view.resize(900, 1400);
        view.viewModel().selectTimeRange(TimeRange::all);
        // The probe starts just before show, so it measures the load and the first paint of 10,000
        // days.
        test::MainThreadStallProbe probe;
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(view.viewModel().stats().has_value() && !view.viewModel().isLoading(), 20000);
        QVERIFY2(!view.viewModel().error(), qPrintable(view.viewModel().error().value_or(QString())));
        QCOMPARE(view.viewModel().trends().size(), 10000);
        auto *chart = view.findChild<SimpleBarChart *>(QStringLiteral("dailyCountChart"));
        QVERIFY(chart);
        QCOMPARE(chart->values().size(), 10000);
        QVERIFY(!view.grab().isNull());
        // The short wait lets queued events and repaints run before the probe's longest stall is
        // read.
        QTest::qWait(50);
        qInfo("10,000 trend days: longest main-thread stall %.1f ms", probe.longestMs());
    }

    void signedOutDoesNothing()
    {
        MemoryPreferences preferences;
        // The state gets an empty configuration and no access token is set, so the model has no
        // session to load with.
        AppState state(preferences, QJsonObject{}, {});
        StatisticsViewModel model(state);
        QVERIFY(test::run(model.load()).finished);
        // The constructor's loading flag stays set, which shows that load() returned without
        // starting a request.
        QVERIFY(model.isLoading()); // untouched: no load ran
        QVERIFY(!model.stats());
    }
};

QTEST_MAIN(TestStatisticsViewModel)
#include "tst_statisticsviewmodel.moc"
