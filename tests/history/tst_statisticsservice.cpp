// StatisticsService against a scripted server: the request line, the decoding rules (both
// spellings of the doubled figures kept side by side) and each failure.
#include "backend/TransportError.h"
#include "core/DomainError.h"
#include "core/Localizer.h"
#include "core/Log.h"
#include "history/StatisticsService.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestSupport.h"

#include "ServiceTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace tindrel;
using namespace std::chrono_literals;
using namespace historytest;
using tindrel::test::RecordedRequest;
using tindrel::test::ScriptedHttpServer;
using tindrel::test::ScriptedReply;

namespace {

// The function path, always appended after the base URL's own path.
const QByteArray statisticsPath = "/functions/v1/statistics";

// The second model has only the snake_case spelling. The first model carries both avgDuration
// (20.5) and avg_duration (21.5), so a test can tell which one the accessor picks. Its percentage
// is the integer 75, while the second uses the real 25.0.
QJsonObject figures()
{
    return {
        {"totalTranscriptions", 12},
        {"totalDuration", 3725},
        {"totalFileSize", 1572864},
        {"averageDuration", 310.4},
        {"thisWeekCount", 3},
        {"thisMonthCount", 9},
        {"modelUsage",
         QJsonArray{
             QJsonObject{
                 {"model", "fast"}, {"count", 9}, {"percentage", 75}, {"avgDuration", 20.5}, {"avg_duration", 21.5}},
             QJsonObject{{"model", "high_accuracy"}, {"count", 3}, {"percentage", 25.0}, {"avg_duration", 40}}}},
        {"successRate", 92.3}};
}

} // namespace

// Registers TimeRange so it can be used as a QTest data column in requestLine_data.
Q_DECLARE_METATYPE(tindrel::TimeRange)

class TestStatisticsService : public QObject {
    Q_OBJECT

    ScriptedHttpServer *m_server = nullptr;
    StatisticsService *m_service = nullptr;

    // A null baseUrl means the scripted server's URL, while an explicit empty string is passed
    // through, which the "no base URL" row relies on.
    test::Outcome<StatisticsResponse> fetch(TimeRange range = TimeRange::thisMonth, bool trends = true,
                                            const QString &baseUrl = {}, const QString &key = "anon-key",
                                            const QString &token = "access-1")
    {
        return test::run(
            m_service->fetchStatistics(baseUrl.isNull() ? m_server->url() : baseUrl, key, token, range, trends));
    }

private slots:
    void initTestCase()
    {
        // With this setting the test expects label() to equal the bare "timerange.<raw>" key.
        Localizer::setLanguage(QStringLiteral("none"));
        setLogSink(captureLog);
    }

    void init()
    {
        m_server = new ScriptedHttpServer;
        QVERIFY(m_server->listen());
        // The 2 s timeout is what transportFailure's never-answered request runs into.
        m_service = new StatisticsService(2s);
        capturedLog().clear();
    }

    void cleanup()
    {
        delete m_service;
        delete m_server;
    }

    void timeRangeRawValues()
    {
        // The order must match allTimeRanges(); each entry must round-trip through the raw string
        // and through JSON.
        const QStringList raws{"week", "month", "thismonth", "all", "custom"};
        QCOMPARE(allTimeRanges().size(), raws.size());
        for (qsizetype i = 0; i < raws.size(); ++i) {
            const TimeRange range = allTimeRanges().at(i);
            QCOMPARE(rawValue(range), raws.at(i));
            QCOMPARE(timeRangeFromRawValue(raws.at(i)), range);
            QCOMPARE(timeRangeFromJson(toJson(range)), range);
            QCOMPARE(label(range), "timerange." + raws.at(i));
        }
        // Parsing is case-sensitive ("Week" is rejected), and a JSON number is not accepted as a
        // range.
        QVERIFY(!timeRangeFromRawValue("Week"));
        QVERIFY(!timeRangeFromJson(QJsonValue(3)));
    }

    void requestLine_data()
    {
        QTest::addColumn<TimeRange>("range");
        QTest::addColumn<bool>("trends");
        QTest::addColumn<QString>("baseSuffix");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("query");
        QTest::newRow("this month with trends")
            << TimeRange::thisMonth << true << "" << statisticsPath << QByteArray("timeRange=thismonth&trends=true");
        // With trends false the trends parameter is left out entirely, not sent as false.
        QTest::newRow("week without trends")
            << TimeRange::week << false << "" << statisticsPath << QByteArray("timeRange=week");
        // A custom range still sends only timeRange and no dates.
        QTest::newRow("custom sends no dates")
            << TimeRange::custom << true << "" << statisticsPath << QByteArray("timeRange=custom&trends=true");
        // The URL keeps the doubled slash; Qt's HTTP layer merges it on the wire.
        QTest::newRow("trailing slash") << TimeRange::all << false << "/" << statisticsPath
                                        << QByteArray("timeRange=all");
        // The base URL's path becomes a prefix, while its query x=1 is dropped in favour of the
        // service's own.
        QTest::newRow("base path kept, base query replaced")
            << TimeRange::month << false << "/proxy?x=1" << "/proxy" + statisticsPath << QByteArray("timeRange=month");
        // Trailing whitespace after the base URL is trimmed.
        QTest::newRow("surrounding whitespace") << TimeRange::week << true << " \n"
                                                << statisticsPath << QByteArray("timeRange=week&trends=true");
    }
    void requestLine()
    {
        QFETCH(TimeRange, range);
        QFETCH(bool, trends);
        QFETCH(QString, baseSuffix);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, query);
        m_server->setResponder(path, [](const RecordedRequest &) {
            return ScriptedReply::json(200, compact({{"statistics", figures()}}));
        });
        // A leading space is added to every base URL, so each row also checks that leading
        // whitespace is trimmed.
        const auto outcome = fetch(range, trends, " " + m_server->url() + baseSuffix);
        QVERIFY2(!outcome.error, qPrintable(test::errorText(outcome)));
        QCOMPARE(m_server->requests().size(), 1);
        const RecordedRequest request = m_server->requests().first();
        QCOMPARE(request.method, "GET");
        QCOMPARE(request.path, path);
        QCOMPARE(request.query, query);
        QVERIFY(request.body.isEmpty());
    }

    void urlKeepsTheBasePathAsItIs()
    {
        // statisticsUrl itself keeps the doubled slash; for the second URL the percent-encoded
        // path and the fragment survive while the query a=1 is replaced.
        QCOMPARE(StatisticsService::statisticsUrl("http://h.example/", TimeRange::all, false).toString(),
                 "http://h.example//functions/v1/statistics?timeRange=all");
        QCOMPARE(StatisticsService::statisticsUrl("https://h.example/p%20q?a=1#f", TimeRange::week, true).toEncoded(),
                 "https://h.example/p%20q/functions/v1/statistics?timeRange=week&trends=true#f");
    }

    void headersAndLogLines()
    {
        m_server->enqueue(statisticsPath, ScriptedReply::json(200, compact({{"statistics", figures()}})));
        fetch(TimeRange::week, false).get();
        const RecordedRequest request = m_server->requests().first();
        QCOMPARE(request.header("apikey"), "anon-key");
        QCOMPARE(request.header("Accept"), "application/json");
        QCOMPARE(request.header("Authorization"), "Bearer access-1");
        QCOMPARE(request.header("X-Client-Platform"), "macos");
        // A GET without a body sends no Content-Type header.
        QVERIFY(request.header("Content-Type").isNull());
        const QString requestId = QString::fromUtf8(request.header("X-Request-Id"));
        QVERIFY(!requestId.isEmpty());
        // Three log lines in this order; the requestId in the second line must be the one sent in
        // the X-Request-Id header.
        QCOMPARE(capturedLog(),
                 (QStringList{"[StatisticsService] Making request to statistics function with timeRange: week, "
                              "includeTrends: false",
                              "[StatisticsService] requestId=" + requestId,
                              "[StatisticsService] Successfully decoded statistics response"}));
    }

    void decodesFiguresAndBothSpellings()
    {
        // Day 0 carries both file size spellings with different values. Day 1 has a null count,
        // only fileSize, and an unknown "extra" member, which is ignored. Day 2 has only
        // file_size.
        const QJsonArray trends{
            QJsonObject{
                {"date", "2024-05-01"}, {"count", 2}, {"duration", 65}, {"file_size", 1024}, {"fileSize", 2048}},
            QJsonObject{{"date", "2024-05-02"}, {"count", QJsonValue::Null}, {"fileSize", 512}, {"extra", "x"}},
            QJsonObject{{"date", "2024-05-03"}, {"file_size", 100}}};
        m_server->enqueue(statisticsPath,
                          ScriptedReply::json(200, compact({{"statistics", figures()}, {"trends", trends}})));
        const StatisticsResponse reply = fetch().get();

        const UserStatistics &s = reply.statistics;
        QCOMPARE(s.totalTranscriptions, 12);
        QCOMPARE(s.totalDuration, 3725);
        QCOMPARE(s.totalFileSize, 1572864);
        QCOMPARE(s.averageDuration, 310.4);
        QCOMPARE(s.thisWeekCount, 3);
        QCOMPARE(s.thisMonthCount, 9);
        QCOMPARE(s.successRate, 92.3);
        QCOMPARE(s.modelUsage.size(), 2);
        QCOMPARE(s.modelUsage[0].model, "fast");
        QCOMPARE(s.modelUsage[0].percentage, 75.0);
        QCOMPARE(s.modelUsage[0].avgDuration, 20.5);
        QCOMPARE(s.modelUsage[0].avg_duration, 21.5);
        // The first model returns 20.5 rather than 21.5; the second model has no avgDuration and
        // falls back to avg_duration, giving 40.
        QCOMPARE(s.modelUsage[0].averageDurationSeconds(), 20.5); // camelCase first
        QVERIFY(!s.modelUsage[1].avgDuration);
        QCOMPARE(s.modelUsage[1].averageDurationSeconds(), 40.0);

        QVERIFY(reply.trends);
        const QList<TrendData> &days = reply.trends.value();
        QCOMPARE(days.size(), 3);
        QCOMPARE(days[0].file_size, 1024);
        QCOMPARE(days[0].fileSize, 2048);
        QCOMPARE(days[0].chartFileSize(), 2048);      // the chart prefers fileSize
        QCOMPARE(days[0].currentDayFileSize(), 1024); // the current-day line prefers file_size
        // A null count and absent fields both decode as empty values.
        QVERIFY(!days[1].count && !days[1].duration && !days[1].file_size);
        // currentDayFileSize falls back to fileSize (512) when file_size is missing; chartFileSize
        // falls back the other way, to file_size (100) on day 2.
        QCOMPARE(days[1].currentDayFileSize(), 512);
        QCOMPARE(days[2].chartFileSize(), 100);
    }

    void trendsMayBeAbsent_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("missing") << compact({{"statistics", figures()}});
        // An explicit null trends decodes the same as a missing member.
        QTest::newRow("null") << compact({{"statistics", figures()}, {"trends", QJsonValue::Null}});
    }
    void trendsMayBeAbsent()
    {
        QFETCH(QByteArray, body);
        m_server->enqueue(statisticsPath, ScriptedReply::json(200, body));
        QVERIFY(!fetch().get().trends);
    }

    void undecodableReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        // Copies figures() and replaces one member with the given value, or removes it when the
        // value is Undefined.
        auto stat = [](const QString &member, const QJsonValue &value) {
            QJsonObject object = figures();
            if (value.isUndefined())
                object.remove(member);
            else
                object[member] = value;
            return compact({{"statistics", object}});
        };
        auto model = [](const QJsonObject &entry) {
            QJsonObject object = figures();
            object["modelUsage"] = QJsonArray{entry};
            return compact({{"statistics", object}});
        };
        auto trend = [](const QJsonObject &entry) {
            return compact({{"statistics", figures()}, {"trends", QJsonArray{entry}}});
        };
        // Each row must fail to decode. Integer fields reject fractions, numeric fields reject
        // text, required members reject null or absence, and arrays must really be arrays.
        QTest::newRow("empty body") << QByteArray();
        QTest::newRow("malformed JSON") << QByteArray("{\"statistics\":");
        QTest::newRow("no statistics") << compact({{"trends", QJsonArray{}}});
        QTest::newRow("statistics null") << compact({{"statistics", QJsonValue::Null}});
        QTest::newRow("totalTranscriptions missing") << stat("totalTranscriptions", QJsonValue::Undefined);
        QTest::newRow("totalDuration fractional") << stat("totalDuration", 1.5);
        QTest::newRow("averageDuration as text") << stat("averageDuration", "3.2");
        QTest::newRow("successRate null") << stat("successRate", QJsonValue::Null);
        QTest::newRow("modelUsage missing") << stat("modelUsage", QJsonValue::Undefined);
        QTest::newRow("modelUsage an object") << stat("modelUsage", QJsonObject{});
        QTest::newRow("model without count") << model({{"model", "fast"}, {"percentage", 1}});
        QTest::newRow("model avgDuration as text")
            << model({{"model", "fast"}, {"count", 1}, {"percentage", 1}, {"avgDuration", "2"}});
        QTest::newRow("trends an object") << compact({{"statistics", figures()}, {"trends", QJsonObject{}}});
        QTest::newRow("trend without date") << trend({{"count", 1}});
        QTest::newRow("trend count as text") << trend({{"date", "2024-05-01"}, {"count", "1"}});
        QTest::newRow("trend fileSize fractional") << trend({{"date", "2024-05-01"}, {"fileSize", 0.5}});
    }
    void undecodableReplies()
    {
        QFETCH(QByteArray, body);
        m_server->enqueue(statisticsPath, ScriptedReply::json(200, body));
        // A decode failure is reported with code −1001 but the same description as a failed
        // status.
        QCOMPARE(errorOf<DomainError>(fetch()),
                 DomainError("StatisticsService", -1001, "error.statistics.unavailable"));
        // The last log line repeats the requestId that was logged earlier for this request.
        QCOMPARE(capturedLog().last(), "[StatisticsService] Response could not be decoded. requestId="
                                           + loggedRequestId("StatisticsService"));
    }

    void failedStatus()
    {
        m_server->enqueue(statisticsPath, ScriptedReply::json(500, "{\"error\":\"boom\"}"));
        // The HTTP status itself becomes the error code.
        QCOMPARE(errorOf<DomainError>(fetch()), DomainError("StatisticsService", 500, "error.statistics.unavailable"));
        const QString requestId = QString::fromUtf8(m_server->requests().first().header("X-Request-Id"));
        QCOMPARE(loggedRequestId("StatisticsService"), requestId);
        QCOMPARE(capturedLog().last(), "[StatisticsService] Request failed with status=500, requestId=" + requestId);
    }

    // Refused before anything is sent or logged.
    void refusedLocally_data()
    {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("token");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QString>("description");
        // Missing credentials give 401, while an unusable URL gives 500; port 1 is never
        // contacted, because the request is refused locally.
        QTest::newRow("no token") << "http://127.0.0.1:1" << "k" << "" << qint64(401)
                                  << "error.statistics.not_authenticated";
        QTest::newRow("no key") << "http://127.0.0.1:1" << "" << "t" << qint64(401)
                                << "error.statistics.not_authenticated";
        QTest::newRow("no base URL") << "" << "k" << "t" << qint64(401) << "error.statistics.not_authenticated";
        QTest::newRow("words") << "not a url" << "k" << "t" << qint64(500) << "error.statistics.invalid_url";
        QTest::newRow("inner space") << "http://exa mple" << "k" << "t" << qint64(500)
                                     << "error.statistics.invalid_url";
        QTest::newRow("file scheme") << "file:///tmp" << "k" << "t" << qint64(500) << "error.statistics.invalid_url";
    }
    void refusedLocally()
    {
        QFETCH(QString, baseUrl);
        QFETCH(QString, key);
        QFETCH(QString, token);
        QFETCH(qint64, code);
        QFETCH(QString, description);
        QCOMPARE(errorOf<DomainError>(fetch(TimeRange::week, true, baseUrl, key, token)),
                 DomainError("StatisticsService", code, description));
        // Nothing reached the server and nothing was logged.
        QVERIFY(m_server->requests().isEmpty());
        QVERIFY(capturedLog().isEmpty());
    }

    void transportFailure()
    {
        // The reply never comes, so the 2 s service timeout from init ends the request as a
        // timed-out TransportError.
        m_server->enqueue(statisticsPath, ScriptedReply::neverAnswer());
        const auto error = errorOf<TransportError>(fetch());
        QVERIFY(error);
        QVERIFY(error.value().timedOut());
    }
};

TINDREL_TEST_GUILESS_MAIN(TestStatisticsService)
#include "tst_statisticsservice.moc"
