// Every backend call the app makes, through every way a server or the network can fail: each
// ends in an error (or, where the call does not read the body, a success), within its
// time-out, with no more attempts than the call allows and no server markup in the message.
// The realtime join has a table of its own: the faults of a WebSocket server.
#include "SignedInFixture.h"
#include "backend/AccountService.h"
#include "backend/RetentionSettingsService.h"
#include "backend/TranscribeService.h"
#include "billing/SubscriptionService.h"
#include "billing/SupabaseSubscriptionBackend.h"
#include "core/Localizer.h"
#include "core/Log.h"
#include "history/HistoryService.h"
#include "history/RealtimeService.h"
#include "history/StatisticsService.h"
#include "supabase/HttpExchange.h"
#include "supabase/RealtimeClient.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

using namespace tindrel;
using namespace std::chrono_literals;
using tindrel::test::RecordedRequest;
using tindrel::test::ScriptedReply;
using tindrel::test::WebSocketPeer;

namespace {

// Short, so a cell that waits for a time-out costs seconds; longer than the trickle's
// interval, so only the whole-body deadline can end that one.
constexpr std::chrono::milliseconds requestTimeout = 2s;
// The transcription function's path; uploadConfig queues the first step's answer on it.
const QByteArray transcribePath = "/functions/v1/transcribe";
// The upload URL that uploadConfig hands out points here, so the second step's request lands on
// this path.
const QByteArray uploadPath = "/storage/upload";

// Each way an HTTP answer can fail; replyFor turns each value into the reply the server sends.
enum class Fault {
    serverError,
    clientError,
    htmlPage,
    noAnswer,
    refused,
    droppedMidBody,
    malformedJson,
    hugeBody,
    trickle
};

struct FaultCase {
    Fault fault;
    const char *name;
};

// The names appear in the data tags as "call / fault", and the printed table takes the part after
// " / ".
const FaultCase faults[] = {
    {Fault::serverError, "5xx JSON"},         {Fault::clientError, "structured 4xx"},
    {Fault::htmlPage, "HTML gateway page"},   {Fault::noAnswer, "no answer"},
    {Fault::refused, "connection refused"},   {Fault::droppedMidBody, "dropped mid-body"},
    {Fault::malformedJson, "malformed JSON"}, {Fault::hugeBody, "50 MB body"},
    {Fault::trickle, "one byte a second"},
};

ScriptedReply replyFor(Fault fault)
{
    switch (fault) {
    case Fault::serverError:
        return ScriptedReply::json(503, R"({"error":"unavailable","message":"try later"})");
    case Fault::clientError:
        return ScriptedReply::json(400, R"({"error":"bad_request","code":"validation_failed","message":"bad"})");
    case Fault::htmlPage: {
        ScriptedReply reply = ScriptedReply::text(502, "<html><head><title>502 Bad Gateway</title></head>"
                                                       "<body><h1>Bad Gateway</h1></body></html>");
        reply.headers = {{"Content-Type", "text/html"}};
        return reply;
    }
    case Fault::noAnswer:
    // noAnswer and refused get the same reply; for refused the test also calls refuseConnections,
    // so no request ever reaches this reply.
    case Fault::refused:
        return ScriptedReply::neverAnswer();
    case Fault::droppedMidBody:
        return ScriptedReply::dropMidBody(200, R"({"text":"a transcript that is cut in the middle","data":[]})");
    case Fault::malformedJson:
        // A 2xx answer whose body cannot be parsed. A call that does not read the body may count
        // it as a success.
        return ScriptedReply::json(200, "{\"text\": \"unterminated");
    case Fault::hugeBody:
        // 50 × 1024 × 1024 = 52,428,800 bytes.
        return ScriptedReply::stream(200, qint64{50} * 1024 * 1024);
    case Fault::trickle:
        // 615 bytes at one a second would take over ten minutes. Each byte arrives within the 2 s
        // requestTimeout, so only the deadline on the whole body can end this reply.
        return ScriptedReply::trickle(200, QByteArray(600, ' ') + R"({"text":"late"})", 1s);
    }
    // Reached only by a value outside the enum; the switch handles every listed fault.
    return {};
}

QByteArray compactJson(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// The realtime join: what the realtime socket's server may do wrong, before the upgrade and
// after it.
const QByteArray realtimePath = "/realtime/v1/websocket";

enum class SocketFault {
    refused,
    noAnswer,
    htmlPage,
    serverError,
    droppedMidHandshake,
    malformedJoinReply,
    joinRefused,
    trickle,
    hugeFrame
};

struct SocketFaultCase {
    SocketFault fault;
    const char *name;
};

// Each name becomes the tag "realtime join / name".
const SocketFaultCase socketFaults[] = {
    {SocketFault::refused, "connection refused"},
    {SocketFault::noAnswer, "no answer"},
    {SocketFault::htmlPage, "HTML gateway page"},
    {SocketFault::serverError, "5xx to the upgrade"},
    {SocketFault::droppedMidHandshake, "dropped mid-handshake"},
    {SocketFault::malformedJoinReply, "malformed JSON to the join"},
    {SocketFault::joinRefused, "error reply to the join"},
    {SocketFault::trickle, "one byte a second"},
    {SocketFault::hugeFrame, "50 MB frame"},
};

// The reason the refused join carries; the test checks that the logged error contains it word for
// word.
const QString joinRefusal = QStringLiteral("InvalidJWTToken: Token has expired 12 seconds ago");

// Accepts the upgrade and answers each join with `answer(peer, topic, ref)`.
ScriptedReply answerJoins(std::function<void(WebSocketPeer &, const QString &, const QString &)> answer)
{
    // Called for each message on the socket; messages that are not phx_join, including ones that
    // are not JSON objects, get no answer.
    return ScriptedReply::webSocket([answer](WebSocketPeer &peer, const QByteArray &message) {
        const QJsonObject frame = QJsonDocument::fromJson(message).object();
        if (frame.value("event").toString() == QLatin1String("phx_join"))
            answer(peer, frame.value("topic").toString(), frame.value("ref").toString());
    });
}

QByteArray joinReply(const QString &topic, const QString &ref, const QJsonObject &payload)
{
    // A phx_reply that echoes the join's topic and ref, which is how the client matches it to its
    // join.
    return compactJson({{"topic", topic}, {"event", "phx_reply"}, {"ref", ref}, {"payload", payload}});
}

ScriptedReply socketReplyFor(SocketFault fault)
{
    switch (fault) {
    case SocketFault::refused:
    case SocketFault::noAnswer:
        return ScriptedReply::neverAnswer();
    case SocketFault::htmlPage:
        // The same HTML gateway page as the HTTP fault, sent in answer to the upgrade request.
        return replyFor(Fault::htmlPage);
    case SocketFault::serverError:
        return ScriptedReply::json(500, R"({"error":"Error connecting to Realtime"})");
    case SocketFault::droppedMidHandshake:
        // The connection closes while the 101 response head is being sent.
        return ScriptedReply::dropMidHead(101);
    case SocketFault::malformedJoinReply:
        return answerJoins([](WebSocketPeer &peer, const QString &topic, const QString &ref) {
            // chopped(7) removes the last seven bytes, leaving the reply unterminated. The second
            // frame is valid JSON but an array. Neither one completes the join, so the test waits
            // this case out until the time-out.
            peer.sendText(joinReply(topic, ref, {{"status", "ok"}}).chopped(7));
            peer.sendText("[1, 2, 3]");
        });
    case SocketFault::joinRefused:
        return answerJoins([](WebSocketPeer &peer, const QString &topic, const QString &ref) {
            peer.sendText(
                joinReply(topic, ref, {{"status", "error"}, {"response", QJsonObject{{"reason", joinRefusal}}}}));
        });
    case SocketFault::trickle:
        return answerJoins([](WebSocketPeer &peer, const QString &topic, const QString &ref) {
            peer.trickleText(joinReply(topic, ref, {{"status", "ok"}, {"response", QJsonObject()}}), 1s);
        });
    case SocketFault::hugeFrame:
        return answerJoins([](WebSocketPeer &peer, const QString &, const QString &) {
            // A single text frame of 52,428,800 'x' bytes, started after the join.
            peer.streamText(qint64{50} * 1024 * 1024, 'x');
        });
    }
    return {};
}

// Counts the inserts the watcher reports; with the join failing it must stay at 0.
QCoro::Task<void> countInsert(std::shared_ptr<int> inserts)
{
    ++*inserts;
    co_return;
}

// Holds the log lines while keepLogLine is the sink; the realtime test filters them for the
// failure line.
QStringList g_logLines;
void keepLogLine(const QString &line) { g_logLines << line; }

template<typename T>
QCoro::Task<void> ignoreValue(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// Keeps `service` alive until `task` ends.
template<typename T>
QCoro::Task<void> keepAlive(std::shared_ptr<SubscriptionService> service, QCoro::Task<T> task)
{
    co_await std::move(task);
    service.reset();
}

// Takes its arguments by value, so the frame owns the strings after the lambda that called it has
// returned.
QCoro::Task<void> runTranscription(QString audioPath, QString baseUrl, QString accessToken, QObject *owner)
{
    TranscribeService::Timing timing;
    timing.requestTimeout = requestTimeout;
    // A sleep that returns at once, so retry back-off costs no time and elapsed measures only
    // requests and time-outs.
    timing.sleep = [](std::chrono::milliseconds, CancellationToken) -> QCoro::Task<void> { co_return; };
    // Parented to owner, which deletes the service when the test ends.
    auto *service = new TranscribeService(timing, owner);
    TranscribeService::Request request;
    request.fileUrl = QUrl::fromLocalFile(audioPath);
    request.duration = 3;
    request.mode = QStringLiteral("fast");
    request.baseUrl = std::move(baseUrl);
    request.anonKey = QStringLiteral("anon-key");
    request.accessToken = std::move(accessToken);
    co_await ignoreValue(service->transcribe(request));
}

} // namespace

// One backend call; `prepare` scripts the answers to the steps before the faulted one.
struct Call {
    const char *name;
    // The fallback counts these requests, and the test checks the count against this limit.
    int maximumAttempts; // requests the fault answers, retries included
    std::function<void(SignedInFixture &)> prepare;
    std::function<QCoro::Task<void>(SignedInFixture &, QObject *owner)> run;
    // For example, delete transcription and delete account ignore the body, so a malformed 200
    // passes for them.
    bool readsBody = true; // false: a 2xx answer is success whatever its body
};

// Lets QFETCH carry the two enums through the data columns.
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(SocketFault)

class TestFaultMatrix : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // A 4096-byte file written in initTestCase, given to every transcription as its file.
    QString m_audioPath;
    // One row per cell; printed in cleanupTestCase.
    QStringList m_table;
    // Built in initTestCase, before the data functions index into it.
    QList<Call> m_calls;

    void buildCalls()
    {
        // Reads the URL when a call runs, because the server has its address only after start()
        // has listened.
        const auto base = [](SignedInFixture &f) { return f.server->url(); };
        const QString token = QString::fromLatin1(SignedInFixture::accessToken);
        const auto transcribe = [this, base, token](SignedInFixture &f, QObject *owner) {
            return runTranscription(m_audioPath, base(f), token, owner);
        };
        // Queues the first step's answer, an upload URL on the same server's upload path, so the
        // fault falls on the upload.
        const auto uploadConfig = [](SignedInFixture &f) {
            f.server->enqueue(
                transcribePath,
                ScriptedReply::json(200, compactJson({{"uploadUrl", f.server->url(QString::fromLatin1(uploadPath))},
                                                      {"storeKey", "user-1/a.m4a"},
                                                      {"requestId", "slot-1"}})));
        };
        // A fresh SubscriptionService over the client's functions each time; owner is not used.
        const auto functions = [](SignedInFixture &f, QObject *) {
            return std::make_shared<SubscriptionService>(
                std::make_shared<SupabaseSubscriptionBackend>(&f.client->functions()));
        };
        m_calls = {
            {"sign in with password",
             1,
             {},
             [](SignedInFixture &f, QObject *) {
                 return ignoreValue(f.client->auth().signInWithPassword("a@b.c", "pw"));
             }},
            {"renew session",
             1,
             {},
             [](SignedInFixture &f, QObject *) { return ignoreValue(f.client->auth().renewSession()); }},
            {"fetch user",
             1,
             {},
             [](SignedInFixture &f, QObject *) { return ignoreValue(f.client->auth().fetchUser()); }},
            {"history page",
             1,
             {},
             [base, token](SignedInFixture &f, QObject *owner) {
                 auto *service = new HistoryService(&f.client->functions(), requestTimeout, owner);
                 return ignoreValue(service->fetchHistory(base(f), "anon-key", token, 20, 1, std::nullopt, std::nullopt,
                                                          std::nullopt, false));
             }},
            {"delete transcription",
             1,
             {},
             [base, token](SignedInFixture &f, QObject *owner) {
                 auto *service = new HistoryService(&f.client->functions(), requestTimeout, owner);
                 return service->deleteTranscription(base(f), "anon-key", token, 7);
             },
             false},
            {"presign download",
             1,
             {},
             [](SignedInFixture &f, QObject *owner) {
                 auto *service = new HistoryService(&f.client->functions(), requestTimeout, owner);
                 return ignoreValue(service->presignedAudioURL("user-1/a.m4a"));
             }},
            {"statistics",
             1,
             {},
             [base, token](SignedInFixture &f, QObject *owner) {
                 auto *service = new StatisticsService(requestTimeout, owner);
                 return ignoreValue(service->fetchStatistics(base(f), "anon-key", token, TimeRange::week, true));
             }},
            {"billing entitlement",
             1,
             {},
             [functions](SignedInFixture &f, QObject *owner) {
                 const auto service = functions(f, owner);
                 return keepAlive(service, service->fetchSubscription());
             }},
            {"billing checkout",
             1,
             {},
             [functions](SignedInFixture &f, QObject *owner) {
                 const auto service = functions(f, owner);
                 return keepAlive(service, service->createCheckoutURL(BillingPlan::monthly));
             }},
            {"billing portal",
             1,
             {},
             [functions](SignedInFixture &f, QObject *owner) {
                 const auto service = functions(f, owner);
                 return keepAlive(service, service->createPortalURL());
             }},
            {"load retention",
             1,
             {},
             [](SignedInFixture &f, QObject *owner) {
                 auto *service = new RetentionSettingsService(f.auth.get(), f.bundle, requestTimeout, owner);
                 return ignoreValue(service->load());
             }},
            {"save retention",
             1,
             {},
             [](SignedInFixture &f, QObject *owner) {
                 auto *service = new RetentionSettingsService(f.auth.get(), f.bundle, requestTimeout, owner);
                 return ignoreValue(service->save(3, 7));
             }},
            {"delete account",
             1,
             {},
             [](SignedInFixture &f, QObject *owner) {
                 auto *service = new AccountService(f.auth.get(), f.bundle, requestTimeout, owner);
                 return service->deleteAccount();
             },
             false},
            // The three steps of a transcription, each faulted with the steps before it answered.
            {"transcribe: upload URL", 1, {}, transcribe},
            // Direct attempts, then one through the proxy.
            {"transcribe: upload", 1 + TranscribeService::maximumRetries + 1, uploadConfig, transcribe},
            {"transcribe: transcription", 1 + TranscribeService::maximumRetries,
             [uploadConfig](SignedInFixture &f) {
                 uploadConfig(f);
                 // Every upload is answered with 200 and {}, so only the transcription request
                 // reaches the fallback.
                 f.server->setResponder(uploadPath,
                                        [](const RecordedRequest &) { return ScriptedReply::json(200, "{}"); });
             },
             transcribe},
        };
    }

private slots:
    void initTestCase()
    {
        Localizer::setLanguage(QStringLiteral("none"));
        // Discards the log so the matrix runs quietly; the realtime test installs its own sink and
        // then sets this one back.
        setLogSink([](const QString &) {});
        m_audioPath = m_dir.filePath(QStringLiteral("clip.m4a"));
        QFile audio(m_audioPath);
        QVERIFY(audio.open(QIODevice::WriteOnly));
        audio.write(QByteArray(4096, 'x'));
        audio.close();
        buildCalls();
    }

    void cleanupTestCase()
    {
        // The matrix, for the record.
        qInfo().noquote() << "\n" + m_table.join(u'\n');
        // nullptr clears the sink set in initTestCase.
        setLogSink(nullptr);
    }

    // A 50 MB answer without a length up front is refused as it arrives: the client stops
    // reading at its limit, so the rest is never sent, let alone held (or held twice).
    void hugeReplyIsRefusedAsItArrives()
    {
        SignedInFixture fixture;
        QVERIFY(fixture.start());
        fixture.server->setFallback([](const RecordedRequest &) {
            ScriptedReply reply = replyFor(Fault::hugeBody);
            // Without a declared length, the client can only see the body's size while it is
            // reading it.
            reply.declareLength = false;
            return reply;
        });
        QObject owner;
        auto *service = new HistoryService(&fixture.client->functions(), requestTimeout, &owner);
        const auto outcome =
            test::run(service->fetchHistory(fixture.server->url(), "anon-key", SignedInFixture::accessToken, 20, 1,
                                            std::nullopt, std::nullopt, std::nullopt, false));
        QVERIFY(outcome.finished);
        QVERIFY(outcome.error);
        const qint64 sent = fixture.server->streamedBytes();
        qInfo("bytes the server got to send before the client refused: %.1f MB", static_cast<double>(sent) / 1e6);
        // The bound is the client's reply limit plus 8 MB for bytes already on their way when the
        // client stopped reading.
        QVERIFY2(sent < supabase::HttpExchange::maximumReplyBytes + qint64{8} * 1024 * 1024,
                 qPrintable(QString::number(sent)));
    }

    void everyCallUnderEveryFault_data()
    {
        QTest::addColumn<int>("call");
        QTest::addColumn<Fault>("fault");
        for (int call = 0; call < m_calls.size(); ++call)
            for (const FaultCase &fault : faults) {
                // Refusing every connection leaves nothing for a later step to answer.
                if (fault.fault == Fault::refused && m_calls[call].prepare)
                    continue;
                // One row per call and fault, tagged for example "statistics / 50 MB body".
                QTest::addRow("%s / %s", m_calls[call].name, fault.name) << call << fault.fault;
            }
    }

    void everyCallUnderEveryFault()
    {
        QFETCH(int, call);
        QFETCH(Fault, fault);
        const Call &c = m_calls[call];
        SignedInFixture fixture;
        QVERIFY(fixture.start());
        if (c.prepare)
            c.prepare(fixture);
        // Counts the requests the fault answered (the steps before it are answered by the queue).
        auto faulted = std::make_shared<int>(0);
        fixture.server->setFallback([fault, faulted](const RecordedRequest &) {
            ++*faulted;
            return replyFor(fault);
        });
        // With connections refused, no request reaches the fallback, so the attempt count stays 0.
        if (fault == Fault::refused)
            fixture.server->refuseConnections();

        QObject owner;
        QElapsedTimer clock;
        clock.start();
        // The 60 s limit is far above every bound, so a hang shows as an unfinished outcome.
        const test::Outcome<void> outcome = test::run(c.run(fixture, &owner), 60s);
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(outcome.finished, "the call hung");

        const int attempts = *faulted;
        const QString error = test::errorText(outcome);
        // A negative field width left-aligns the text: the name is padded to 28 characters and the
        // fault to 18.
        m_table << QStringLiteral("%1 | %2 | %3 ms | %4 attempt(s) | %5")
                       .arg(QLatin1String(c.name), -28)
                       .arg(QString::fromLatin1(QTest::currentDataTag()).section(QStringLiteral(" / "), 1), -18)
                       .arg(elapsed, 5)
                       .arg(attempts)
                       .arg(error.isEmpty() ? QStringLiteral("success") : error);

        // A call that ignores the body takes malformedJson's 200 as a success; every other pair
        // must end in an error.
        const bool bodyIgnored = !c.readsBody && fault == Fault::malformedJson;
        if (!bodyIgnored)
            QVERIFY2(outcome.error, "a fault was reported as success");
        QVERIFY2(attempts <= c.maximumAttempts, qPrintable(QStringLiteral("%1 attempts").arg(attempts)));
        // Each attempt may wait out its time-out once (connecting, then the body).
        const qint64 bound = requestTimeout.count() * 2 * c.maximumAttempts + 5000;
        QVERIFY2(elapsed < bound, qPrintable(QStringLiteral("took %1 ms").arg(elapsed)));
        // No '<' in the message means no markup from the server reached it.
        QVERIFY2(!error.contains(u'<') && error.size() < 400, qPrintable(error));
    }

    // The app's watcher joining its channel while the realtime server fails: the join fails
    // within the client's time-out and the watcher says so and goes idle (its owner is not
    // told, and it does not try again), after one connection: the socket is not reopened for a
    // channel nobody waits for.
    void realtimeJoinUnderEveryFault_data()
    {
        QTest::addColumn<SocketFault>("fault");
        for (const SocketFaultCase &fault : socketFaults)
            QTest::addRow("realtime join / %s", fault.name) << fault.fault;
    }

    void realtimeJoinUnderEveryFault()
    {
        QFETCH(SocketFault, fault);
        SignedInFixture fixture;
        // Set before start(), because start() copies these settings into the client's options.
        fixture.realtime.timeout = requestTimeout;
        fixture.realtime.reconnectDelay = 200ms;
        QVERIFY(fixture.start());
        // Every request, including the upgrade on realtimePath, gets the faulted reply.
        fixture.server->setFallback([fault](const RecordedRequest &) { return socketReplyFor(fault); });
        if (fault == SocketFault::refused)
            fixture.server->refuseConnections();
        // A baseline, so only the bytes sent during this join are counted.
        const qint64 streamedBefore = fixture.server->streamedBytes();

        g_logLines.clear();
        setLogSink(keepLogLine);
        QObject owner;
        auto *watcher = new RealtimeService(&fixture.client->realtime(), &owner);
        auto inserts = std::make_shared<int>(0);
        QElapsedTimer clock;
        clock.start();
        const test::Outcome<void> outcome =
            test::run(watcher->startWatching(QStringLiteral("USER-1"),
                                             [inserts](std::optional<QString>) { return countInsert(inserts); }),
                      60s);
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(outcome.finished, "the join hung");
        // Each upgrade request on the realtime path counts as one connection.
        const int connections = static_cast<int>(fixture.server->requests(realtimePath).size());
        // Longer than the reconnect delay: a retry would show.
        QTest::qWait(600);
        const int connectionsLater = static_cast<int>(fixture.server->requests(realtimePath).size());
        const qint64 streamed = fixture.server->streamedBytes() - streamedBefore;
        setLogSink([](const QString &) {});

        // The error is the text after "Failed to subscribe: " on the first matching line.
        const QStringList failures = g_logLines.filter(QStringLiteral("[RealtimeService] ❌ Failed to subscribe: "));
        const QString error = failures.value(0).section(QStringLiteral("Failed to subscribe: "), 1);
        m_table << QStringLiteral("%1 | %2 | %3 ms | %4 connection(s) | %5")
                       .arg(QStringLiteral("realtime join"), -28)
                       .arg(QString::fromLatin1(QTest::currentDataTag()).section(QStringLiteral(" / "), 1), -18)
                       .arg(elapsed, 5)
                       .arg(connections)
                       .arg(error.isEmpty() ? QStringLiteral("subscribed") : error);

        QVERIFY(!outcome.error); // the watcher never raises
        QCOMPARE(failures.size(), 1);
        QVERIFY(!g_logLines.contains(
            QStringLiteral("[RealtimeService] Successfully subscribed to transcriptions channel")));
        QCOMPARE(watcher->channel(), nullptr);
        // The failed channel is gone from the watcher and from the client.
        QVERIFY(fixture.client->realtime().channels().isEmpty());
        QCOMPARE(*inserts, 0);
        QVERIFY2(connections <= 1, qPrintable(QStringLiteral("%1 connections").arg(connections)));
        // No connection appeared during the wait, so the watcher did not try again.
        QCOMPARE(connectionsLater, connections);
        // A server that answers, however wrongly, is not waited out.
        const bool answers =
            fault != SocketFault::noAnswer && fault != SocketFault::malformedJoinReply && fault != SocketFault::trickle;
        // Answering faults must fail within 2000 ms; the others get 2 × 2000 + 5000 = 9000 ms.
        const qint64 bound = answers ? requestTimeout.count() : requestTimeout.count() * 2 + 5000;
        QVERIFY2(elapsed < bound, qPrintable(QStringLiteral("took %1 ms").arg(elapsed)));
        QVERIFY2(!error.contains(u'<') && error.size() < 400, qPrintable(error));
        if (fault == SocketFault::joinRefused)
            QVERIFY2(error.contains(joinRefusal), qPrintable(error));
        if (fault == SocketFault::hugeFrame) {
            // The frame is refused from its header: little of it is ever sent, let alone held.
            qInfo("bytes of the 50 MB frame sent before the client refused it: %.1f MB",
                  static_cast<double>(streamed) / 1e6);
            QVERIFY2(streamed
                         < static_cast<qint64>(supabase::RealtimeClient::maximumMessageBytes) + qint64{8} * 1024 * 1024,
                     qPrintable(QString::number(streamed)));
        }
    }
};

TINDREL_TEST_MAIN(TestFaultMatrix)
#include "tst_faultmatrix.moc"
