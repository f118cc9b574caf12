// The new-transcription watcher against the local backend: rows of the watched user arrive,
// nobody else's do, a dropped socket and a token refresh are survived, nothing comes after
// stopWatching.
#include "core/AsyncSupport.h"
#include "core/Log.h"
#include "history/RealtimeService.h"
#include "supabase/SupabaseClient.h"
#include "support/TestSupport.h"

#include "../supabase/MemorySessionStorage.h"
#include "../supabase/SupabaseTestSupport.h"
#include "support/BackendProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSignalSpy>

using namespace tindrel;
using namespace std::chrono_literals;
using supabase::SupabaseClient;
using tindrel::test::run;

namespace {

// Both seeded users share this password, since initTestCase seeds each as email:password and
// signIn uses it for either account.
const QString adaEmail = QStringLiteral("ada@example.com");
const QString bobEmail = QStringLiteral("bob@example.com");
const QString password = tindrel::test::markedPassword;

// Every log line from the code under test lands here; init clears it before each test, so counts
// such as "Successfully subscribed" only see the current test's lines.
QStringList capturedLog;
void captureLog(const QString &line) { capturedLog << line; }

// Each Account owns its own SupabaseClient, so two sign-ins of the same user (ada and
// adaElsewhere) are two separate connections to the backend.
struct Account {
    std::unique_ptr<SupabaseClient> client;
    supabase::Session session;
    // The form the history screen passes: canonical upper case.
    QString userId() const { return session.user.id.toUpper(); }
};

// What the handler saw, in order; "<none>" for an event without text.
struct Received {
    QStringList texts;
};

// The handler's body; the capturing lambda below only forwards to it.
QCoro::Task<void> record(std::shared_ptr<Received> received, std::optional<QString> text)
{
    received->texts << text.value_or(QStringLiteral("<none>"));
    co_return;
}

RealtimeServiceProtocol::InsertHandler recorder(const std::shared_ptr<Received> &received)
{
    // Each handler holds its own copy of the shared_ptr, so the Received stays alive for as long
    // as the watcher keeps any copy of the handler.
    return [received](std::optional<QString> text) { return record(received, std::move(text)); };
}

// Inserts a row the way the app does: upload slot, upload, transcription of the stored object.
QCoro::Task<void> transcribeOne(SupabaseClient *client)
{
    // Step one asks the transcribe function for an upload slot; its reply supplies uploadUrl for
    // the PUT and storeKey for the final call.
    supabase::FunctionInvokeOptions slotRequest;
    slotRequest.json = QJsonDocument(QJsonObject{
        {"action", "get_upload_url"}, {"filename", "clip.m4a"}, {"file_size", 1024}, {"content_type", "audio/m4a"}});
    const QJsonObject slot =
        (co_await client->functions().invoke(QStringLiteral("transcribe"), slotRequest)).json().object();
    QNetworkRequest upload(QUrl(slot.value("uploadUrl").toString()));
    upload.setRawHeader("Content-Type", "audio/m4a");
    // The body is 1024 bytes, matching the file_size declared in the slot request, and it goes
    // through the client's own QNetworkAccessManager with a 10 s limit.
    const auto put = co_await supabase::HttpExchange::send(client->findChild<QNetworkAccessManager *>(), upload, "PUT",
                                                           QByteArray(1024, 'a'), 10s);
    // The throw ends the coroutine, and transcribe() below then fails the test through
    // outcome.error.
    if (!put.succeeded())
        throw std::runtime_error("upload failed");
    supabase::FunctionInvokeOptions transcribe;
    transcribe.json = QJsonDocument(QJsonObject{{"action", "transcribe_stored"},
                                                {"file_key", slot.value("storeKey").toString()},
                                                {"duration", 1.5},
                                                {"mode", "fast"}});
    // The reply is not inspected; only the row this call inserts matters, because that insert is
    // what the watchers should report.
    co_await client->functions().invoke(QStringLiteral("transcribe"), transcribe);
}

} // namespace

class TestRealtimeService : public QObject {
    Q_OBJECT

    tindrel::test::BackendProcess m_backend;
    // Set once from the backend's start result in initTestCase.
    bool m_serverUp = false;

    Account signIn(const QString &email)
    {
        supabase::SupabaseClientOptions options;
        options.auth.storage = std::make_shared<MemorySessionStorage>();
        // With automatic refresh off, the session only changes when a test renews it explicitly,
        // as survivesATokenRefresh does.
        options.auth.autoRefreshToken = false;
        options.global.requestTimeout = 10s;
        options.realtime.heartbeatInterval = 1s; // well inside the server's 2 s idle limit
        // A short reconnect delay lets the socket come back well within the 10 s wait in
        // survivesAServerSideDisconnect.
        options.realtime.reconnectDelay = 300ms;
        options.realtime.timeout = 3s;
        Account account;
        account.client = std::make_unique<SupabaseClient>(m_backend.baseUrl(), m_backend.anonKey(), options);
        account.session = run(account.client->auth().signInWithPassword(email, password)).get();
        return account;
    }

    void transcribe(Account &account, const QString &text)
    {
        // The backend is told which text to produce for the next transcription before the upload
        // starts, so the inserted row carries exactly this text.
        m_backend.control("POST", QStringLiteral("/transcripts"), {{"texts", QJsonArray{text}}});
        const auto outcome = run(transcribeOne(account.client.get()));
        QVERIFY2(!outcome.error, qPrintable(test::errorText(outcome)));
    }

    static void start(RealtimeService &watcher, const QString &userId, const std::shared_ptr<Received> &received)
    {
        // Only checks that the start finished, not that the join succeeded;
        // failedSubscribeLeavesTheWatcherIdle relies on this when it starts with a bad token.
        QVERIFY(run(watcher.startWatching(userId, recorder(received))).finished);
    }

private slots:
    void initTestCase()
    {
        setLogSink(captureLog);
        // The 2 s realtime idle timeout is what the 1 s heartbeat in signIn must beat; the two
        // seeded users are the ones the tests sign in as.
        m_serverUp = m_backend.start({QStringLiteral("--memory"), QStringLiteral("--test-controls"),
                                      QStringLiteral("--password-iterations"), QStringLiteral("1000"),
                                      QStringLiteral("--realtime-idle-timeout"), QStringLiteral("2"),
                                      QStringLiteral("--seed-user"), adaEmail + u':' + password,
                                      QStringLiteral("--seed-user"), bobEmail + u':' + password});
    }

    void init() { capturedLog.clear(); }

    // Ada's record made in another client reaches Ada's watcher; Bob's never does, not even
    // when Bob's watcher asks for Ada's rows.
    void recordsOfTheWatchedUserOnly()
    {
        REQUIRE_SERVER();
        Account ada = signIn(adaEmail);
        // A second client of Ada makes the insert, so the event must come through the server
        // rather than from local state.
        Account adaElsewhere = signIn(adaEmail);
        Account bob = signIn(bobEmail);
        RealtimeService watcher(&ada.client->realtime());
        RealtimeService snoop(&bob.client->realtime());
        auto received = std::make_shared<Received>();
        auto snooped = std::make_shared<Received>();
        start(watcher, ada.userId(), received);
        // Bob's watcher asks for Ada's user id through Bob's session; its subscribe still succeeds
        // (hence the count of 2 below), but no row may reach it.
        start(snoop, ada.userId(), snooped);
        QCOMPARE(watcher.channel()->topic(), "realtime:transcriptions:user:" + ada.userId());
        QCOMPARE(capturedLog.count("[RealtimeService] Successfully subscribed to transcriptions channel"), 2);

        // Bob's row is inserted first; since events arrive in order, a leak of Bob's row would
        // show up ahead of Ada's.
        transcribe(bob, QStringLiteral("bob speaks"));
        transcribe(adaElsewhere, QStringLiteral("ada speaks"));
        QTRY_COMPARE_WITH_TIMEOUT(received->texts, QStringList{"ada speaks"}, 10000);
        // The extra wait gives a late or duplicate event time to arrive before the exact
        // comparison.
        QTest::qWait(300);
        QCOMPARE(received->texts, QStringList{"ada speaks"}); // events are ordered: Bob's would be first
        QVERIFY(snooped->texts.isEmpty());
        // One INSERT log line across both watchers shows that neither saw Bob's row and the snoop
        // did not see Ada's.
        QCOMPARE(capturedLog.count("[RealtimeService] New transcription INSERT detected."), 1);
        run(watcher.stopWatching());
        run(snoop.stopWatching());
    }

    // The handler of one event finishes before the next event is read.
    void handlerRunsOneEventAtATime()
    {
        REQUIRE_SERVER();
        Account ada = signIn(adaEmail);
        RealtimeService watcher(&ada.client->realtime());
        auto state = std::make_shared<QStringList>();
        // The handler logs "begin", sleeps 300 ms, then logs "end"; if events overlapped, "begin
        // two" would land before "end one".
        auto slowRecord = [](std::shared_ptr<QStringList> log, std::optional<QString> text) -> QCoro::Task<void> {
            *log << "begin " + text.value_or("");
            co_await sleepFor(300ms);
            *log << "end " + text.value_or("");
        };
        QVERIFY(run(watcher.startWatching(ada.userId(), [state, slowRecord](std::optional<QString> text) {
                    return slowRecord(state, std::move(text));
                })).finished);
        transcribe(ada, "one");
        transcribe(ada, "two");
        // Four entries means both events have finished, begin and end for each.
        QTRY_COMPARE_WITH_TIMEOUT(state->size(), 4, 10000);
        QCOMPARE(*state, (QStringList{"begin one", "end one", "begin two", "end two"}));
        run(watcher.stopWatching());
    }

    void survivesAServerSideDisconnect()
    {
        REQUIRE_SERVER();
        Account ada = signIn(adaEmail);
        RealtimeService watcher(&ada.client->realtime());
        auto received = std::make_shared<Received>();
        start(watcher, ada.userId(), received);
        // The spy is attached after the watch started, so only reconnects after the forced drop
        // are counted.
        QSignalSpy connects(&ada.client->realtime(), &supabase::RealtimeClient::connected);
        // The backend reports how many sockets it closed; at least one means the watcher's
        // connection was cut.
        QVERIFY(m_backend.control("POST", QStringLiteral("/realtime/disconnect")).value("closed").toInt() >= 1);
        // Waits for both the reconnect and the rejoin before inserting, so the row cannot fall
        // into the gap while the channel is still down.
        QTRY_VERIFY_WITH_TIMEOUT(
            connects.count() >= 1 && watcher.channel()->state() == supabase::RealtimeChannel::State::Joined, 10000);
        transcribe(ada, QStringLiteral("after the drop"));
        QTRY_COMPARE_WITH_TIMEOUT(received->texts, QStringList{"after the drop"}, 10000);
        run(watcher.stopWatching());
    }

    // A renewed session's token reaches the joined channel, so it outlives the old token.
    void survivesATokenRefresh()
    {
        REQUIRE_SERVER();
        Account ada = signIn(adaEmail);
        RealtimeService watcher(&ada.client->realtime());
        auto received = std::make_shared<Received>();
        start(watcher, ada.userId(), received);

        // Moves the backend clock to 60 s before the session expires, then renews; for expiresIn
        // 3600 the clock stands at 3540 s, and the +120 below takes it to 3660 s, 60 s past the
        // old token's expiry.
        m_backend.control("POST", QStringLiteral("/clock"), {{"advance_seconds", ada.session.expiresIn - 60}});
        run(ada.client->auth().renewSession()).get();
        // A join answered on the same socket shows the server has handled the token push sent
        // before it; only then may the old token expire.
        auto *pushed = ada.client->realtime().channel(QStringLiteral("pushed"));
        // Awaits the answer to a join on the same socket, which, as the comment above says, comes
        // only after the token push has been handled.
        QVERIFY(!run(pushed->subscribe()).error);
        m_backend.control("POST", QStringLiteral("/clock"), {{"advance_seconds", 120}});
        // The server checks the socket's tokens before it handles a frame: a later join that
        // is answered shows the watcher's channel was not closed for an expired token.
        auto *probe = ada.client->realtime().channel(QStringLiteral("probe"));
        QVERIFY(!run(probe->subscribe()).error);
        transcribe(ada, QStringLiteral("fresh token"));
        QTRY_COMPARE_WITH_TIMEOUT(received->texts, QStringList{"fresh token"}, 10000);
        // The clock was advanced by (expiresIn − 60) + 120 = expiresIn + 60 in total, so this
        // moves it back to where it started.
        m_backend.control("POST", QStringLiteral("/clock"), {{"advance_seconds", -(ada.session.expiresIn + 60)}});
        run(watcher.stopWatching());
        run(ada.client->realtime().removeChannel(probe));
        run(ada.client->realtime().removeChannel(pushed));
    }

    void nothingArrivesAfterStop()
    {
        REQUIRE_SERVER();
        Account ada = signIn(adaEmail);
        RealtimeService watcher(&ada.client->realtime());
        auto received = std::make_shared<Received>();
        start(watcher, ada.userId(), received);
        run(watcher.stopWatching());
        // After stopping, the watcher exposes no channel.
        QVERIFY(!watcher.channel());
        QCOMPARE(capturedLog.count("[RealtimeService] Unsubscribed from channel"), 1);
        transcribe(ada, QStringLiteral("nobody listens"));
        // The wait gives a wrongly delivered event time to arrive before the list is checked.
        QTest::qWait(500);
        QVERIFY(received->texts.isEmpty());
        // Polled, because the channel may leave the client's list only after stopWatching has
        // returned.
        QTRY_VERIFY(ada.client->realtime().channels().isEmpty()); // not left behind on the client

        // Stopping an idle watcher does nothing and says nothing.
        capturedLog.clear();
        run(watcher.stopWatching());
        QVERIFY(capturedLog.isEmpty());
    }

    // An event already queued when the watch stops is dropped too.
    void stopDropsQueuedEvents()
    {
        REQUIRE_SERVER();
        Account ada = signIn(adaEmail);
        RealtimeService watcher(&ada.client->realtime());
        auto received = std::make_shared<Received>();
        // While the gate is closed the first handler keeps running, so the second event has to
        // queue behind it.
        auto gate = std::make_shared<bool>(false);
        auto slow = [](std::shared_ptr<Received> r, std::shared_ptr<bool> open,
                       std::optional<QString> text) -> QCoro::Task<void> {
            r->texts << text.value_or("");
            // Polls every 20 ms until the test opens the gate.
            while (!*open)
                co_await sleepFor(20ms);
        };
        QVERIFY(run(watcher.startWatching(ada.userId(), [received, gate, slow](std::optional<QString> text) {
                    return slow(received, gate, std::move(text));
                })).finished);
        transcribe(ada, "first");
        QTRY_COMPARE_WITH_TIMEOUT(received->texts.size(), 1, 10000);
        transcribe(ada, "second"); // queued while the handler of "first" still runs
        // Gives the second event time to reach the watcher and wait in its queue before the stop.
        QTest::qWait(300);
        run(watcher.stopWatching());
        *gate = true;
        QTest::qWait(300);
        QCOMPARE(received->texts, QStringList{"first"});
    }

    void restartingReplacesTheWatch()
    {
        REQUIRE_SERVER();
        Account ada = signIn(adaEmail);
        RealtimeService watcher(&ada.client->realtime());
        auto received = std::make_shared<Received>();
        // The first watch is on a different user id; restarting on Ada's id must replace it.
        start(watcher, QStringLiteral("00000000-0000-0000-0000-000000000000"), received);
        capturedLog.clear();
        start(watcher, ada.userId(), received);
        // The old channel is unsubscribed before the new one is subscribed, and nothing else is
        // logged in between.
        QCOMPARE(capturedLog, (QStringList{"[RealtimeService] Unsubscribed from channel",
                                           "[RealtimeService] Successfully subscribed to transcriptions channel"}));
        // Only the new watch's channel remains on the client.
        QTRY_COMPARE(ada.client->realtime().channels().size(), 1);
        QCOMPARE(ada.client->realtime().channels().first()->topic(), "realtime:transcriptions:user:" + ada.userId());
        transcribe(ada, "once");
        QTRY_COMPARE_WITH_TIMEOUT(received->texts, QStringList{"once"}, 10000);
        // After the wait, still exactly one entry shows the event was not delivered twice.
        QTest::qWait(300);
        QCOMPARE(received->texts, QStringList{"once"});
        run(watcher.stopWatching());
    }

    // Two starts that overlap: the later one wins and the earlier leaves no trace behind.
    void overlappingStartsLeaveOneWatch()
    {
        REQUIRE_SERVER();
        Account ada = signIn(adaEmail);
        RealtimeService watcher(&ada.client->realtime());
        auto first = std::make_shared<Received>();
        auto second = std::make_shared<Received>();
        auto a = watcher.startWatching(ada.userId(), recorder(first));
        // The second start is issued before the first has been run to completion, so the two
        // starts overlap.
        auto b = watcher.startWatching(ada.userId(), recorder(second));
        QVERIFY(run(std::move(a)).finished);
        QVERIFY(run(std::move(b)).finished);
        QTRY_COMPARE(ada.client->realtime().channels().size(), 1);
        QVERIFY(watcher.channel());
        transcribe(ada, "only once");
        QTRY_COMPARE_WITH_TIMEOUT(second->texts, QStringList{"only once"}, 10000);
        QTest::qWait(300);
        // The earlier handler never fires, so the first start left no live subscription behind.
        QVERIFY(first->texts.isEmpty());
        run(watcher.stopWatching());
    }

    // A refused join is logged, leaves the watcher idle and never calls the handler; a later
    // start works.
    void failedSubscribeLeavesTheWatcherIdle()
    {
        REQUIRE_SERVER();
        Account ada = signIn(adaEmail);
        RealtimeService watcher(&ada.client->realtime());
        auto received = std::make_shared<Received>();
        // A token that is not a JWT makes the server refuse the join.
        ada.client->realtime().setAuth(QStringLiteral("not-a-jwt"));
        start(watcher, ada.userId(), received);
        QVERIFY(!watcher.channel());
        // Exactly one failure line, carrying the logged prefix, is expected for the refused join.
        QCOMPARE(capturedLog.filter("[RealtimeService] ❌ Failed to subscribe: ").size(), 1);
        QTRY_VERIFY(ada.client->realtime().channels().isEmpty());

        // Puts the real access token back from the current session, so the second start can join.
        ada.client->realtime().setAuth(ada.client->auth().currentSession().value().accessToken);
        start(watcher, ada.userId(), received);
        QVERIFY(watcher.channel());
        transcribe(ada, "works again");
        QTRY_COMPARE_WITH_TIMEOUT(received->texts, QStringList{"works again"}, 10000);
        run(watcher.stopWatching());
    }

    // Dropping a watcher without stopping it ends the watch all the same.
    void destroyingTheWatcherEndsTheWatch()
    {
        REQUIRE_SERVER();
        Account ada = signIn(adaEmail);
        auto received = std::make_shared<Received>();
        {
            // The watcher is destroyed at the closing brace without any call to stopWatching.
            RealtimeService watcher(&ada.client->realtime());
            start(watcher, ada.userId(), received);
        }
        // Polled, because the channel may be removed only after the destructor has run.
        QTRY_VERIFY(ada.client->realtime().channels().isEmpty());
        transcribe(ada, "after the end");
        QTest::qWait(500);
        QVERIFY(received->texts.isEmpty());
    }
};

TINDREL_TEST_GUILESS_MAIN(TestRealtimeService)
#include "tst_realtimeservice.moc"
