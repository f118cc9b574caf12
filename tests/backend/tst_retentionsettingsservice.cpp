// RetentionSettingsService and AccountService against a scripted server: the requests they
// build for a signed-in user, how every kind of answer is classified, and that nothing is
// sent without a session or a usable base URL.
#include "backend/AccountService.h"
#include "backend/AccountServiceError.h"
#include "backend/MacRetentionSettingsServiceError.h"
#include "backend/RetentionSettingsService.h"
#include "core/DecodingError.h"
#include "core/Localizer.h"
#include "core/Log.h"

#include "SignedInFixture.h"

#include "../supabase/SupabaseTestSupport.h"

using namespace tindrel;
using namespace std::chrono_literals;
using tindrel::test::ScriptedReply;
using RetentionCode = MacRetentionSettingsServiceError::Code;
using AccountCode = AccountServiceError::Code;

namespace {

// Paths of the two edge functions on the scripted server. Replies are queued per path, and
// recorded requests are read back by the same path.
const QByteArray retentionPath = "/functions/v1/retention-settings";
const QByteArray deletePath = "/functions/v1/delete-account";

// Collects every line sent to the log sink, across all test functions. init empties it after the
// fixture has started, so checks only see lines written by the test under way.
QStringList &logLines()
{
    static QStringList lines;
    return lines;
}

} // namespace

// Registered so QTest data columns can carry scripted replies and optional errors or codes as row
// values.
Q_DECLARE_METATYPE(ScriptedReply)
Q_DECLARE_METATYPE(std::optional<MacRetentionSettingsServiceError>)
Q_DECLARE_METATYPE(std::optional<AccountCode>)

class TestRetentionSettingsService : public QObject {
    Q_OBJECT

    std::unique_ptr<SignedInFixture> m_fixture;

    // Builds a service on the fixture's auth and client with a 3 s timeout. A bundle passed in
    // replaces the fixture's, which is how a test feeds a blank or malformed SupabaseURL.
    RetentionSettingsService *retention(std::optional<QJsonObject> bundle = std::nullopt)
    {
        return new RetentionSettingsService(m_fixture->auth.get(), bundle ? bundle : m_fixture->bundle, 3s,
                                            m_fixture->client.get());
    }
    // Same construction as retention(), for AccountService, so both services see the same session
    // and server.
    AccountService *account(std::optional<QJsonObject> bundle = std::nullopt)
    {
        return new AccountService(m_fixture->auth.get(), bundle ? bundle : m_fixture->bundle, 3s,
                                  m_fixture->client.get());
    }

private slots:
    // Fixes the language so the description texts compared below do not depend on the machine. The
    // sink routes every log line into logLines for the requestId checks.
    void initTestCase()
    {
        Localizer::setLanguage(QStringLiteral("none"));
        setLogSink([](const QString &line) { logLines() << line; });
    }

    // Each test gets a freshly signed-in fixture. The log is cleared only after start() so that
    // lines from signing in are not seen by the checks.
    void init()
    {
        m_fixture = std::make_unique<SignedInFixture>();
        QVERIFY(m_fixture->start());
        logLines().clear();
    }

    // Releasing the fixture here keeps one test's queued replies and recorded requests from
    // reaching the next.
    void cleanup() { m_fixture.reset(); }

    // Two identical replies are queued because load and save each take one from the retention
    // path, in that order.
    void loadAndSaveSendTheFrame()
    {
        const QByteArray reply = R"({"settings":{"audioRetentionDays":7,"textRetentionDays":90},)"
                                 R"("limits":{"audio":{"min":1,"max":14},"text":{"min":1,"max":180}}})";
        m_fixture->server->enqueue(retentionPath, ScriptedReply::json(200, reply));
        m_fixture->server->enqueue(retentionPath, ScriptedReply::json(200, reply));
        auto *service = retention();
        const auto loaded = test::run(service->load()).get();
        QCOMPARE(loaded.settings, (MacRetentionSettingsDTO{7, 90}));
        QCOMPARE(loaded.limits, std::optional(MacRetentionLimitsDTO{{1, 14}, {1, 180}}));
        // save(3, 30) must turn into a PUT whose JSON body carries exactly these two day counts.
        QVERIFY(test::run(service->save(3, 30)).value);

        const auto requests = m_fixture->server->requests(retentionPath);
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].method, QByteArray("GET"));
        QCOMPARE(requests[0].body, QByteArray());
        QCOMPARE(requests[1].method, QByteArray("PUT"));
        QCOMPARE(QJsonDocument::fromJson(requests[1].body).object(),
                 (QJsonObject{{"audioRetentionDays", 3}, {"textRetentionDays", 30}}));
        // Both the GET and the PUT must carry the session's bearer token, the anon key, a JSON
        // content type and the platform header.
        for (const auto &request : requests) {
            QCOMPARE(request.header("authorization"), QByteArray("Bearer ") + SignedInFixture::accessToken);
            QCOMPARE(request.header("apikey"), QByteArray("anon-key"));
            QCOMPARE(request.header("content-type"), QByteArray("application/json"));
            QCOMPARE(request.header("x-client-platform"), QByteArray("macos"));
        }
        // The request id is read back from the header actually sent, so this proves the log line
        // names that same id.
        QVERIFY(logLines().contains(QStringLiteral("[MacRetentionSettingsService] PUT requestId=")
                                    + QString::fromLatin1(requests[1].header("x-request-id"))));
    }

    // Each row gives the scripted reply, the expected service error (or none), and whether a
    // DecodingError is expected. 401 and 403 both map to unauthorized. A 409 with a JSON body and
    // a 500 HTML page both become httpError with code "request_failed", whatever the body. A day
    // count sent as the string "7", or audio limits without a max, fail decoding. Null limits
    // still load.
    void retentionAnswers_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<std::optional<MacRetentionSettingsServiceError>>("error");
        QTest::addColumn<bool>("decodingError");
        const std::optional<MacRetentionSettingsServiceError> none;
        QTest::newRow("no limits") << ScriptedReply::json(
            200, R"({"settings":{"audioRetentionDays":30,"textRetentionDays":90},"limits":null})")
                                   << none << false;
        QTest::newRow("401") << ScriptedReply::json(401, "{}")
                             << std::optional(MacRetentionSettingsServiceError::unauthorized()) << false;
        QTest::newRow("403") << ScriptedReply::json(403, "{}")
                             << std::optional(MacRetentionSettingsServiceError::unauthorized()) << false;
        QTest::newRow("409") << ScriptedReply::json(409, R"({"error":"conflict"})")
                             << std::optional(MacRetentionSettingsServiceError::httpError(409, "request_failed"))
                             << false;
        QTest::newRow("500 page") << ScriptedReply::text(500, "<html></html>")
                                  << std::optional(MacRetentionSettingsServiceError::httpError(500, "request_failed"))
                                  << false;
        QTest::newRow("days not integers")
            << ScriptedReply::json(200, R"({"settings":{"audioRetentionDays":"7","textRetentionDays":90}})") << none
            << true;
        QTest::newRow("limits incomplete") << ScriptedReply::json(
            200, R"({"settings":{"audioRetentionDays":7,"textRetentionDays":90},"limits":{"audio":{"min":1}}})")
                                           << none << true;
    }
    void retentionAnswers()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(std::optional<MacRetentionSettingsServiceError>, error);
        QFETCH(bool, decodingError);
        m_fixture->server->enqueue(retentionPath, reply);
        // Every load ends in exactly one of a value, a service error or a decoding error.
        const auto outcome = test::run(retention()->load());
        QCOMPARE(errorOf<MacRetentionSettingsServiceError>(outcome), error);
        QCOMPARE(errorOf<DecodingError>(outcome).has_value(), decodingError);
        // A value is expected exactly when neither kind of error is.
        QCOMPARE(outcome.value.has_value(), !error && !decodingError);
    }

    // Without a session, or without a base URL, nothing leaves the program.
    void refusesBeforeSending()
    {
        // A URL of only whitespace is refused as invalidURL. The account service refuses "not a
        // url" the same way.
        const auto noUrl = test::run(retention(QJsonObject{{"SupabaseURL", " \n"}})->load());
        QCOMPARE(errorOf<MacRetentionSettingsServiceError>(noUrl), MacRetentionSettingsServiceError::invalidURL());
        const auto badUrl = test::run(account(QJsonObject{{"SupabaseURL", "not a url"}})->deleteAccount());
        QCOMPARE(errorOf<AccountServiceError>(badUrl), AccountServiceError::invalidURL());

        // Signs out locally, then clears the recorded requests so that the sign-out's own traffic
        // does not spoil the final check.
        test::run(m_fixture->client->auth().signOut(supabase::SignOutScope::Local)).get();
        m_fixture->server->clearRequests();
        QCOMPARE(errorOf<MacRetentionSettingsServiceError>(test::run(retention()->save(1, 1))),
                 MacRetentionSettingsServiceError::unauthorized());
        const auto deletion = test::run(account()->deleteAccount());
        QCOMPARE(errorOf<AccountServiceError>(deletion), AccountServiceError::unauthorized());
        QCOMPARE(errorOf<AccountServiceError>(deletion)->description(),
                 QStringLiteral("Please sign in again before deleting your account."));
        // Every refusal above must have happened before any request reached the server.
        QVERIFY(m_fixture->server->requests().isEmpty());
    }

    // Rows: a 204 with an empty body and a 200 with a non-JSON body both count as success. A 409
    // becomes cancellationRequired only when it carries both the error and the action field;
    // otherwise it, like a 500, is unavailable with the retry text. 401 and 403 are unauthorized.
    void accountAnswers_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<std::optional<AccountCode>>("code");
        QTest::addColumn<QString>("text");
        const QString retry = QStringLiteral("Account deletion is temporarily unavailable. Please try again.");
        QTest::newRow("204 empty") << ScriptedReply::text(204, "") << std::optional<AccountCode>() << QString();
        QTest::newRow("200 body ignored")
            << ScriptedReply::text(200, "not json") << std::optional<AccountCode>() << QString();
        QTest::newRow("409 cancel first")
            << ScriptedReply::json(409,
                                   R"({"error":"subscription_cancellation_required","action":"open_billing_portal"})")
            << std::optional(AccountCode::cancellationRequired)
            << QStringLiteral("Cancel future renewals in Manage Subscription, then retry account deletion.");
        QTest::newRow("409 without action")
            << ScriptedReply::json(409, R"({"error":"subscription_cancellation_required"})")
            << std::optional(AccountCode::unavailable) << retry;
        QTest::newRow("409 not JSON") << ScriptedReply::text(409, "conflict") << std::optional(AccountCode::unavailable)
                                      << retry;
        QTest::newRow("401") << ScriptedReply::json(401, "{}") << std::optional(AccountCode::unauthorized)
                             << QStringLiteral("Please sign in again before deleting your account.");
        QTest::newRow("403") << ScriptedReply::json(403, "{}") << std::optional(AccountCode::unauthorized)
                             << QStringLiteral("Please sign in again before deleting your account.");
        QTest::newRow("500") << ScriptedReply::json(500, "{}") << std::optional(AccountCode::unavailable) << retry;
    }
    void accountAnswers()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(std::optional<AccountCode>, code);
        QFETCH(QString, text);
        m_fixture->server->enqueue(deletePath, reply);
        const auto outcome = test::run(account()->deleteAccount());
        const auto error = errorOf<AccountServiceError>(outcome);
        // Compares only the code when there is an error, and nullopt otherwise, so success rows
        // expect no error at all.
        QCOMPARE(error ? std::optional(error->code()) : std::nullopt, code);
        if (error)
            QCOMPARE(error->description(), text);
        else
            QVERIFY2(outcome.finished && !outcome.error, qPrintable(test::errorText(outcome)));
        // value(0) yields a default request if none was recorded, so a missing call fails the
        // method check instead of crashing.
        const auto request = m_fixture->server->requests(deletePath).value(0);
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.body, QByteArray());
        QCOMPARE(request.header("authorization"), QByteArray("Bearer ") + SignedInFixture::accessToken);
        // The logged label reads DELETE ACCOUNT even though the request's method is POST.
        QVERIFY(logLines().contains(QStringLiteral("[AccountService] DELETE ACCOUNT requestId=")
                                    + QString::fromLatin1(request.header("x-request-id"))));
    }
};

TINDREL_TEST_GUILESS_MAIN(TestRetentionSettingsService)
#include "tst_retentionsettingsservice.moc"
