/*
 * Exercises the auth client of SupabaseClient, partly offline against an unreachable local URL and
 * partly against a backend process started once in initTestCase. Every client comes from
 * makeClient, which reads the global g_clockShift on each clock call, so a test can make a live
 * session look near or past expiry without waiting; init resets the shift before each test. Tests
 * that need the backend begin with REQUIRE_SERVER, which reads m_serverUp and skips them when the
 * process did not start. Provider sign-in is driven by followSignIn, a scripted browser that
 * follows redirects and submits the server's sign-in form until it reaches the redirect URL.
 * Results come back through run() outcomes, and errorOf picks out the AuthError each failing case
 * is expected to carry.
 */
#include "MemorySessionStorage.h"
#include "SupabaseTestSupport.h"
#include "support/BackendProcess.h"

#include "supabase/AuthError.h"
#include "supabase/HttpExchange.h"
#include "supabase/Pkce.h"
#include "supabase/SupabaseClient.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

using namespace supabase;
using tindrel::test::run;

namespace {

// The account seeded into the backend in initTestCase; followSignIn also types it into the sign-in
// form's email field.
const QString seedEmail = QStringLiteral("ada@example.com");
// Paired with seedEmail in the --seed-user argument, so signIn's default arguments match a real
// account.
const QString seedPassword = tindrel::test::markedPassword;

// How far the clients' clock runs ahead of the real one; lets a test make a fresh session
// look nearly expired without waiting.
qint64 g_clockShift = 0;

// Storage defaults to a fresh in-memory store, but a test can pass its own to inspect the stored
// code verifier or plant a session. The 50 ms auto-refresh tick lets
// automaticRefreshRenewsNearExpiry see a renewal well within its 5 s wait.
std::unique_ptr<SupabaseClient> makeClient(const QUrl &url, const QString &key,
                                           std::shared_ptr<MemorySessionStorage> storage = nullptr)
{
    SupabaseClientOptions options;
    options.auth.storage = storage ? storage : std::make_shared<MemorySessionStorage>();
    options.auth.autoRefreshTick = std::chrono::milliseconds(50);
    options.global.requestTimeout = std::chrono::seconds(10);
    // The lambda reads g_clockShift on every call rather than capturing it, so a shift set after
    // the client exists still moves that client's clock, as concurrentRenewalsShareOneRequest
    // relies on.
    options.global.clock = [] { return QDateTime::currentDateTimeUtc().addSecs(g_clockShift); };
    return std::make_unique<SupabaseClient>(url, key, options);
}

// Collects only the events already queued, never waiting for more: the loop stops as soon as
// pending() is zero, so an empty stream gives an empty list.
QList<AuthChangeEvent> drain(const EventStream<AuthStateChange> &stream)
{
    QList<AuthChangeEvent> events;
    while (stream.pending() > 0)
        events << run(stream.next()).get()->event;
    return events;
}

// A signed session as the server would issue it, for tests that need a stored one.
Session fakeSession(qint64 expiresAt)
{
    Session session;
    // The payload's exp equals the session's expiresAt, so the token's own expiry claim and the
    // stored field agree.
    const QByteArray payload =
        QJsonDocument(QJsonObject{{"exp", expiresAt}, {"sub", "u1"}}).toJson(QJsonDocument::Compact);
    // Three dot-joined parts with the payload in unpadded base64url. The header and third part are
    // fixed text, so only the payload varies between calls.
    session.accessToken =
        QStringLiteral("eyJhbGciOiJIUzI1NiJ9.%1.sig")
            .arg(QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
    session.refreshToken = QStringLiteral("refresh-token-1");
    session.expiresAt = expiresAt;
    // Fixed at 3600 whatever expiresAt was passed, so expiresIn and expiresAt need not agree in
    // these sessions.
    session.expiresIn = 3600;
    return session;
}

} // namespace

// The backend process and its start flag are shared by every test in the case. Each test builds
// its own clients.
class TestSupabaseAuth : public QObject {
    Q_OBJECT

private:
    // Started once in initTestCase. It supplies baseUrl and anonKey to serverClient, and its
    // control() call injects the server-side delay used by signOutDuringARenewalIsNotUndone.
    tindrel::test::BackendProcess m_backend;
    // Stays false when start fails, so REQUIRE_SERVER skips the server tests instead of failing
    // them.
    bool m_serverUp = false;

    // Stands in for the browser: follows the server's redirects until it is sent to the
    // redirect URL, answering the local sign-in page with `choice` ("approve" or "cancel").
    static QCoro::Task<QUrl> followSignIn(QUrl url, QString redirectPrefix, QString choice = QStringLiteral("approve"))
    {
        // Lives as long as the coroutine, so every hop and the form post share one manager.
        QNetworkAccessManager network;
        // A sign-in that never reaches the redirect URL ends after ten hops with the throw at the
        // bottom, instead of looping forever.
        for (int hop = 0; hop < 10; ++hop) {
            // Checked before each request, so the redirect URL itself, a custom scheme, is
            // returned and never fetched.
            if (url.toString().startsWith(redirectPrefix))
                co_return url;
            QNetworkRequest request(url);
            // Manual redirects expose each Location header to the loop, so every target can be
            // checked against redirectPrefix. Automatic following would try to fetch the callback
            // URL.
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
            QNetworkReply *reply = co_await network.get(request);
            const QByteArray location = reply->rawHeader("Location");
            const QByteArray body = reply->readAll();
            reply->deleteLater();
            if (!location.isEmpty()) {
                // resolved() handles relative Location headers as well as absolute ones.
                url = url.resolved(QUrl::fromEncoded(location));
                continue;
            }
            // The sign-in page: submit its first form with its own fields.
            static const QRegularExpression actionPattern(QStringLiteral("<form[^>]*action=\"([^\"]*)\""));
            // Matches only inputs whose name attribute comes before a value attribute. Other
            // inputs are not sent.
            static const QRegularExpression inputPattern(
                QStringLiteral("<input[^>]*name=\"([^\"]*)\"[^>]*value=\"([^\"]*)\""));
            const QString html = QString::fromUtf8(body);
            const auto action = actionPattern.match(html);
            // A reply with neither a Location header nor a form is neither a hop nor the sign-in
            // page.
            if (!action.hasMatch())
                throw std::runtime_error("no redirect and no sign-in form");
            QUrlQuery form;
            // Walks every matching input in the whole page, not only the first form's.
            for (auto it = inputPattern.globalMatch(html); it.hasNext();) {
                const auto input = it.next();
                // Sign in as the seeded user, who has an account already.
                form.addQueryItem(input.captured(1),
                                  input.captured(1) == QLatin1String("email") ? seedEmail : input.captured(2));
            }
            // The choice goes in as the action field, so the same helper approves or cancels.
            // cancelledProviderSignInReportsTheRedirectError passes "cancel".
            form.addQueryItem(QStringLiteral("action"), choice);
            // The form's action attribute is HTML-escaped, so &amp; is turned back into & before
            // the URL is resolved against the current page.
            QNetworkRequest post(
                url.resolved(QUrl(action.captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&")))));
            post.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
            post.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
            QNetworkReply *posted = co_await network.post(post, form.toString(QUrl::FullyEncoded).toUtf8());
            const QByteArray next = posted->rawHeader("Location");
            const QByteArray answer = posted->readAll();
            posted->deleteLater();
            // The form post must answer with a redirect. Otherwise its body goes into the error
            // text to show what the page said.
            if (next.isEmpty())
                throw std::runtime_error("the sign-in form did not redirect: " + answer.toStdString());
            url = url.resolved(QUrl::fromEncoded(next));
        }
        throw std::runtime_error("too many redirects");
    }

    // Copies the callback URL into *into for the test and still hands it to the caller,
    // startProviderSignIn here. The pointed-to QUrl must outlive the task.
    static QCoro::Task<QUrl> recordCallback(QCoro::Task<QUrl> inner, QUrl *into)
    {
        const QUrl url = co_await std::move(inner);
        *into = url; // not co_return *into: QCoro would move the value out of it
        co_return url;
    }

    // Stands for a browser step that fails. The error surfaces to whoever awaits the returned
    // task.
    static QCoro::Task<QUrl> failLaunch()
    {
        throw std::runtime_error("browser closed");
        // Never reached, but this co_return makes the function a coroutine. The throw is therefore
        // carried by the task rather than thrown from the call that creates it.
        co_return QUrl();
    }

    // Opens the browser only once `gate` yields, standing for a user still in the browser.
    static QCoro::Task<QUrl> signInAfter(EventStream<int> gate, QUrl url, QString redirectPrefix)
    {
        // Only the arrival of the first pushed value matters; its number is ignored.
        co_await gate.next();
        co_return co_await followSignIn(url, redirectPrefix);
    }

    // A client of the started backend, for tests guarded by REQUIRE_SERVER.
    std::unique_ptr<SupabaseClient> serverClient(std::shared_ptr<MemorySessionStorage> storage = nullptr)
    {
        return makeClient(m_backend.baseUrl(), m_backend.anonKey(), std::move(storage));
    }

    // For tests that need a signed-in client but are not testing sign-in itself.
    Session signIn(SupabaseClient &client, const QString &email = seedEmail, const QString &password = seedPassword)
    {
        return run(client.auth().signInWithPassword(email, password)).get();
    }

private slots:
    // Runs before each test, so a clock shift left by a test that failed midway does not carry
    // into the next one.
    void init() { g_clockShift = 0; }

    // The backend starts once for the whole case. --test-controls enables the control() fault
    // injection, and a false return leaves m_serverUp false.
    void initTestCase()
    {
        // The provider sign-in uses the seeded password account, which needs linking allowed.
        m_serverUp = m_backend.start({QStringLiteral("--memory"), QStringLiteral("--test-controls"),
                                      QStringLiteral("--password-iterations"), QStringLiteral("1000"),
                                      QStringLiteral("--seed-user"), seedEmail + u':' + seedPassword,
                                      QStringLiteral("--seed-user"), QStringLiteral("bob@example.com:bobs-password-2"),
                                      QStringLiteral("--allow-google-linking")});
    }

    // Needs no server: a known verifier and challenge pair checks the hash and encoding, then the
    // generator's output shape is checked.
    void pkceChallengeIsS256OfTheVerifier()
    {
        // RFC 7636, appendix B.
        QCOMPARE(pkce::challenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
                 QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
        const QString verifier = pkce::generateVerifier();
        // Generated verifiers are expected to be exactly 86 characters from the unpadded base64url
        // alphabet checked on the next line.
        QCOMPARE(verifier.size(), 86);
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]+$")).match(verifier).hasMatch());
        // Two calls must differ, which a fixed verifier would fail.
        QVERIFY(verifier != pkce::generateVerifier());
    }

    // No request is sent: the URL is built locally, and the verifier goes into storage.
    void authorizationUrlKeepsParameterOrderAndStoresVerifier()
    {
        auto storage = std::make_shared<MemorySessionStorage>();
        auto client = makeClient(QUrl(QStringLiteral("https://abc.example.co")), QStringLiteral("anon"), storage);
        const QUrl url = client->auth().prepareProviderSignIn(
            QStringLiteral("google"), QUrl(QStringLiteral("tindrel://auth-callback")), QStringLiteral("email,openid"),
            {{QStringLiteral("access_type"), QStringLiteral("offline")},
             {QStringLiteral("prompt"), QStringLiteral("select_account")},
             {QStringLiteral("flag"), std::nullopt}});
        // The storage key takes the first label of the project host, abc in this case.
        QCOMPARE(client->auth().storageKey(), QStringLiteral("sb-abc-auth-token"));
        // The verifier itself stays in storage under codeVerifierKey for the later code exchange.
        // The URL carries only its challenge, recomputed here to compare.
        const auto verifier = storage->retrieve(client->auth().codeVerifierKey());
        QVERIFY(verifier);
        const QString challenge = pkce::challenge(QString::fromUtf8(*verifier));
        QCOMPARE(url.toString(QUrl::RemoveQuery), QStringLiteral("https://abc.example.co/auth/v1/authorize"));
        // Fixed order: provider, redirect_to, scopes, then the challenge with method s256, then
        // the extra parameters as given. A nullopt value, as for flag, gives a bare key with no
        // equals sign.
        QCOMPARE(url.query(QUrl::FullyEncoded),
                 QStringLiteral("provider=google&redirect_to=tindrel%3A%2F%2Fauth-callback&scopes=email%2Copenid"
                                "&code_challenge=%1&code_challenge_method=s256&access_type=offline"
                                "&prompt=select_account&flag")
                     .arg(challenge));
    }

    void callbackErrorsLeaveTheSessionAlone_data()
    {
        QTest::addColumn<QString>("callback");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("oauthError");
        // In a query, + decodes to a space, giving "Signups not allowed".
        QTest::newRow("query") << "tindrel://auth-callback?error=access_denied&error_code=signup_disabled"
                                  "&error_description=Signups+not+allowed"
                               << "Signups not allowed"
                               << "signup_disabled"
                               << "access_denied";
        // The error may arrive in the fragment instead, with %20 escapes and a trailing sb marker
        // that is not part of the error.
        QTest::newRow("fragment with sb marker")
            << "tindrel://auth-callback#error=server_error&error_code=unexpected_failure"
               "&error_description=Unable%20to%20exchange%20external%20code&sb="
            << "Unable to exchange external code"
            << "unexpected_failure"
            << "server_error";
        // When both parts carry an error, only the query's is used. Its lack of error_code gives
        // an empty code, though the fragment has none either.
        QTest::newRow("query wins over fragment")
            << "tindrel://auth-callback?error=access_denied&error_description=From+query#error=server_error"
               "&error_description=From+fragment"
            << "From query"
            << ""
            << "access_denied";
        // Without a description, the message falls back to the error word itself.
        QTest::newRow("error word only") << "tindrel://auth-callback?error=access_denied"
                                         << "access_denied"
                                         << ""
                                         << "access_denied";
    }
    void callbackErrorsLeaveTheSessionAlone()
    {
        QFETCH(QString, callback);
        QFETCH(QString, message);
        QFETCH(QString, code);
        QFETCH(QString, oauthError);
        auto storage = std::make_shared<MemorySessionStorage>();
        // The errors come from the callback URL alone, so no server is needed at this address.
        auto client = makeClient(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("anon"), storage);
        // A session valid for another hour, to show that a failed callback does not replace it.
        const Session existing = fakeSession(QDateTime::currentSecsSinceEpoch() + 3600);
        storage->store(client->auth().storageKey(), QJsonDocument(existing.toJson()).toJson());
        // A pending verifier, to show that even a failed callback clears it.
        storage->store(client->auth().codeVerifierKey(), "pending-verifier");

        const auto outcome = run(client->auth().sessionFromUrl(QUrl(callback)));
        const auto error = errorOf<AuthError>(outcome);
        QVERIFY(error);
        QCOMPARE(error->kind(), AuthError::Kind::CallbackError);
        QCOMPARE(error->message(), message);
        QCOMPARE(error->code(), code);
        QCOMPARE(error->oauthError(), oauthError);
        // The stored session survives the error untouched.
        QCOMPARE(client->auth().currentSession()->accessToken, existing.accessToken);
        // The verifier is removed on failure too, so this callback's flow cannot be completed
        // later.
        QVERIFY(!storage->retrieve(client->auth().codeVerifierKey()));
    }

    void callbacksOfAnotherFlowAreRefused_data()
    {
        QTest::addColumn<QString>("callback");
        QTest::addColumn<QString>("code");
        // Tokens in the fragment belong to the implicit flow, which a PKCE client refuses.
        QTest::newRow("implicit tokens into a PKCE client")
            << "tindrel://auth-callback#access_token=a.b.c&refresh_token=r&expires_in=3600&token_type=bearer"
            << "flow_type_mismatch";
        // A code is useless without the verifier stored when the sign-in was prepared, and this
        // client never prepared one.
        QTest::newRow("code without a pending sign-in") << "tindrel://auth-callback?code=6f1c2d9e"
                                                        << "pkce_code_verifier_not_found";
    }
    void callbacksOfAnotherFlowAreRefused()
    {
        QFETCH(QString, callback);
        QFETCH(QString, code);
        auto client = makeClient(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("anon"));
        const auto error = errorOf<AuthError>(run(client->auth().sessionFromUrl(QUrl(callback))));
        QVERIFY(error);
        QCOMPARE(error->code(), code);
        // Neither refusal leaves a session behind.
        QVERIFY(!client->auth().currentSession());
    }

    void errorBodiesOfEveryShape_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("retryable");
        // The current shape: a string code and a message.
        QTest::newRow("2024-01-01") << 400
                                    << QByteArray("{\"code\":\"refresh_token_not_found\",\"message\":\"Invalid Refresh "
                                                  "Token: Refresh Token Not Found\"}")
                                    << "Invalid Refresh Token: Refresh Token Not Found"
                                    << "refresh_token_not_found" << false;
        // The legacy shape: a numeric code beside error_code and msg. The string error_code wins
        // as the code.
        QTest::newRow("legacy")
            << 400
            << QByteArray("{\"code\":400,\"error_code\":\"invalid_credentials\",\"msg\":\"Invalid login credentials\"}")
            << "Invalid login credentials"
            << "invalid_credentials" << false;
        // The OAuth shape: error becomes the code and error_description the message.
        QTest::newRow("oauth") << 400
                               << QByteArray("{\"error\":\"invalid_grant\",\"error_description\":\"Invalid Refresh "
                                             "Token: Refresh Token Not Found\"}")
                               << "Invalid Refresh Token: Refresh Token Not Found"
                               << "invalid_grant" << false;
        // A proxy's plain text is a message; its HTML page is markup the sign-in screen would show.
        QTest::newRow("gateway text") << 502 << QByteArray("Bad Gateway\n") << "Bad Gateway"
                                      << "" << true;
        // HTML is replaced by a generic text that names the status.
        QTest::newRow("gateway html") << 502 << QByteArray("<html>Bad Gateway</html>")
                                      << "Request failed with status 502" << "" << true;
        // Status 0 with no body means no reply arrived. Like the 502s it is retryable, while each
        // 400 row is not.
        QTest::newRow("no answer") << 0 << QByteArray() << "Network error"
                                   << "" << true;
    }
    void errorBodiesOfEveryShape()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(QString, code);
        QFETCH(bool, retryable);
        HttpExchange exchange;
        exchange.status = status;
        exchange.body = body;
        const AuthError error = AuthError::fromExchange(exchange);
        QCOMPARE(error.message(), message);
        // what() gives the same text as message(), so handlers catching std::exception show the
        // same words.
        QCOMPARE(QString::fromUtf8(error.what()), message);
        QCOMPARE(error.code(), code);
        QCOMPARE(error.status(), status);
        QCOMPARE(error.isRetryable(), retryable);
    }

    void passwordSignIn_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("errorCode");
        QTest::addColumn<QString>("errorText");
        QTest::newRow("right password") << seedPassword << ""
                                        << "";
        QTest::newRow("wrong password") << "wrong-password"
                                        << "invalid_credentials"
                                        << "Invalid login credentials";
        // An empty password gets the same answer as a wrong one.
        QTest::newRow("empty password") << ""
                                        << "invalid_credentials"
                                        << "Invalid login credentials";
    }
    void passwordSignIn()
    {
        REQUIRE_SERVER();
        QFETCH(QString, password);
        QFETCH(QString, errorCode);
        QFETCH(QString, errorText);
        auto client = serverClient();
        const auto outcome = run(client->auth().signInWithPassword(seedEmail, password));
        if (errorCode.isEmpty()) {
            const Session session = outcome.get();
            QCOMPARE(session.user.email, seedEmail);
            QVERIFY(!session.user.id.isEmpty());
            // The access token's sub claim must equal the user id in the reply.
            QCOMPARE(jwtPayload(session.accessToken)->value("sub").toString(), session.user.id);
            QVERIFY(session.expiresAt > QDateTime::currentSecsSinceEpoch());
            // A successful sign-in becomes the client's current session.
            QCOMPARE(client->auth().currentSession()->refreshToken, session.refreshToken);
            return;
        }
        const auto error = errorOf<AuthError>(outcome);
        QVERIFY2(error, qPrintable(tindrel::test::errorText(outcome)));
        QCOMPARE(error->code(), errorCode);
        QCOMPARE(error->message(), errorText);
        QCOMPARE(error->status(), 400);
        // A failed sign-in leaves no session.
        QVERIFY(!client->auth().currentSession());
    }

    void installedSessionRenews()
    {
        REQUIRE_SERVER();
        auto first = serverClient();
        const Session original = signIn(*first);

        auto second = serverClient();
        // The second client gets nothing but the two tokens and builds its session from them.
        const Session installed = run(second->auth().installSession(original.accessToken, original.refreshToken)).get();
        QCOMPARE(installed.user.email, seedEmail);
        // With no expiry given, the session takes it from the access token's exp claim.
        QCOMPARE(installed.expiresAt, jwtPayload(original.accessToken)->value("exp").toInteger());

        // A renewal rotates the refresh token and makes the new one current.
        const Session renewed = run(second->auth().renewSession()).get();
        QVERIFY(renewed.refreshToken != original.refreshToken);
        QCOMPARE(second->auth().currentSession()->refreshToken, renewed.refreshToken);
        QCOMPARE(run(second->auth().fetchUser()).get().email, seedEmail);

        // A malformed access token is refused before any renewal, with kind InvalidJwt.
        const auto rejected = errorOf<AuthError>(
            run(serverClient()->auth().installSession(QStringLiteral("not-a-jwt"), renewed.refreshToken)));
        QVERIFY(rejected);
        QCOMPARE(rejected->kind(), AuthError::Kind::InvalidJwt);
    }

    void expiredAccessTokenIsRenewedOnInstall()
    {
        REQUIRE_SERVER();
        auto first = serverClient();
        const Session original = signIn(*first);
        // Runs the new client's clock two hours ahead, which this test takes to be past the fresh
        // token's expiry.
        g_clockShift = 7200;
        auto second = serverClient();
        auto events = second->auth().authStateChanges();
        // Installing an expired token renews at once. The events show TokenRefreshed, not
        // SignedIn, and the refresh token changes.
        const Session installed = run(second->auth().installSession(original.accessToken, original.refreshToken)).get();
        QVERIFY(installed.refreshToken != original.refreshToken);
        QCOMPARE(drain(events),
                 (QList<AuthChangeEvent>{AuthChangeEvent::InitialSession, AuthChangeEvent::TokenRefreshed}));
    }

    void rotatedTokensAndRevokedTokenText()
    {
        REQUIRE_SERVER();
        auto client = serverClient();
        const Session first = signIn(*client);
        const Session second = run(client->auth().renewSession()).get();
        const Session third = run(client->auth().renewSession()).get();
        QVERIFY(second.refreshToken != first.refreshToken);
        QVERIFY(third.refreshToken != second.refreshToken);

        // Two rotations behind: reuse, which the server answers by revoking the session.
        const auto reused = errorOf<AuthError>(run(client->auth().renewSession(first.refreshToken)));
        QVERIFY(reused);
        QCOMPARE(reused->code(), QStringLiteral("refresh_token_already_used"));
        QCOMPARE(reused->message(), QStringLiteral("Invalid Refresh Token: Already Used"));
        QVERIFY(reused->isDeadSession());

        // A refresh token the server never issued gets a different code, refresh_token_not_found,
        // with status 400.
        const auto unknown = errorOf<AuthError>(run(client->auth().renewSession(QStringLiteral("abcdefghijkl"))));
        QVERIFY(unknown);
        QCOMPARE(unknown->code(), QStringLiteral("refresh_token_not_found"));
        QCOMPARE(unknown->message(), QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
        QCOMPARE(unknown->status(), 400);
    }

    void signOutEndsTheSessionEverywhere()
    {
        REQUIRE_SERVER();
        auto client = serverClient();
        auto events = client->auth().authStateChanges();
        const Session session = signIn(*client);
        // Sign-out clears the local session and emits SignedOut after SignedIn.
        run(client->auth().signOut()).get();
        QVERIFY(!client->auth().currentSession());
        QCOMPARE(drain(events), (QList<AuthChangeEvent>{AuthChangeEvent::InitialSession, AuthChangeEvent::SignedIn,
                                                        AuthChangeEvent::SignedOut}));

        // A fresh client proves the server ended the session too: the old refresh token is
        // refused.
        const auto outcome = run(serverClient()->auth().renewSession(session.refreshToken));
        const auto error = errorOf<AuthError>(outcome);
        QVERIFY(error);
        QCOMPARE(error->status(), 400);
        QVERIFY2(error->message().toLower().contains(QStringLiteral("invalid refresh token")),
                 qPrintable(error->message()));
        // Signing out again without a session is quiet.
        QVERIFY(!run(client->auth().signOut()).error);
    }

    void eventsArriveInOrder()
    {
        REQUIRE_SERVER();
        auto client = serverClient();
        auto events = client->auth().authStateChanges();
        QList<AuthChangeEvent> signalled;
        // The signal carries only changes, so its list below lacks the InitialSession that the
        // stream delivers first.
        connect(&client->auth(), &SupabaseAuthClient::authStateChanged, this,
                [&signalled](const AuthStateChange &change) { signalled << change.event; });
        const Session session = signIn(*client);
        const Session renewed = run(client->auth().renewSession()).get();
        run(client->auth().signOut()).get();

        QCOMPARE(run(events.next()).get()->event, AuthChangeEvent::InitialSession);
        const auto signedIn = *run(events.next()).get();
        QCOMPARE(signedIn.event, AuthChangeEvent::SignedIn);
        // Each event carries the session it produced, so the tokens can be matched against the
        // calls' results.
        QCOMPARE(signedIn.session->accessToken, session.accessToken);
        const auto refreshed = *run(events.next()).get();
        QCOMPARE(refreshed.event, AuthChangeEvent::TokenRefreshed);
        QCOMPARE(refreshed.session->refreshToken, renewed.refreshToken);
        const auto signedOut = *run(events.next()).get();
        QCOMPARE(signedOut.event, AuthChangeEvent::SignedOut);
        // SignedOut carries no session.
        QVERIFY(!signedOut.session);
        QCOMPARE(signalled, (QList<AuthChangeEvent>{AuthChangeEvent::SignedIn, AuthChangeEvent::TokenRefreshed,
                                                    AuthChangeEvent::SignedOut}));

        // A late subscriber starts from the current state.
        auto late = client->auth().authStateChanges();
        // After sign-out, a late stream starts with InitialSession and no session.
        const auto initial = *run(late.next()).get();
        QCOMPARE(initial.event, AuthChangeEvent::InitialSession);
        QVERIFY(!initial.session);
    }

    void concurrentRenewalsShareOneRequest()
    {
        REQUIRE_SERVER();
        auto client = serverClient();
        const Session session = signIn(*client);
        auto events = client->auth().authStateChanges();
        // With 30 seconds of the session left, both fetchCurrentSession calls decide to renew.
        g_clockShift = session.expiresIn - 30; // inside the renewal margin
        // All three tasks are created before any is awaited, so their renewals overlap.
        auto a = client->auth().fetchCurrentSession();
        auto b = client->auth().fetchCurrentSession();
        auto c = client->auth().renewSession();
        // The first result already has a new refresh token, and the other two must match it.
        const Session first = run(std::move(a)).get();
        QVERIFY(first.refreshToken != session.refreshToken);
        QCOMPARE(run(std::move(b)).get().refreshToken, first.refreshToken);
        QCOMPARE(run(std::move(c)).get().refreshToken, first.refreshToken);
        QCOMPARE(client->auth().currentSession()->refreshToken, first.refreshToken);
        // One TokenRefreshed event with one shared token shows that the three callers were served
        // by a single renewal.
        QCOMPARE(drain(events),
                 (QList<AuthChangeEvent>{AuthChangeEvent::InitialSession, AuthChangeEvent::TokenRefreshed}));
    }

    void signOutDuringARenewalIsNotUndone()
    {
        REQUIRE_SERVER();
        auto client = serverClient();
        signIn(*client);
        // The server ends the session only after the renewal went through.
        m_backend.control("POST", QStringLiteral("/faults"), {{"path", "/auth/v1/logout"}, {"delay_ms", 500}});
        auto renewal = client->auth().renewSession();
        auto signOut = client->auth().signOut(); // removes the local session before its request
        const auto error = errorOf<AuthError>(run(std::move(renewal)));
        QVERIFY(error);
        // The renewal's result arrives after the local sign-out and is thrown away with kind
        // RefreshDiscarded, rather than restoring a session.
        QCOMPARE(error->kind(), AuthError::Kind::RefreshDiscarded);
        QVERIFY(!run(std::move(signOut)).error);
        // No session comes back once both tasks have finished.
        QVERIFY(!client->auth().currentSession());
    }

    void automaticRefreshRenewsNearExpiry()
    {
        REQUIRE_SERVER();
        auto client = serverClient();
        const Session session = signIn(*client);
        auto events = client->auth().authStateChanges();
        client->auth().startAutoRefresh();
        // 200 ms is about four 50 ms ticks, none of which renews a session far from expiry.
        QTest::qWait(200);
        QCOMPARE(drain(events), QList<AuthChangeEvent>{AuthChangeEvent::InitialSession}); // far from expiry

        g_clockShift = session.expiresIn - 100; // under two minutes left
        // Waits up to 5 seconds for the tick to notice the shifted clock and renew.
        const auto refreshed = *run(events.next(), std::chrono::seconds(5)).get();
        QCOMPARE(refreshed.event, AuthChangeEvent::TokenRefreshed);
        // Resets the clock before stopping, so no tick in between sees the shifted time.
        g_clockShift = 0;
        client->auth().stopAutoRefresh();
        QVERIFY(!client->auth().isAutoRefreshing());
        QVERIFY(client->auth().currentSession()->refreshToken != session.refreshToken);
    }

    void deadSessionIsDroppedOnlyAfterExpiry()
    {
        REQUIRE_SERVER();
        auto client = serverClient();
        const Session session = signIn(*client);
        // Another device ends every session of the user.
        auto other = serverClient();
        // The other client acts as a second device holding the same tokens.
        run(other->auth().installSession(session.accessToken, session.refreshToken)).get();
        run(other->auth().signOut()).get();

        auto events = client->auth().authStateChanges();
        // 30 seconds left triggers a renewal, which the server refuses. The still-valid session is
        // kept, so the same access token comes back.
        g_clockShift = session.expiresIn - 30; // still valid: the failed renewal keeps it
        QCOMPARE(run(client->auth().fetchCurrentSession()).get().accessToken, session.accessToken);
        // Past expiry, the failed renewal drops the session and raises a dead-session error. The
        // only event is SignedOut.
        g_clockShift = session.expiresIn + 5; // expired: the dead session goes
        const auto error = errorOf<AuthError>(run(client->auth().fetchCurrentSession()));
        QVERIFY(error);
        QVERIFY(error->isDeadSession());
        QVERIFY(!client->auth().currentSession());
        QCOMPARE(drain(events), (QList<AuthChangeEvent>{AuthChangeEvent::InitialSession, AuthChangeEvent::SignedOut}));
    }

    void providerSignInWithPkce()
    {
        REQUIRE_SERVER();
        auto storage = std::make_shared<MemorySessionStorage>();
        auto client = serverClient(storage);
        auto events = client->auth().authStateChanges();
        const QUrl redirect(QStringLiteral("tindrel://auth-callback"));
        QUrl callback;
        // The browser step: the client hands it the authorization URL and redirect URL, and awaits
        // the callback URL it returns. recordCallback keeps that URL for the reuse check below.
        const auto launch = [&callback](const QUrl &authorizationUrl, const std::optional<QUrl> &redirectUrl) {
            return recordCallback(followSignIn(authorizationUrl, redirectUrl->toString()), &callback);
        };
        // Passes no scopes and one extra parameter. The returned session comes from exchanging the
        // callback's code.
        const Session session = run(client->auth().startProviderSignIn(
                                        QStringLiteral("google"), redirect, std::nullopt,
                                        {{QStringLiteral("prompt"), QStringLiteral("select_account")}}, launch))
                                    .get();
        QCOMPARE(session.user.email, seedEmail);
        QCOMPARE(drain(events), (QList<AuthChangeEvent>{AuthChangeEvent::InitialSession, AuthChangeEvent::SignedIn}));
        // The verifier is removed once the exchange succeeds.
        QVERIFY(!storage->retrieve(client->auth().codeVerifierKey()));
        QVERIFY2(QUrlQuery(callback).hasQueryItem(QStringLiteral("code")), qPrintable(callback.toString()));

        // The same code again, even with a pending verifier: single use.
        client->auth().prepareProviderSignIn(QStringLiteral("google"), redirect, std::nullopt, {});
        const auto reused = errorOf<AuthError>(run(client->auth().sessionFromUrl(callback)));
        QVERIFY(reused);
        // The server no longer knows the flow behind this code, and answers 404. The earlier
        // session stays current.
        QCOMPARE(reused->code(), QStringLiteral("flow_state_not_found"));
        QCOMPARE(reused->status(), 404);
        QCOMPARE(client->auth().currentSession()->accessToken, session.accessToken);
    }

    void pkceExchangeWithTheWrongVerifierFails()
    {
        REQUIRE_SERVER();
        auto storage = std::make_shared<MemorySessionStorage>();
        auto client = serverClient(storage);
        const QUrl redirect(QStringLiteral("tindrel://auth-callback"));
        const QUrl authorizationUrl =
            client->auth().prepareProviderSignIn(QStringLiteral("google"), redirect, std::nullopt, {});
        const QUrl callback = run(followSignIn(authorizationUrl, redirect.toString())).get();
        // Overwrites the stored verifier with an unrelated one, so it no longer matches the
        // challenge sent earlier.
        storage->store(client->auth().codeVerifierKey(), pkce::generateVerifier().toUtf8());
        const auto error = errorOf<AuthError>(run(client->auth().sessionFromUrl(callback)));
        QVERIFY(error);
        QCOMPARE(error->code(), QStringLiteral("bad_code_verifier"));
        QVERIFY(!client->auth().currentSession());
        // The wrong verifier is cleared even though the exchange failed.
        QVERIFY(!storage->retrieve(client->auth().codeVerifierKey()));
    }

    void cancelledProviderSignInReportsTheRedirectError()
    {
        REQUIRE_SERVER();
        auto client = serverClient();
        // Answers the sign-in page with cancel, so the server redirects back with an access_denied
        // error.
        const auto launch = [](const QUrl &authorizationUrl, const std::optional<QUrl> &redirectUrl) {
            return followSignIn(authorizationUrl, redirectUrl->toString(), QStringLiteral("cancel"));
        };
        const auto outcome = run(client->auth().startProviderSignIn(
            QStringLiteral("google"), QUrl(QStringLiteral("tindrel://auth-callback")), std::nullopt, {}, launch));
        const auto error = errorOf<AuthError>(outcome);
        QVERIFY2(error, qPrintable(tindrel::test::errorText(outcome)));
        QCOMPARE(error->kind(), AuthError::Kind::CallbackError);
        QCOMPARE(error->oauthError(), QStringLiteral("access_denied"));
        QVERIFY(!error->message().isEmpty());
        // A cancelled sign-in leaves no session.
        QVERIFY(!client->auth().currentSession());
    }

    void failedLaunchForgetsTheVerifier()
    {
        auto storage = std::make_shared<MemorySessionStorage>();
        auto client = makeClient(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("anon"), storage);
        // Fails before any request, so this test needs no server.
        const auto launch = [](const QUrl &, const std::optional<QUrl> &) { return failLaunch(); };
        const auto outcome = run(client->auth().startProviderSignIn(
            QStringLiteral("google"), QUrl(QStringLiteral("tindrel://auth-callback")), std::nullopt, {}, launch));
        // The launch error reaches the caller with its text unchanged, not wrapped in an
        // AuthError.
        QCOMPARE(tindrel::test::errorText(outcome), QStringLiteral("browser closed"));
        // The verifier stored for this attempt is removed when the launch fails.
        QVERIFY(!storage->retrieve(client->auth().codeVerifierKey()));
    }

    void refusedSecondProviderSignInLeavesTheRunningOneAlone()
    {
        REQUIRE_SERVER();
        auto storage = std::make_shared<MemorySessionStorage>();
        auto client = serverClient(storage);
        const QUrl redirect(QStringLiteral("tindrel://auth-callback"));
        EventStream<int> gate;
        // Captures gate by value; the test expects the push below to reach the copy held here.
        const auto slowLaunch = [gate](const QUrl &authorizationUrl, const std::optional<QUrl> &redirectUrl) {
            return signInAfter(gate, authorizationUrl, redirectUrl->toString());
        };
        // Started but not awaited until the gate opens, so this attempt is still pending when the
        // second one runs.
        auto running =
            client->auth().startProviderSignIn(QStringLiteral("google"), redirect, std::nullopt, {}, slowLaunch);
        // A second attempt is refused by the browser step (one attempt at a time).
        const auto refused = [](const QUrl &, const std::optional<QUrl> &) { return failLaunch(); };
        // The second attempt must fail, through its own refusing launch.
        QVERIFY(run(client->auth().startProviderSignIn(QStringLiteral("google"), redirect, std::nullopt, {}, refused))
                    .error);
        // Lets the first attempt's browser step go ahead.
        gate.push(1);
        const auto outcome = run(std::move(running));
        QVERIFY2(!outcome.error, qPrintable(tindrel::test::errorText(outcome)));
        QCOMPARE(outcome.value->user.email, seedEmail);
        // The first attempt finishes normally and leaves no verifier behind.
        QVERIFY(!storage->retrieve(client->auth().codeVerifierKey()));
    }

    // Destroying the client deletes its HTTP session under pending replies; every waiter,
    // those sharing a renewal included, must still come back, with an error.
    void destroyedClientEndsItsPendingRequests()
    {
        // A listener that never replies keeps every request pending until the client goes away.
        QTcpServer silent; // accepts and never answers
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        int accepted = 0;
        // Accepted sockets are parented to the server and never read, so each connection stays
        // open without an answer.
        connect(&silent, &QTcpServer::newConnection, &silent, [&silent, &accepted] {
            while (silent.hasPendingConnections()) {
                silent.nextPendingConnection();
                ++accepted;
            }
        });
        auto client =
            makeClient(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())), QStringLiteral("anon"));
        auto renewal = client->auth().renewSession(QStringLiteral("refresh-1"));
        // Same refresh token as the line above, so this call is expected to join that renewal.
        auto sharer = client->auth().renewSession(QStringLiteral("refresh-1"));
        auto call = client->functions().invoke(QStringLiteral("hello"), {});
        // Two connections, one for the shared renewal and one for the function call, confirm that
        // both requests are in flight before the client is destroyed.
        QTRY_COMPARE(accepted, 2);
        client.reset();

        // finished shows the task ended within 5 seconds instead of timing out.
        const auto renewed = run(std::move(renewal), std::chrono::seconds(5));
        QVERIFY(renewed.finished);
        const auto error = errorOf<AuthError>(renewed);
        QVERIFY(error);
        // A request cut off this way is marked retryable.
        QVERIFY(error->isRetryable());
        // The caller sharing the renewal also comes back with an AuthError.
        QVERIFY(errorOf<AuthError>(run(std::move(sharer), std::chrono::seconds(5))));
        const auto called = run(std::move(call), std::chrono::seconds(5));
        QVERIFY(called.finished);
        // The function call, outside the auth client, also ends with an error.
        QVERIFY(called.error);
    }

    void sessionMissingWhenNothingStored()
    {
        auto client = makeClient(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("anon"));
        const auto error = errorOf<AuthError>(run(client->auth().fetchCurrentSession()));
        QVERIFY(error);
        // With nothing stored, the client reports SessionMissing.
        QCOMPARE(error->kind(), AuthError::Kind::SessionMissing);
    }
};

TINDREL_TEST_GUILESS_MAIN(TestSupabaseAuth)
#include "tst_supabaseauth.moc"
