/*
 * Exercises the functions client of SupabaseClient against a local backend process that is started
 * once for the whole run, with in-memory storage, test controls and one seeded user. Before each
 * test, init builds a fresh client with in-memory session storage and clears any faults injected
 * earlier through the backend's control endpoint. Tests invoke a function and then check either
 * the response or the FunctionsError kind, status, body and timeout flag. lastRequestTo reads the
 * server's request log, so tests can check what the client actually put on the wire.
 */
#include "MemorySessionStorage.h"
#include "SupabaseTestSupport.h"
#include "support/BackendProcess.h"

#include "supabase/FunctionsError.h"
#include "supabase/SupabaseClient.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace supabase;
using tindrel::test::run;

namespace {
// The seed user is passed to the server as email:password, so tests sign in with these same
// constants.
const QString seedEmail = QStringLiteral("ada@example.com");
const QString seedPassword = tindrel::test::markedPassword;

// Shared JSON body for history calls, asking for the first page of five items. Tests copy it and
// then change the method, query, headers or timeout.
FunctionInvokeOptions historyPage()
{
    FunctionInvokeOptions options;
    options.json = QJsonDocument(QJsonObject{{"limit", 5}, {"offset", 0}});
    return options;
}
} // namespace

class TestSupabaseFunctions : public QObject {
    Q_OBJECT

private:
    tindrel::test::BackendProcess m_backend;
    // Set by initTestCase. If the server did not start, init skips building a client.
    bool m_serverUp = false;
    std::unique_ptr<SupabaseClient> m_client;

    // Walks the request log from the newest entry back, so when a path was called several times
    // the latest call wins. If the path was never requested, it returns an empty object and later
    // value() lookups yield empty values.
    QJsonObject lastRequestTo(const QString &path) const
    {
        const QJsonArray requests = m_backend.control("GET", QStringLiteral("/requests")).value("requests").toArray();
        for (qsizetype i = requests.size() - 1; i >= 0; --i) {
            if (requests.at(i).toObject().value("path").toString() == path)
                return requests.at(i).toObject();
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        m_serverUp = m_backend.start({QStringLiteral("--memory"), QStringLiteral("--test-controls"),
                                      QStringLiteral("--password-iterations"), QStringLiteral("1000"),
                                      QStringLiteral("--seed-user"), seedEmail + u':' + seedPassword});
    }

    void init()
    {
        if (!m_serverUp)
            return;
        SupabaseClientOptions options;
        options.auth.storage = std::make_shared<MemorySessionStorage>();
        options.global.requestTimeout = std::chrono::seconds(10);
        m_client = std::make_unique<SupabaseClient>(m_backend.baseUrl(), m_backend.anonKey(), options);
        // Clearing faults here keeps an injected delay, drop or relay error from one test out of
        // the next.
        m_backend.control("DELETE", QStringLiteral("/faults"));
    }

    void signedInCallCarriesTheSessionToken()
    {
        REQUIRE_SERVER();
        const Session session = run(m_client->auth().signInWithPassword(seedEmail, seedPassword)).get();
        FunctionInvokeOptions options = historyPage();
        // The value holds a space and an ampersand, so the recorded query shows it arrived whole
        // rather than split at the &.
        options.query = {{QStringLiteral("trace"), QStringLiteral("a b&c")}};
        options.headers = {{"X-Request-Id", "REQ-1"}};
        const FunctionResponse response = run(m_client->functions().invoke(QStringLiteral("history"), options)).get();
        QCOMPARE(response.status, 200);
        QVERIFY(response.json().object().contains(QStringLiteral("pageInfo")));
        // The header is set as X-Request-Id and read back as x-request-id, so the lookup must
        // match it regardless of case.
        QCOMPARE(response.header("x-request-id"), QByteArray("REQ-1"));

        const QJsonObject sent = lastRequestTo(QStringLiteral("/functions/v1/history"));
        // historyPage sets no method, so this shows that POST is used when none is given.
        QCOMPARE(sent.value("method").toString(), QStringLiteral("POST"));
        QCOMPARE(sent.value("query").toObject().value("trace").toString(), QStringLiteral("a b&c"));
        const QJsonObject headers = sent.value("headers").toObject();
        QVERIFY(headers.contains(QStringLiteral("apikey")));
        // The call carries both the project key and the signed-in session's bearer token.
        QVERIFY(headers.value("authorization").toString().startsWith(QStringLiteral("Bearer ")));
        QCOMPARE(headers.value("content-type").toString(), QStringLiteral("application/json"));
        QCOMPARE(sent.value("json").toObject().value("limit").toInt(), 5);
        // The session is needed only for the side effect of signing in.
        Q_UNUSED(session);
    }

    void nonSuccessAnswersCarryStatusAndBody_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("function");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("bodyText");
        QTest::addColumn<QString>("platformCode");
        // An empty platformCode means no platform code is expected. Only the unknown-function row
        // expects NOT_FOUND.
        QTest::newRow("signed out: the project key is no user") << false << "history" << 401 << "unauthorized"
                                                                << "";
        QTest::newRow("unknown function") << true << "no-such-function" << 404 << "Requested function was not found"
                                          << "NOT_FOUND";
        QTest::newRow("function's own error") << true << "presign-download" << 400 << "invalid_request"
                                              << "";
    }
    void nonSuccessAnswersCarryStatusAndBody()
    {
        REQUIRE_SERVER();
        QFETCH(bool, signedIn);
        QFETCH(QString, function);
        QFETCH(int, status);
        QFETCH(QString, bodyText);
        QFETCH(QString, platformCode);
        if (signedIn)
            run(m_client->auth().signInWithPassword(seedEmail, seedPassword)).get();
        FunctionInvokeOptions options = historyPage();
        // presign-download is called with GET and no JSON body, and the server answers with its
        // own 400.
        if (function == QLatin1String("presign-download")) {
            options.method = "GET";
            options.json.reset();
        }
        const auto outcome = run(m_client->functions().invoke(function, options));
        const auto error = errorOf<FunctionsError>(outcome);
        QVERIFY2(error, qPrintable(tindrel::test::errorText(outcome)));
        QCOMPARE(error->kind(), FunctionsError::Kind::Http);
        QCOMPARE(error->status(), status);
        // Only a substring of the body is checked, so the rows do not depend on the body's exact
        // format.
        QVERIFY2(QString::fromUtf8(error->body()).contains(bodyText), error->body().constData());
        QCOMPARE(error->platformCode(), platformCode);
    }

    void relayErrorIsReportedBeforeTheStatus()
    {
        REQUIRE_SERVER();
        run(m_client->auth().signInWithPassword(seedEmail, seedPassword)).get();
        // The fault answers 200 but sets x-relay-error. Expecting Kind::Relay shows that the relay
        // header is checked before the status is taken as success.
        m_backend.control("POST", QStringLiteral("/faults"),
                          {{"path", "/functions/v1/history"},
                           {"status", 200},
                           {"body", "relay down"},
                           {"headers", QJsonObject{{"x-relay-error", "true"}}}});
        const auto error =
            errorOf<FunctionsError>(run(m_client->functions().invoke(QStringLiteral("history"), historyPage())));
        QVERIFY(error);
        QCOMPARE(error->kind(), FunctionsError::Kind::Relay);
        QCOMPARE(error->body(), QByteArray("relay down"));
    }

    void slowFunctionTimesOut()
    {
        REQUIRE_SERVER();
        run(m_client->auth().signInWithPassword(seedEmail, seedPassword)).get();
        // A 3000 ms delay against a 300 ms per-call timeout. The per-call value replaces the
        // client's 10 s request timeout.
        m_backend.control("POST", QStringLiteral("/faults"), {{"path", "/functions/v1/history"}, {"delay_ms", 3000}});
        FunctionInvokeOptions options = historyPage();
        options.timeout = std::chrono::milliseconds(300);
        const auto error =
            errorOf<FunctionsError>(run(m_client->functions().invoke(QStringLiteral("history"), options)));
        QVERIFY(error);
        QCOMPARE(error->kind(), FunctionsError::Kind::Fetch);
        QVERIFY(error->timedOut());
        // No answer arrived, so there is no HTTP status to report.
        QCOMPARE(error->status(), 0);
    }

    void droppedConnectionIsAFetchError()
    {
        REQUIRE_SERVER();
        run(m_client->auth().signInWithPassword(seedEmail, seedPassword)).get();
        // Qt resends a request once when a kept-alive connection closes before any answer
        // (the server may have closed it as idle), so both sends are dropped.
        m_backend.control("POST", QStringLiteral("/faults"),
                          {{"path", "/functions/v1/history"}, {"drop", true}, {"count", 2}});
        const auto error =
            errorOf<FunctionsError>(run(m_client->functions().invoke(QStringLiteral("history"), historyPage())));
        QVERIFY(error);
        QCOMPARE(error->kind(), FunctionsError::Kind::Fetch);
        // A dropped connection is a Fetch error like a timeout, but it is told apart from one by
        // this flag.
        QVERIFY(!error->timedOut());
        // Nothing is retried: the next call goes through.
        QCOMPARE(run(m_client->functions().invoke(QStringLiteral("history"), historyPage())).get().status, 200);
    }
};

TINDREL_TEST_GUILESS_MAIN(TestSupabaseFunctions)
#include "tst_supabasefunctions.moc"
