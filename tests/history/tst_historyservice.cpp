// HistoryService against a scripted server: the requests it sends, what it accepts as a
// reply, and each failure it reports.
#include "backend/TransportError.h"
#include "core/DecodingError.h"
#include "core/DomainError.h"
#include "core/Localizer.h"
#include "core/Log.h"
#include "history/HistoryService.h"
#include "supabase/FunctionsError.h"
#include "supabase/SupabaseClient.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestSupport.h"

#include "ServiceTestSupport.h"

#include "../supabase/MemorySessionStorage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

using namespace tindrel;
using namespace std::chrono_literals;
using namespace historytest;
using tindrel::test::RecordedRequest;
using tindrel::test::ScriptedHttpServer;
using tindrel::test::ScriptedReply;

namespace {

// Edge-function paths on the scripted server. Replies are queued and requests read back per path,
// so each test checks only the function it drives.
const QByteArray historyPath = "/functions/v1/history";
const QByteArray deletePath = "/functions/v1/delete-transcription";
const QByteArray presignPath = "/functions/v1/presign-download";
// Hyphenated upper-case UUID used to build stored audio URLs. storageObjectKey finds a path
// segment of this form, and the presign tests depend on it.
const QString uuid = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");

// A record with every member the decoder reads, both deletion stamps null. Tests copy it and
// change one member to make sparse, purged or broken rows.
QJsonObject fullItem()
{
    return {{"id", 7},
            {"text", "hello"},
            {"duration", 42},
            {"audio_url", "http://x/a.m4a"},
            {"created_at", "2024-05-01T12:30:00Z"},
            {"user_id", "u-1"},
            {"audio_deleted_at", QJsonValue::Null},
            {"text_deleted_at", QJsonValue::Null}};
}

// Paging for a single page. totalCount defaults to 1 so a one-item page passes. Callers sending
// more rows pass a larger total, because more rows than totalCount is refused as undecodable.
QJsonObject pageInfo(qint64 total = 1)
{
    return {
        {"totalCount", total}, {"totalPages", 1}, {"currentPage", 1}, {"hasNextPage", false}, {"hasPrevPage", false}};
}

// Builds the history function's reply body, data plus pageInfo, as compact JSON. It defaults to
// the one-page paging above.
QByteArray page(const QJsonArray &items, const QJsonObject &info = pageInfo())
{
    return compact({{"data", items}, {"pageInfo", info}});
}

} // namespace

// QTest data columns carry values as registered metatypes. Without these two declarations, the
// optional filters and ScriptedReply rows would not compile.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(ScriptedReply)

class TestHistoryService : public QObject {
    Q_OBJECT

    ScriptedHttpServer *m_server = nullptr;
    // Server, client and service are rebuilt for every test function in init and deleted in
    // cleanup. Queued replies, recorded requests and session state never carry from one test to
    // the next.
    supabase::SupabaseClient *m_client = nullptr;
    HistoryService *m_service = nullptr;

    // Runs fetchHistory with a fixed anon key and access token and returns its Outcome. A null
    // baseUrl selects the scripted server. Testing isNull rather than isEmpty lets a test pass an
    // explicit empty string through as an invalid base URL.
    test::Outcome<HistoryResponse> fetch(qint64 pageSize = 20, qint64 pageNumber = 1,
                                         std::optional<QString> keyword = std::nullopt,
                                         std::optional<QString> start = std::nullopt,
                                         std::optional<QString> end = std::nullopt, bool includeDeleted = false,
                                         const QString &baseUrl = {})
    {
        return test::run(m_service->fetchHistory(baseUrl.isNull() ? m_server->url() : baseUrl, "anon-key", "access-1",
                                                 pageSize, pageNumber, keyword, start, end, includeDeleted));
    }

private slots:
    // With this language setting the tests expect localization keys back as text, as in
    // "history.text_cleared". Error descriptions can then be compared with keys.
    void initTestCase()
    {
        Localizer::setLanguage(QStringLiteral("none"));
        // Log lines go to a capture list so tests can compare exact messages. init clears the list
        // for each test.
        setLogSink(captureLog);
    }

    void init()
    {
        // A fresh server per test, listening on a free local port. If listen fails, the test stops
        // here instead of timing out later.
        m_server = new ScriptedHttpServer;
        QVERIFY(m_server->listen());
        supabase::SupabaseClientOptions options;
        // The session lives in memory and automatic token refresh is off. The tests pass the
        // access token to each call themselves.
        options.auth.storage = std::make_shared<MemorySessionStorage>();
        options.auth.autoRefreshToken = false;
        // The client allows 5s per request and the service is given 2s. transportFailures expects
        // a never-answered delete to end as a timed-out TransportError within these limits.
        options.global.requestTimeout = 5s;
        m_client = new supabase::SupabaseClient(QUrl(m_server->url()), "anon-key", options);
        m_service = new HistoryService(&m_client->functions(), 2s);
        // Cleared after setup so each test's log comparison sees only lines from its own calls.
        capturedLog().clear();
    }

    // Deleted in reverse order of creation. The service holds a pointer to the client's functions
    // object, so the service must go before the client.
    void cleanup()
    {
        delete m_service;
        delete m_client;
        delete m_server;
    }

    // The request body for each combination of paging and filters, as the server receives it.
    void requestBody_data()
    {
        QTest::addColumn<qint64>("pageSize");
        QTest::addColumn<qint64>("pageNumber");
        QTest::addColumn<std::optional<QString>>("keyword");
        QTest::addColumn<std::optional<QString>>("start");
        QTest::addColumn<std::optional<QString>>("end");
        QTest::addColumn<bool>("includeDeleted");
        QTest::addColumn<QJsonObject>("body");
        const std::optional<QString> none;
        // The offset is limit × (page − 1). Here 20 × (3 − 1) = 40.
        QTest::newRow("page 3 of 20, no filters")
            << qint64(20) << qint64(3) << none << none << none << false
            << QJsonObject{{"limit", 20}, {"offset", 40}, {"include_deleted", false}};
        QTest::newRow("page 1") << qint64(5) << qint64(1) << none << none << none << true
                                << QJsonObject{{"limit", 5}, {"offset", 0}, {"include_deleted", true}};
        // Page 0 and page −1 both give offset 0 rather than a negative offset.
        QTest::newRow("page 0") << qint64(5) << qint64(0) << none << none << none << false
                                << QJsonObject{{"limit", 5}, {"offset", 0}, {"include_deleted", false}};
        QTest::newRow("page -1") << qint64(5) << qint64(-1) << none << none << none << false
                                 << QJsonObject{{"limit", 5}, {"offset", 0}, {"include_deleted", false}};
        // 100 × (max − 1) does not fit in qint64. The expected offset is qint64 max, so the
        // product saturates instead of wrapping.
        QTest::newRow("huge page does not overflow")
            << qint64(100) << std::numeric_limits<qint64>::max() << none << none << none << false
            << QJsonObject{{"limit", 100}, {"offset", std::numeric_limits<qint64>::max()}, {"include_deleted", false}};
        // A keyword of only whitespace is dropped. The next row shows that a non-blank keyword is
        // sent untrimmed.
        QTest::newRow("keyword of spaces is left out")
            << qint64(20) << qint64(1) << std::optional<QString>(" \n\t ") << none << none << false
            << QJsonObject{{"limit", 20}, {"offset", 0}, {"include_deleted", false}};
        QTest::newRow("keyword sent as passed")
            << qint64(20) << qint64(1) << std::optional<QString>(" two words ") << none << none << false
            << QJsonObject{{"limit", 20}, {"offset", 0}, {"keyword", " two words "}, {"include_deleted", false}};
        // Empty date strings are dropped like absent ones, not sent as empty or null members.
        QTest::newRow("empty dates are left out")
            << qint64(20) << qint64(1) << none << std::optional<QString>("") << std::optional<QString>("") << false
            << QJsonObject{{"limit", 20}, {"offset", 0}, {"include_deleted", false}};
        // Keyword characters such as % and _ go through literally. Page 2 of 20 gives offset 20 ×
        // (2 − 1) = 20.
        QTest::newRow("dates sent as passed")
            << qint64(20) << qint64(2) << std::optional<QString>("50%_off")
            << std::optional<QString>("2024-04-30T22:00:00Z") << std::optional<QString>("2024-05-01T21:59:59Z") << true
            << QJsonObject{{"limit", 20},
                           {"offset", 20},
                           {"keyword", "50%_off"},
                           {"start_time", "2024-04-30T22:00:00Z"},
                           {"end_time", "2024-05-01T21:59:59Z"},
                           {"include_deleted", true}};
    }
    void requestBody()
    {
        QFETCH(qint64, pageSize);
        QFETCH(qint64, pageNumber);
        QFETCH(std::optional<QString>, keyword);
        QFETCH(std::optional<QString>, start);
        QFETCH(std::optional<QString>, end);
        QFETCH(bool, includeDeleted);
        QFETCH(QJsonObject, body);
        // An empty page is enough, since only the outgoing body is checked.
        m_server->enqueue(historyPath, ScriptedReply::json(200, page({})));
        fetch(pageSize, pageNumber, keyword, start, end, includeDeleted).get();
        QCOMPARE(m_server->requests(historyPath).size(), 1);
        const RecordedRequest request = m_server->requests(historyPath).first();
        // The parsed objects are compared, so member order is free. The raw-body checks below add
        // that no filter is sent as null and the JSON is on one line.
        QCOMPARE(QJsonDocument::fromJson(request.body).object(), body);
        QVERIFY2(!request.body.contains("null"), request.body.constData());
        QVERIFY2(!request.body.contains('\n'), "compact JSON");
    }

    void listRequestAndLogLines()
    {
        // Two rows need totalCount 2, or the reply would fail the count check.
        m_server->enqueue(historyPath, ScriptedReply::json(200, page({fullItem(), fullItem()}, pageInfo(2))));
        const HistoryResponse reply = fetch().get();
        QCOMPARE(reply.data.size(), 2);
        QCOMPARE(reply.pageInfo.totalCount, 2);

        const RecordedRequest request = m_server->requests(historyPath).first();
        // A POST carrying the anon key as apikey, the user token as Bearer, and a platform header
        // expected to read macos.
        QCOMPARE(request.method, "POST");
        QCOMPARE(request.header("Content-Type"), "application/json");
        QCOMPARE(request.header("apikey"), "anon-key");
        QCOMPARE(request.header("Authorization"), "Bearer access-1");
        QCOMPARE(request.header("X-Client-Platform"), "macos");
        const QString requestId = QString::fromUtf8(request.header("X-Request-Id"));
        // The request id must parse as a UUID and be all upper-case.
        QVERIFY(QUuid::fromString(requestId).isNull() == false);
        QCOMPARE(requestId, requestId.toUpper());
        // The exact three lines, in order. The middle one logs the id sent in the header, so a
        // client log entry can be matched to a server request.
        QCOMPARE(capturedLog(), (QStringList{"[HistoryService] Requesting transcription history.",
                                             "[HistoryService] requestId=" + requestId,
                                             "[HistoryService] Successfully decoded response with 2 items"}));

        // Each call gets a fresh request id.
        m_server->enqueue(historyPath, ScriptedReply::json(200, page({})));
        // A second call proves the id is made per call, not once per service.
        fetch().get();
        QVERIFY(m_server->requests(historyPath).last().header("X-Request-Id") != requestId.toUtf8());
    }

    // Whitespace around the base URL is dropped. A trailing slash gives a doubled one, which
    // Qt's HTTP layer merges on the wire.
    void baseUrlForms_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("spaces and newline") << " \n" << historyPath;
        // Neither row's suffix shows in the path the server receives. The whitespace is dropped,
        // and the doubled slash arrives as one.
        QTest::newRow("trailing slash") << "/" << historyPath;
    }
    void baseUrlForms()
    {
        QFETCH(QString, suffix);
        QFETCH(QByteArray, path);
        // A responder answers every request on the path. The count check then shows only one
        // request was made.
        m_server->setResponder(path, [](const RecordedRequest &) { return ScriptedReply::json(200, page({})); });
        // The whitespace row also gets two leading spaces, so trimming is tested on both sides.
        // The slash row gets none.
        const QString base = (suffix.startsWith(u' ') ? QStringLiteral("  ") : QString()) + m_server->url() + suffix;
        const auto outcome = fetch(20, 1, {}, {}, {}, false, base);
        QVERIFY2(!outcome.error, qPrintable(test::errorText(outcome)));
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests().first().path, path);
    }

    void decodesRecords()
    {
        // A row with no text, audio_url or deletion stamps, a float duration with no fraction, a
        // non-ISO timestamp and an unknown member. It must decode with the gaps as empty
        // optionals.
        QJsonObject sparse{{"id", 9007199254740993LL},
                           {"duration", 3.0},
                           {"created_at", "2024-05-01 10:00:00.5+00"},
                           {"user_id", "u-2"},
                           {"unknown", "ignored"}};
        // Text and audio stamps set and audio_url null, while text still holds a value.
        // displayText must follow the stamp, not the text.
        QJsonObject purged = fullItem();
        purged["text_deleted_at"] = "2024-06-01T00:00:00Z";
        purged["audio_deleted_at"] = "2024-06-01T00:00:00Z";
        purged["audio_url"] = QJsonValue::Null;
        m_server->enqueue(historyPath, ScriptedReply::json(200, page({fullItem(), sparse, purged}, pageInfo(3))));
        const HistoryResponse reply = fetch().get();
        QCOMPARE(reply.data.size(), 3);

        const HistoryItem &first = reply.data[0];
        QCOMPARE(first.id, 7);
        QCOMPARE(first.text, std::optional<QString>("hello"));
        QCOMPARE(first.duration, 42);
        QCOMPARE(first.audio_url, std::optional<QString>("http://x/a.m4a"));
        QCOMPARE(first.created_at, "2024-05-01T12:30:00Z");
        QCOMPARE(first.user_id, "u-1");
        QVERIFY(!first.audio_deleted_at && !first.text_deleted_at);

        const HistoryItem &second = reply.data[1];
        QCOMPARE(second.id, 9007199254740993LL); // no detour through a double
        QCOMPARE(second.duration, 3);
        QVERIFY(!second.text && !second.audio_url);
        // With neither text nor a deletion stamp, displayText is an empty string.
        QCOMPARE(second.displayText(), QString());

        const HistoryItem &third = reply.data[2];
        QCOMPARE(third.text, std::optional<QString>("hello"));
        // A set text_deleted_at wins over the present text.
        QCOMPARE(third.displayText(), "history.text_cleared"); // the key shows without a table
        QCOMPARE(reply.data[0].displayText(), "hello");
    }

    // Each reply that is not a well-formed page fails with -1001 and logs the request id.
    void undecodableReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        // Builds a page whose one row has a member replaced, or removed when the value is
        // Undefined. Each row then breaks the record by exactly one member.
        auto item = [](const QString &member, const QJsonValue &value) {
            QJsonObject object = fullItem();
            if (value.isUndefined())
                object.remove(member);
            else
                object[member] = value;
            return page({object});
        };
        // The same for the paging block, over an empty data array.
        auto info = [](const QString &member, const QJsonValue &value) {
            QJsonObject object = pageInfo();
            if (value.isUndefined())
                object.remove(member);
            else
                object[member] = value;
            return page({}, object);
        };
        QTest::newRow("empty body") << QByteArray();
        QTest::newRow("malformed JSON") << QByteArray("{\"data\": [");
        QTest::newRow("top-level array") << QByteArray("[]");
        QTest::newRow("no data") << compact({{"pageInfo", pageInfo()}});
        QTest::newRow("no pageInfo") << compact({{"data", QJsonArray{}}});
        QTest::newRow("data is an object") << compact({{"data", QJsonObject{}}, {"pageInfo", pageInfo()}});
        QTest::newRow("record is a number") << page({1});
        QTest::newRow("id missing") << item("id", QJsonValue::Undefined);
        // id must be a JSON integer. Text and fractional numbers are refused rather than
        // converted.
        QTest::newRow("id as text") << item("id", "7");
        QTest::newRow("id fractional") << item("id", 7.5);
        // duration may not be null, while text and audio_url may be (see decodesRecords).
        QTest::newRow("duration null") << item("duration", QJsonValue::Null);
        QTest::newRow("created_at missing") << item("created_at", QJsonValue::Undefined);
        QTest::newRow("user_id number") << item("user_id", 5);
        QTest::newRow("text number") << item("text", 5);
        QTest::newRow("audio_url object") << item("audio_url", QJsonObject{});
        QTest::newRow("text_deleted_at bool") << item("text_deleted_at", true);
        // Paging flags must be JSON booleans. A 1 is not read as true.
        QTest::newRow("hasNextPage as 1") << info("hasNextPage", 1);
        QTest::newRow("totalPages missing") << info("totalPages", QJsonValue::Undefined);
        QTest::newRow("currentPage text") << info("currentPage", "1");
        // Not an answer to a page of 20: more rows than asked, or paging at odds with itself.
        QJsonArray many;
        for (int i = 0; i < 21; ++i)
            many.append(fullItem());
        // fetch asks for 20 rows by default, so 21 cannot be an answer to it.
        QTest::newRow("21 rows for 20 asked") << page(many, pageInfo(21));
        QTest::newRow("more rows than totalCount") << page({fullItem(), fullItem()}, pageInfo(1));
        QTest::newRow("negative totalCount") << info("totalCount", -1);
        // Four billion pages for one record cannot be right.
        QTest::newRow("more pages than records") << info("totalPages", 4'000'000'000LL);
        QTest::newRow("negative currentPage") << info("currentPage", -1);
    }
    void undecodableReplies()
    {
        QFETCH(QByteArray, body);
        m_server->enqueue(historyPath, ScriptedReply::json(200, body));
        // errorOf yields the failure only if it is a DomainError. A different error type fails the
        // QVERIFY.
        const auto error = errorOf<DomainError>(fetch());
        QVERIFY(error);
        // Every undecodable reply gives code −1001 with the unavailable key, whatever was wrong
        // with it.
        QCOMPARE(error.value(), DomainError("HistoryService", -1001, "error.history.unavailable"));
        // The last log line names the request id the service logged for this call.
        QCOMPARE(capturedLog().last(),
                 "[HistoryService] Response could not be decoded. requestId=" + loggedRequestId("HistoryService"));
    }

    void failedStatuses_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("400") << 400;
        QTest::newRow("401") << 401;
        QTest::newRow("500") << 500;
        // Without a Location header, a 302 is not followed. It fails like any other non-success
        // status.
        QTest::newRow("302 without location") << 302;
    }
    void failedStatuses()
    {
        QFETCH(int, status);
        // The body is a valid page, so the status alone causes the failure. The DomainError code
        // is the HTTP status itself.
        m_server->enqueue(historyPath, ScriptedReply::json(status, page({fullItem()})));
        const auto error = errorOf<DomainError>(fetch());
        QVERIFY(error);
        QCOMPARE(error.value(), DomainError("HistoryService", status, "error.history.unavailable"));
        QCOMPARE(capturedLog().last(), QStringLiteral("[HistoryService] Request failed with status=%1, requestId=%2")
                                           .arg(status)
                                           .arg(loggedRequestId("HistoryService")));
    }

    // Nothing is sent for a base URL that is not a web address.
    void invalidBaseUrl_data()
    {
        // Each row must fail with code 50 for both fetch and delete. No request reaches the server
        // and nothing is logged.
        QTest::addColumn<QString>("baseUrl");
        QTest::newRow("empty") << "";
        QTest::newRow("words") << "not a url";
        QTest::newRow("no host") << "http://";
        // A parseable URL with the wrong scheme is refused as well.
        QTest::newRow("file scheme") << "file:///tmp";
        QTest::newRow("inner space") << "http://exa mple.com";
    }
    void invalidBaseUrl()
    {
        QFETCH(QString, baseUrl);
        const DomainError expected("HistoryService", 50, "error.history.invalid_url");
        QCOMPARE(errorOf<DomainError>(fetch(20, 1, {}, {}, {}, false, baseUrl)), expected);
        QCOMPARE(errorOf<DomainError>(test::run(m_service->deleteTranscription(baseUrl, "k", "t", 1))), expected);
        QVERIFY(m_server->requests().isEmpty());
        QVERIFY(capturedLog().isEmpty());
    }

    // No HTTP answer: the transport failure comes through unchanged.
    void transportFailures()
    {
        // Both queued replies drop the connection, so even a repeated attempt on this path gets no
        // answer.
        m_server->enqueue(historyPath, ScriptedReply::dropConnection());
        m_server->enqueue(historyPath, ScriptedReply::dropConnection());
        auto dropped = errorOf<TransportError>(fetch());
        QVERIFY(dropped);
        // A dropped connection is reported as a transport failure that is not a timeout.
        QVERIFY(!dropped.value().timedOut());

        m_server->enqueue(deletePath, ScriptedReply::neverAnswer());
        const auto timedOut =
            errorOf<TransportError>(test::run(m_service->deleteTranscription(m_server->url(), "k", "t", 1)));
        QVERIFY(timedOut);
        QVERIFY(timedOut.value().timedOut());
    }

    void deleteRequest()
    {
        // A 204 with an empty body counts as success. No reply body is needed.
        m_server->enqueue(deletePath, ScriptedReply::text(204, ""));
        const auto outcome =
            test::run(m_service->deleteTranscription(m_server->url(), "anon-key", "access-1", 9007199254740993LL));
        QVERIFY2(!outcome.error, qPrintable(test::errorText(outcome)));
        const RecordedRequest request = m_server->requests(deletePath).first();
        QCOMPARE(request.method, "POST");
        // The body is compared byte for byte. The id is above 2^53, so it must be written as exact
        // integer digits, not via a double.
        QCOMPARE(request.body, "{\"idToDelete\":9007199254740993}");
        QCOMPARE(request.header("Content-Type"), "application/json");
        QCOMPARE(request.header("apikey"), "anon-key");
        QCOMPARE(request.header("Authorization"), "Bearer access-1");
        QVERIFY(!request.header("X-Request-Id").isEmpty());
        QVERIFY(capturedLog().isEmpty()); // nothing is logged for a delete that works

        // A 404 keeps its status as the error code, with the same unavailable key. It writes one
        // log line carrying that delete's request id.
        m_server->enqueue(deletePath, ScriptedReply::json(404, "{\"error\":\"not_found\"}"));
        const auto error =
            errorOf<DomainError>(test::run(m_service->deleteTranscription(m_server->url(), "anon-key", "t", 5)));
        QCOMPARE(error, DomainError("HistoryService", 404, "error.history.unavailable"));
        QCOMPARE(capturedLog(),
                 QStringList{"[HistoryService] Delete failed with status=404, requestId="
                             + QString::fromUtf8(m_server->requests(deletePath).last().header("X-Request-Id"))});
    }

    void storageObjectKeys_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<std::optional<QString>>("key");
        // The key is the path from the UUID segment onward. Bucket and prefix segments before it
        // are dropped.
        QTest::newRow("public object URL")
            << "https://b.example/storage/v1/object/public/audio/" + uuid + "/2024-05-01/clip.m4a"
            << std::optional<QString>(uuid + "/2024-05-01/clip.m4a");
        QTest::newRow("lower-case UUID, query and fragment ignored")
            << "https://b.example/audio/" + uuid.toLower() + "/clip.m4a?token=abc#t=3"
            << std::optional<QString>(uuid.toLower() + "/clip.m4a");
        // The empty segment between the double slash is dropped. Both UUID segments are joined by
        // single slashes.
        QTest::newRow("two UUIDs keep both") << "https://b.example/x/" + uuid + "//" + uuid.toLower() + "/clip.m4a"
                                             << std::optional<QString>(uuid + "/" + uuid.toLower() + "/clip.m4a");
        // Segments are percent-decoded, so %20 becomes a space in the key.
        QTest::newRow("percent-decoded") << "https://b.example/audio/" + uuid + "/my%20clip.m4a"
                                         << std::optional<QString>(uuid + "/my clip.m4a");
        QTest::newRow("no UUID") << "https://b.example/audio/user/clip.m4a" << std::optional<QString>();
        // The UUID must be a whole hyphenated path segment. Bare hex, braces, or a UUID only in
        // the query give no key.
        QTest::newRow("UUID without hyphens")
            << "https://b.example/3F2504E04F8911D39A0C0305E82C3301/clip.m4a" << std::optional<QString>();
        QTest::newRow("UUID with braces") << "https://b.example/{" + uuid + "}/clip.m4a" << std::optional<QString>();
        QTest::newRow("UUID only in the query") << "https://b.example/clip.m4a?u=" + uuid << std::optional<QString>();
        QTest::newRow("no path") << "https://b.example" << std::optional<QString>();
    }
    void storageObjectKeys()
    {
        QFETCH(QString, url);
        QFETCH(std::optional<QString>, key);
        QCOMPARE(HistoryService::storageObjectKey(QUrl(url)), key);
    }

    void presignAsksTheFunctionForTheKey()
    {
        // The signed link points back at the scripted server so it passes the host check.
        const QString link = m_server->url("/storage/v1/object/sign/audio/" + uuid + "/d/c.m4a?token=t");
        m_server->enqueue(presignPath, ScriptedReply::json(200, compact({{"url", link}, {"expiresIn", 3600}})));
        // The stored file name holds %2B. The key decodes it to a plus, and the query is read back
        // fully decoded and must still give that plus.
        const auto outcome = test::run(
            m_service->presignedAudioURL("https://b.example/storage/v1/object/public/audio/" + uuid + "/d/c%2B1.m4a"));
        // The result is the url member of the reply. expiresIn is not part of it.
        QCOMPARE(outcome.get(), link);
        const RecordedRequest request = m_server->requests(presignPath).first();
        // A GET with the key as a filename query item and no body.
        QCOMPARE(request.method, "GET");
        QCOMPARE(QUrlQuery(QString::fromUtf8(request.query)).queryItemValue("filename", QUrl::FullyDecoded),
                 uuid + "/d/c+1.m4a");
        QVERIFY(request.body.isEmpty());
    }

    void presignFailures_data()
    {
        QTest::addColumn<QString>("storedUrl");
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QString>("description");
        const QString good = "https://b.example/audio/" + uuid + "/clip.m4a";
        // Queued for every row, but the rows with negative codes fail before any request is sent.
        const ScriptedReply unused = ScriptedReply::json(200, "{}");
        QTest::newRow("empty") << "" << unused << qint64(-30) << "error.history.invalid_audio_url";
        QTest::newRow("does not parse") << "http://exa mple/" + uuid << unused << qint64(-30)
                                        << "error.history.invalid_audio_url";
        QTest::newRow("no UUID segment") << "https://b.example/audio/clip.m4a" << unused << qint64(-31)
                                         << "error.history.invalid_audio_url";
        // A failure status from the function becomes its own code. The description is fixed
        // English text, not a key.
        QTest::newRow("404 from the function")
            << good << ScriptedReply::json(404, "{\"error\":\"object_not_found\"}") << qint64(404)
            << "Audio playback is temporarily unavailable. Please try again.";
        QTest::newRow("503 from the function") << good << ScriptedReply::text(503, "busy") << qint64(503)
                                               << "Audio playback is temporarily unavailable. Please try again.";
    }
    void presignFailures()
    {
        QFETCH(QString, storedUrl);
        QFETCH(ScriptedReply, reply);
        QFETCH(qint64, code);
        QFETCH(QString, description);
        m_server->enqueue(presignPath, reply);
        const auto error = errorOf<DomainError>(test::run(m_service->presignedAudioURL(storedUrl)));
        QCOMPARE(error, DomainError("HistoryService", code, description));
        // Negative codes come from checks on the stored URL and send nothing. Positive codes are
        // statuses from one real request.
        QCOMPARE(m_server->requests().size(), code > 0 ? 1 : 0);
    }

    // The link goes to the media player, which opens anything: only a web link on the
    // backend's host (https, or the backend's own scheme) is handed on.
    void presignedLinksOffTheBackendAreRefused_data()
    {
        QTest::addColumn<QString>("link"); // "{backend}" stands for the server's host and port
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the backend, its own scheme") << "http://{backend}/storage/v1/object/sign/a.m4a?token=t" << true;
        QTest::newRow("the backend, https") << "https://{backend}/storage/v1/object/sign/a.m4a" << true;
        QTest::newRow("another host, https") << "https://elsewhere.example/a.m4a" << false;
        QTest::newRow("another host, http") << "http://elsewhere.example/a.m4a" << false;
        QTest::newRow("a local device") << "file:///dev/zero" << false;
        // The right host is not enough. The file scheme is refused even for the backend's address.
        QTest::newRow("a local path on the backend's host") << "file://127.0.0.1/dev/zero" << false;
        // User information is refused even on the backend's own host and port.
        QTest::newRow("user information") << "http://user:pw@{backend}/a.m4a" << false;
        QTest::newRow("relative") << "/storage/v1/object/sign/a.m4a" << false;
    }
    void presignedLinksOffTheBackendAreRefused()
    {
        QFETCH(QString, link);
        QFETCH(bool, accepted);
        // Puts in the port the scripted server got, since it changes each run.
        link.replace("{backend}", QStringLiteral("127.0.0.1:%1").arg(m_server->port()));
        m_server->enqueue(presignPath, ScriptedReply::json(200, compact({{"url", link}})));
        const auto outcome = test::run(m_service->presignedAudioURL("https://b.example/audio/" + uuid + "/c.m4a"));
        if (accepted) {
            QCOMPARE(outcome.get(), link);
            return;
        }
        // Every refused link gives code −32 with the invalid audio URL key.
        QCOMPARE(errorOf<DomainError>(outcome), DomainError("HistoryService", -32, "error.history.invalid_audio_url"));
    }

    // A reply that is no link, and a call that gets no answer, are not the service's to map.
    void presignPassesOtherFailuresThrough()
    {
        const QString stored = "https://b.example/audio/" + uuid + "/clip.m4a";
        // A 200 whose body has no url member comes out as a DecodingError, not a DomainError.
        m_server->enqueue(presignPath, ScriptedReply::json(200, "{\"link\":\"x\"}"));
        QVERIFY(errorOf<DecodingError>(test::run(m_service->presignedAudioURL(stored))));

        m_server->enqueue(presignPath, ScriptedReply::dropConnection());
        m_server->enqueue(presignPath, ScriptedReply::dropConnection());
        // For presign, the dropped connection arrives as a FunctionsError of kind Fetch.
        // fetchHistory reports a TransportError for the same drop.
        const auto fetchError = errorOf<supabase::FunctionsError>(test::run(m_service->presignedAudioURL(stored)));
        QVERIFY(fetchError);
        QCOMPARE(fetchError.value().kind(), supabase::FunctionsError::Kind::Fetch);
    }
};

// The .moc include is needed because the Q_OBJECT test class is declared in this .cpp file.
TINDREL_TEST_GUILESS_MAIN(TestHistoryService)
#include "tst_historyservice.moc"
