// The auth server subset of the local backend, spoken to over HTTP as a client would.
#include "support/BackendProcess.h"

#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <vector>

using namespace tindrel::test;

namespace {

// Asks for the dated error shape: `code` and `message` in the body plus an x-sb-error-code header,
// as tokenErrors checks against the legacy shape.
const HeaderList dated{{"X-Supabase-Api-Version", "2024-01-01"}};

// Decodes only the middle, base64url segment without checking the signature. A token that does not
// split into exactly three parts yields an empty object, so every claim comparison on it fails.
QJsonObject jwtClaims(const QString &token)
{
    const QStringList parts = token.split(u'.');
    if (parts.size() != 3)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding)).object();
}

// Shared by authorizePath's default challenge and the code exchanges; a flow started with the
// default challenge accepts only this exact value.
const QByteArray verifier = "3fa9c1d2e4b5a6978877665544332211aabbccddeeff00112233445566778899";

// The s256 method: SHA-256 of the verifier, base64url-encoded without padding, so the 32-byte
// digest always gives 43 characters.
QByteArray challengeFor(const QByteArray &codeVerifier)
{
    return QCryptographicHash::hash(codeVerifier, QCryptographicHash::Sha256)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString authorizePath(const QString &redirect = QStringLiteral("tindrel://auth-callback"),
                      const QByteArray &challenge = challengeFor(verifier))
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("provider"), QStringLiteral("google"));
    query.addQueryItem(QStringLiteral("redirect_to"), QString::fromLatin1(QUrl::toPercentEncoding(redirect)));
    query.addQueryItem(QStringLiteral("code_challenge"), QString::fromLatin1(challenge));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("s256"));
    return QStringLiteral("/auth/v1/authorize?") + query.toString(QUrl::FullyEncoded);
}

// Copies `more`, the dated header by default, and appends the Authorization header, so callers can
// pass an empty list to drop the dated header.
HeaderList bearer(const QString &token, const HeaderList &more = dated)
{
    HeaderList headers = more;
    headers.append({"Authorization", "Bearer " + token.toLatin1()});
    return headers;
}

} // namespace

class TestLocalBackendAuth : public QObject {
    Q_OBJECT

private:
    BackendProcess m_backend;
    int m_users = 0;

    // A fresh account per test, so tests do not share sessions.
    QString newUser(const QString &password = tindrel::test::markedPassword)
    {
        // The counter makes each address unique within one server run: user1, user2, and so on.
        const QString email = QStringLiteral("user%1@example.com").arg(++m_users);
        m_backend.createUser(email, password);
        return email;
    }

    // Always asks for the dated error shape, so failures carry a string `code`.
    HttpResult refresh(const QString &token)
    {
        return m_backend.postJson(QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                                  QJsonObject{{"refresh_token", token}}, dated);
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_backend.start(&error), qPrintable(error));
    }

    void passwordGrantReturnsASession()
    {
        const QString email = newUser();
        const HttpResult reply = m_backend.postJson(QStringLiteral("/auth/v1/token?grant_type=password"),
                                                    QJsonObject{{"email", email},
                                                                {"password", tindrel::test::markedPassword},
                                                                {"gotrue_meta_security", QJsonObject{}}},
                                                    dated);
        QCOMPARE(reply.status, 200);
        const QJsonObject session = reply.json();
        QCOMPARE(session.value("token_type").toString(), QStringLiteral("bearer"));
        // expires_in of 3600 is the lifetime that expiredAccessTokenIsRefusedButRefreshWorks steps
        // past with 3700 s.
        QCOMPARE(session.value("expires_in").toInt(), 3600);
        // At least 12 characters; the "short refresh token" row shows a 3-character token refused
        // before any lookup.
        QVERIFY(session.value("refresh_token").toString().size() >= 12);
        const QJsonObject user = session.value("user").toObject();
        // QVERIFY2 names the missing member, so a failure says which field is absent.
        for (const char *member : {"id", "aud", "app_metadata", "user_metadata", "created_at", "identities"})
            QVERIFY2(user.contains(QLatin1String(member)), member);
        QCOMPARE(user.value("email").toString(), email);

        const QJsonObject claims = jwtClaims(session.value("access_token").toString());
        QCOMPARE(claims.value("sub").toString(), user.value("id").toString());
        QCOMPARE(claims.value("role").toString(), QStringLiteral("authenticated"));
        QCOMPARE(claims.value("aud").toString(), QStringLiteral("authenticated"));
        // The token's exp claim and the session's expires_at must be the same instant.
        QCOMPARE(claims.value("exp").toInteger(), session.value("expires_at").toInteger());
        QVERIFY(!claims.value("session_id").toString().isEmpty());

        const HttpResult me = m_backend.send("GET", QStringLiteral("/auth/v1/user"), {},
                                             bearer(session.value("access_token").toString()));
        QCOMPARE(me.status, 200);
        QCOMPARE(me.json().value("id").toString(), user.value("id").toString());
    }

    void tokenErrors_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        // %1 is replaced in tokenErrors by the fresh user's address, so this row has an account to
        // fail against.
        QTest::newRow("wrong password") << "password" << QByteArray(R"({"email":"%1","password":"nope"})") << 400
                                        << "invalid_credentials"
                                        << "Invalid login credentials";
        // Expects exactly the same reply as a wrong password for an existing account.
        QTest::newRow("unknown user") << "password" << QByteArray(R"({"email":"ghost@example.com","password":"x"})")
                                      << 400 << "invalid_credentials"
                                      << "Invalid login credentials";
        QTest::newRow("no email or phone")
            << "password" << QByteArray(R"({"password":"x"})") << 400 << "validation_failed"
            << "missing email or phone";
        // An empty message column means only status and code are checked.
        QTest::newRow("email not a string")
            << "password" << QByteArray(R"({"email":42,"password":"x"})") << 400 << "bad_json"
            << "";
        QTest::newRow("not json") << "password" << QByteArray("email=a") << 400 << "bad_json"
                                  << "";
        QTest::newRow("json array") << "password" << QByteArray("[1,2]") << 400 << "bad_json"
                                    << "";
        // The grant name travels in the query, not the body; an unknown one fails under the
        // invalid_credentials code.
        QTest::newRow("unknown grant") << "magic" << QByteArray("{}") << 400 << "invalid_credentials"
                                       << "unsupported_grant_type";
        QTest::newRow("short refresh token")
            << "refresh_token" << QByteArray(R"({"refresh_token":"abc"})") << 400 << "validation_failed"
            << "Refresh token is not valid";
        // Thirty characters pass the length check, so this row reaches the lookup and gets the
        // not-found code instead of validation_failed.
        QTest::newRow("unknown refresh token")
            << "refresh_token" << QByteArray(R"({"refresh_token":"abcdefghijklmnopqrstuvwxyz0123"})") << 400
            << "refresh_token_not_found"
            << "Invalid Refresh Token: Refresh Token Not Found";
        QTest::newRow("pkce without verifier")
            << "pkce" << QByteArray(R"({"auth_code":"x"})") << 400 << "validation_failed"
            << "invalid request: both auth code and code verifier should be non-empty";
        QTest::newRow("pkce unknown code")
            << "pkce" << QByteArray(R"({"auth_code":"00000000-0000-4000-8000-000000000000","code_verifier":"v"})")
            << 404 << "flow_state_not_found"
            << "invalid flow state, no valid flow state found";
    }

    // Both error shapes: the dated one the clients ask for and the legacy one.
    void tokenErrors()
    {
        QFETCH(QString, query);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, message);
        const QString email = newUser();
        // A fresh user is made for every row, even rows whose body has no placeholder.
        body.replace("%1", email.toUtf8());
        const QString path = QStringLiteral("/auth/v1/token?grant_type=") + query;

        // This local `dated` hides the namespace-level one, which is why the header is written out
        // here.
        const HttpResult dated = m_backend.send("POST", path, body, {{"X-Supabase-Api-Version", "2024-01-01"}});
        QCOMPARE(dated.status, status);
        QCOMPARE(dated.json().value("code").toString(), code);
        if (!message.isEmpty())
            QCOMPARE(dated.json().value("message").toString(), message);
        QCOMPARE(dated.header("x-sb-error-code"), code.toUtf8());
        QCOMPARE(dated.header("X-Supabase-Api-Version"), QByteArray("2024-01-01"));

        const HttpResult legacy = m_backend.send("POST", path, body);
        QCOMPARE(legacy.status, status);
        // Legacy shape: `code` holds the HTTP status as a number, the string code moves to
        // error_code, and the text to msg.
        QCOMPARE(legacy.json().value("code").toInt(), status);
        QCOMPARE(legacy.json().value("error_code").toString(), code);
        if (!message.isEmpty())
            QCOMPARE(legacy.json().value("msg").toString(), message);
    }

    void apiKeyIsRequired_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << QByteArray() << "No API key found in request";
        QTest::newRow("wrong") << QByteArray("not-the-key") << "Invalid API key";
    }

    void apiKeyIsRequired()
    {
        QFETCH(QByteArray, key);
        QFETCH(QString, message);
        // Both the auth service and the functions gateway must refuse without a valid key, with
        // the same status and message.
        for (const QString &path :
             {QStringLiteral("/auth/v1/token?grant_type=password"), QStringLiteral("/functions/v1/history")}) {
            // The "missing" row passes an empty key value and expects the no-key message.
            const HttpResult reply = m_backend.send("POST", path, "{}", {{"apikey", key}});
            QCOMPARE(reply.status, 401);
            QCOMPARE(reply.json().value("message").toString(), message);
        }
    }

    void refreshRotatesAndToleratesTheLastToken()
    {
        const QString email = newUser();
        const QJsonObject first = m_backend.signIn(email, tindrel::test::markedPassword);
        const QString t1 = first.value("refresh_token").toString();

        // Sequence traced below: t1 gives t2; t1 again gives t2 once more; t2 gives t3; t1 a third
        // time counts as reuse and revokes the session, so t3 and the newest access token die with
        // it.
        const HttpResult second = refresh(t1);
        QCOMPARE(second.status, 200);
        const QString t2 = second.json().value("refresh_token").toString();
        QVERIFY(t2 != t1);
        // Rotation keeps the same session: the session_id claim must not change.
        QCOMPARE(jwtClaims(second.json().value("access_token").toString()).value("session_id"),
                 jwtClaims(first.value("access_token").toString()).value("session_id"));

        // A client that lost the reply presents t1 again: it gets the current token, t2.
        const HttpResult replay = refresh(t1);
        QCOMPARE(replay.status, 200);
        // The replay gets the existing t2, not a freshly minted token.
        QCOMPARE(replay.json().value("refresh_token").toString(), t2);

        const HttpResult third = refresh(t2);
        QCOMPARE(third.status, 200);
        const QString t3 = third.json().value("refresh_token").toString();

        // t1 is now two generations old: reuse ends the whole session.
        const HttpResult reused = refresh(t1);
        QCOMPARE(reused.status, 400);
        QCOMPARE(reused.json().value("code").toString(), QStringLiteral("refresh_token_already_used"));
        QCOMPARE(reused.json().value("message").toString(), QStringLiteral("Invalid Refresh Token: Already Used"));
        // After reuse, even the newest token, t3, is unknown.
        QCOMPARE(refresh(t3).json().value("code").toString(), QStringLiteral("refresh_token_not_found"));
        const HttpResult me = m_backend.send("GET", QStringLiteral("/auth/v1/user"), {},
                                             bearer(third.json().value("access_token").toString()));
        // The access token from the third refresh is still unexpired, yet /user refuses it because
        // its session is gone.
        QCOMPARE(me.status, 403);
        QCOMPARE(me.json().value("code").toString(), QStringLiteral("session_not_found"));
    }

    // The previous token is answered with the current one only for a few seconds after the
    // rotation; later, it counts as reuse and ends the session.
    void replayedRefreshTokenWorksOnlyBriefly()
    {
        const QString email = newUser();
        const QString t1 = m_backend.signIn(email, tindrel::test::markedPassword).value("refresh_token").toString();
        const HttpResult second = refresh(t1);
        QCOMPARE(second.status, 200);
        const QString t2 = second.json().value("refresh_token").toString();
        // 11 s moves past the replay allowance.
        m_backend.control(QStringLiteral("/clock"), QJsonObject{{"advance_seconds", 11}});
        const HttpResult late = refresh(t1);
        const HttpResult current = refresh(t2);
        // The clock is put back straight after the requests and before any check, so a failing
        // QCOMPARE, which returns early, does not leave later tests running on a shifted clock.
        m_backend.control(QStringLiteral("/clock"), QJsonObject{{"advance_seconds", -11}});
        QCOMPARE(late.status, 400);
        QCOMPARE(late.json().value("code").toString(), QStringLiteral("refresh_token_already_used"));
        // The reuse also ended t2's session.
        QCOMPARE(current.json().value("code").toString(), QStringLiteral("refresh_token_not_found"));
    }

    // A database that refuses writes must never yield tokens for a session it did not store,
    // nor lose the session a refresh or sign-out could not change.
    void refusedWritesFailWithoutHandingOutTokens()
    {
        const QString email = newUser();
        const QJsonObject session = m_backend.signIn(email, tindrel::test::markedPassword);
        const QString access = session.value("access_token").toString();
        const QString refreshToken = session.value("refresh_token").toString();
        QCOMPARE(m_backend.control(QStringLiteral("/database"), QJsonObject{{"read_only", true}}).status, 204);
        // Restores writes if a check returns early; dismissed below so the final restore can check
        // its own status.
        auto writable =
            qScopeGuard([this] { m_backend.control(QStringLiteral("/database"), QJsonObject{{"read_only", false}}); });

        auto verifyFailure = [](const HttpResult &result) {
            QCOMPARE(result.status, 500);
            QCOMPARE(result.json().value("code").toString(), QStringLiteral("unexpected_failure"));
            // Besides the status, no reply may carry tokens.
            QVERIFY(!result.json().contains("access_token"));
        };
        const QJsonObject credentials{{"email", email}, {"password", tindrel::test::markedPassword}};
        verifyFailure(m_backend.postJson(QStringLiteral("/auth/v1/token?grant_type=password"), credentials, dated));
        // The legacy shape reports the same failure under error_code.
        const HttpResult legacy = m_backend.postJson(QStringLiteral("/auth/v1/token?grant_type=password"), credentials);
        QCOMPARE(legacy.status, 500);
        QCOMPARE(legacy.json().value("error_code").toString(), QStringLiteral("unexpected_failure"));
        verifyFailure(refresh(refreshToken));
        verifyFailure(m_backend.send("POST", QStringLiteral("/auth/v1/logout"), {}, bearer(access)));
        // Starting a sign-in flow stores flow state too, so it fails the same way.
        verifyFailure(m_backend.send("GET", authorizePath(), {}, dated));

        writable.dismiss();
        QCOMPARE(m_backend.control(QStringLiteral("/database"), QJsonObject{{"read_only", false}}).status, 204);
        // With writes back, the old access token still works and the old refresh token still
        // rotates, so the failed refresh and sign-out left the session untouched.
        QCOMPARE(m_backend.send("GET", QStringLiteral("/auth/v1/user"), {}, bearer(access)).status, 200);
        const HttpResult renewed = refresh(refreshToken);
        QCOMPARE(renewed.status, 200);
        QVERIFY(renewed.json().value("refresh_token").toString() != refreshToken);
        QCOMPARE(m_backend.postJson(QStringLiteral("/auth/v1/token?grant_type=password"), credentials, dated).status,
                 200);
    }

    void logoutScopes_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<bool>("callerSurvives");
        QTest::addColumn<bool>("otherSurvives");
        QTest::newRow("global") << "global" << false << false;
        QTest::newRow("default is global") << "" << false << false;
        // Each row says which of the two sessions stays alive: global ends both, an empty scope
        // acts as global, local ends only the caller's, others ends only the other one.
        QTest::newRow("local") << "local" << false << true;
        QTest::newRow("others") << "others" << true << false;
    }

    void logoutScopes()
    {
        QFETCH(QString, scope);
        QFETCH(bool, callerSurvives);
        QFETCH(bool, otherSurvives);
        const QString email = newUser();
        const QJsonObject caller = m_backend.signIn(email, tindrel::test::markedPassword);
        // Two sign-ins to the same account make two sessions, so each scope's reach can be seen.
        const QJsonObject other = m_backend.signIn(email, tindrel::test::markedPassword);
        const QString path =
            scope.isEmpty() ? QStringLiteral("/auth/v1/logout") : QStringLiteral("/auth/v1/logout?scope=") + scope;
        const HttpResult out = m_backend.send("POST", path, {}, bearer(caller.value("access_token").toString()));
        QCOMPARE(out.status, 204);
        QVERIFY(out.body.isEmpty());

        // A live session answers /user and refreshes; a dead one fails both ways, with the
        // codes clients act on.
        auto verifyState = [this](const QJsonObject &session, bool survives) {
            const HttpResult me = m_backend.send("GET", QStringLiteral("/auth/v1/user"), {},
                                                 bearer(session.value("access_token").toString()));
            const HttpResult renewed = refresh(session.value("refresh_token").toString());
            // A dead session gives 403 on /user and 400 on refresh; a live one gives 200 for both.
            QCOMPARE(me.status, survives ? 200 : 403);
            QCOMPARE(renewed.status, survives ? 200 : 400);
            if (!survives) {
                QCOMPARE(me.json().value("code").toString(), QStringLiteral("session_not_found"));
                QCOMPARE(renewed.json().value("code").toString(), QStringLiteral("refresh_token_not_found"));
            }
        };
        verifyState(caller, callerSurvives);
        verifyState(other, otherSurvives);
    }

    void logoutAndUserRejectBadTokens_data()
    {
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        // "anon" and "tampered" are placeholders, swapped for the real anonymous key or a forged
        // token at the top of the test.
        QTest::newRow("no bearer") << QByteArray() << 401 << "no_authorization";
        QTest::newRow("garbage") << QByteArray("Bearer abc.def") << 403 << "bad_jwt";
        QTest::newRow("anonymous key") << QByteArray("anon") << 403 << "bad_jwt";
        QTest::newRow("tampered") << QByteArray("tampered") << 403 << "bad_jwt";
    }

    void logoutAndUserRejectBadTokens()
    {
        QFETCH(QByteArray, authorization);
        QFETCH(int, status);
        QFETCH(QString, code);
        if (authorization == "anon") {
            authorization = "Bearer " + m_backend.anonKey();
        } else if (authorization == "tampered") {
            const QString token =
                m_backend.signIn(newUser(), tindrel::test::markedPassword).value("access_token").toString();
            QByteArray forged = token.toLatin1();
            // Changes the third-to-last character, choosing 'B' when it was 'A', so the byte
            // always differs from the original.
            forged[forged.size() - 3] = forged[forged.size() - 3] == 'A' ? 'B' : 'A';
            authorization = "Bearer " + forged;
        }
        HeaderList headers = dated;
        if (!authorization.isEmpty())
            headers.append({"Authorization", authorization});
        const HttpResult user = m_backend.send("GET", QStringLiteral("/auth/v1/user"), {}, headers);
        QCOMPARE(user.status, status);
        QCOMPARE(user.json().value("code").toString(), code);
        // Sign-out must refuse the same headers with the same status as /user.
        const HttpResult out = m_backend.send("POST", QStringLiteral("/auth/v1/logout"), {}, headers);
        QCOMPARE(out.status, status);
    }

    void unknownLogoutScopeIsRefused()
    {
        const QJsonObject session = m_backend.signIn(newUser(), tindrel::test::markedPassword);
        const HttpResult out = m_backend.send("POST", QStringLiteral("/auth/v1/logout?scope=everyone"), {},
                                              bearer(session.value("access_token").toString()));
        QCOMPARE(out.status, 400);
        QCOMPARE(out.json().value("message").toString(), QStringLiteral("Unsupported logout scope \"everyone\""));
    }

    void expiredAccessTokenIsRefusedButRefreshWorks()
    {
        const QJsonObject session = m_backend.signIn(newUser(), tindrel::test::markedPassword);
        // 3700 s is past the 3600 s lifetime of the access token, so its exp is in the past.
        QCOMPARE(m_backend.control(QStringLiteral("/clock"), QJsonObject{{"advance_seconds", 3700}}).status, 200);
        const HttpResult me = m_backend.send("GET", QStringLiteral("/auth/v1/user"), {},
                                             bearer(session.value("access_token").toString()));
        QCOMPARE(me.status, 403);
        QCOMPARE(me.json().value("code").toString(), QStringLiteral("bad_jwt"));
        QVERIFY(me.json().value("message").toString().contains(QLatin1String("token is expired")));
        // An expired access token does not end the session: its refresh token still rotates, and
        // the new access token is accepted.
        const HttpResult renewed = refresh(session.value("refresh_token").toString());
        QCOMPARE(renewed.status, 200);
        const HttpResult again = m_backend.send("GET", QStringLiteral("/auth/v1/user"), {},
                                                bearer(renewed.json().value("access_token").toString()));
        QCOMPARE(again.status, 200);
    }

    // The browser part of Google sign-in: the stand-in page, its form, the redirect with a
    // code; then the app's exchange of that code, which works once and only with the verifier.
    void pkceSignInRoundTrip()
    {
        const HttpResult page = m_backend.send("GET", authorizePath(), {}, {{"apikey", {}}});
        QCOMPARE(page.status, 200);
        QVERIFY(page.header("Content-Type").startsWith("text/html"));
        // The flow id sits in a hidden form field of the page; the callback needs it back.
        const auto flow = QRegularExpression(QStringLiteral("name=\"flow_id\" value=\"([^\"]+)\""))
                              .match(QString::fromUtf8(page.body));
        QVERIFY(flow.hasMatch());
        QVERIFY(page.body.contains("method=\"post\""));

        const HttpResult approved = m_backend.send(
            "POST", QStringLiteral("/auth/v1/callback"),
            "flow_id=" + flow.captured(1).toLatin1() + "&email=pkce.person%40example.com&name=Pat+Doe&action=approve",
            {{"Content-Type", "application/x-www-form-urlencoded"}, {"apikey", {}}});
        QCOMPARE(approved.status, 302);
        const QUrl location(QString::fromUtf8(approved.header("Location")));
        QCOMPARE(location.scheme(), QStringLiteral("tindrel"));
        QCOMPARE(location.host(), QStringLiteral("auth-callback"));
        const QString code = QUrlQuery(location).queryItemValue(QStringLiteral("code"));
        // The code handed back in the redirect must parse as a UUID.
        QVERIFY(!QUuid::fromString(code).isNull());

        auto exchange = [this, &code](const QByteArray &codeVerifier) {
            return m_backend.postJson(
                QStringLiteral("/auth/v1/token?grant_type=pkce"),
                QJsonObject{{"auth_code", code}, {"code_verifier", QString::fromLatin1(codeVerifier)}}, dated);
        };
        // A verifier one character off is refused without using up the code: the exchange just
        // below still succeeds.
        const HttpResult wrong = exchange(verifier + "x");
        QCOMPARE(wrong.status, 400);
        QCOMPARE(wrong.json().value("code").toString(), QStringLiteral("bad_code_verifier"));
        const HttpResult session = exchange(verifier);
        QCOMPARE(session.status, 200);
        QCOMPARE(session.json().value("user").toObject().value("email").toString(),
                 QStringLiteral("pkce.person@example.com"));
        QVERIFY(!session.json().value("refresh_token").toString().isEmpty());
        // Codes are single use: a second exchange with the right verifier finds no flow.
        const HttpResult again = exchange(verifier);
        QCOMPARE(again.status, 404);
        QCOMPARE(again.json().value("code").toString(), QStringLiteral("flow_state_not_found"));
    }

    void authorizeValidatesItsParameters_data()
    {
        QTest::addColumn<QString>("path");
        // Each row breaks one parameter and leaves the rest valid; every row expects 400 with
        // validation_failed.
        QTest::newRow("unknown provider") << "/auth/v1/authorize?provider=myspace&redirect_to=tindrel%3A%2F%2Fx";
        QTest::newRow("challenge without method")
            << QStringLiteral("/auth/v1/authorize?provider=google&code_challenge=")
                   + QString::fromLatin1(challengeFor(verifier));
        // Three characters, far below the 43 of a real s256 challenge.
        QTest::newRow("short challenge")
            << "/auth/v1/authorize?provider=google&code_challenge=abc&code_challenge_method=s256";
        // A challenge of the usual length made of percent signs.
        QTest::newRow("bad characters") << "/auth/v1/authorize?provider=google&code_challenge=" + QString(43, u'%')
                                               + "25&code_challenge_method=s256";
        QTest::newRow("unknown method")
            << QStringLiteral("/auth/v1/authorize?provider=google&code_challenge_method=md5&code_challenge=")
                   + QString::fromLatin1(challengeFor(verifier));
    }

    void authorizeValidatesItsParameters()
    {
        QFETCH(QString, path);
        const HttpResult reply = m_backend.send("GET", path, {}, {{"apikey", {}}});
        QCOMPARE(reply.status, 400);
        QCOMPARE(reply.header("x-sb-error-code"), QByteArray("validation_failed"));
    }

    void signInPageCancelAndExpiry()
    {
        auto startFlow = [this](const QString &redirect) {
            const HttpResult page = m_backend.send("GET", authorizePath(redirect), {}, {{"apikey", {}}});
            return QRegularExpression(QStringLiteral("name=\"flow_id\" value=\"([^\"]+)\""))
                .match(QString::fromUtf8(page.body))
                .captured(1);
        };
        auto submit = [this](const QString &flowId, const QByteArray &action) {
            return m_backend.send("POST", QStringLiteral("/auth/v1/callback"),
                                  "flow_id=" + flowId.toLatin1() + "&email=late%40example.com&action=" + action,
                                  {{"Content-Type", "application/x-www-form-urlencoded"}, {"apikey", {}}});
        };
        // Cancel: the error travels in the query and in the fragment.
        const HttpResult cancelled = submit(startFlow(QStringLiteral("http://127.0.0.1:53682/cb?x=1")), "cancel");
        QCOMPARE(cancelled.status, 302);
        const QUrl target(QString::fromUtf8(cancelled.header("Location")));
        QCOMPARE(target.port(), 53682);
        QCOMPARE(QUrlQuery(target).queryItemValue(QStringLiteral("error")), QStringLiteral("access_denied"));
        QCOMPARE(QUrlQuery(target).queryItemValue(QStringLiteral("x")), QStringLiteral("1"));
        QCOMPARE(QUrlQuery(target.fragment()).queryItemValue(QStringLiteral("error")), QStringLiteral("access_denied"));

        // A target outside the allowed ones falls back to the site address.
        const HttpResult elsewhere = submit(startFlow(QStringLiteral("https://evil.example/steal")), "approve");
        // The code still goes out, but to the server's own site root instead of the requested
        // target.
        QVERIFY(elsewhere.header("Location").startsWith(m_backend.baseUrl().toLatin1() + "/?code="));

        // Codes die five minutes after the flow started.
        const HttpResult approved = submit(startFlow(QStringLiteral("tindrel://auth-callback")), "approve");
        const QString code =
            QUrlQuery(QUrl(QString::fromUtf8(approved.header("Location")))).queryItemValue(QStringLiteral("code"));
        // 301 s is one second past the five-minute life of a flow.
        m_backend.control(QStringLiteral("/clock"), QJsonObject{{"advance_seconds", 301}});
        const HttpResult late = m_backend.postJson(
            QStringLiteral("/auth/v1/token?grant_type=pkce"),
            QJsonObject{{"auth_code", code}, {"code_verifier", QString::fromLatin1(verifier)}}, dated);
        // Restored before the checks, so a failing check does not leave the clock shifted.
        m_backend.control(QStringLiteral("/clock"), QJsonObject{{"advance_seconds", -301}});
        // A stale code gets 422 flow_state_expired, unlike the 404 for a code that was never
        // issued or already used.
        QCOMPARE(late.status, 422);
        QCOMPARE(late.json().value("code").toString(), QStringLiteral("flow_state_expired"));
    }

    // The stand-in page asks for nothing but an address, so it must not open an account made
    // with a password: that takes the server's explicit switch, which also links Google to it.
    void googlePageOpensOnlyGoogleAccounts()
    {
        // Takes the server as a parameter so the same steps run against the second server started
        // below.
        auto approve = [](const BackendProcess &backend, const QString &email) {
            const HttpResult page = backend.send("GET", authorizePath(), {}, {{"apikey", {}}});
            const QString flow = QRegularExpression(QStringLiteral("name=\"flow_id\" value=\"([^\"]+)\""))
                                     .match(QString::fromUtf8(page.body))
                                     .captured(1);
            return backend.send("POST", QStringLiteral("/auth/v1/callback"),
                                "flow_id=" + flow.toLatin1() + "&email=" + QUrl::toPercentEncoding(email)
                                    + "&action=approve",
                                {{"Content-Type", "application/x-www-form-urlencoded"}, {"apikey", {}}});
        };
        const QString email = newUser();
        const HttpResult refused = approve(m_backend, email);
        QCOMPARE(refused.status, 200);
        QVERIFY(refused.header("Location").isEmpty());
        // Refusal comes as a 200 page with an explanation and no redirect, so no code is handed
        // out.
        QVERIFY(refused.body.contains("not made with Google"));
        const QJsonObject user = m_backend.signIn(email, tindrel::test::markedPassword).value("user").toObject();
        // The password account stays linked only to the email provider.
        QCOMPARE(user.value("app_metadata").toObject().value("providers").toArray(), QJsonArray{"email"});
        // An address first used with Google keeps working through the page.
        QCOMPARE(approve(m_backend, QStringLiteral("google.only@example.com")).status, 302);
        // Approved twice: the first approval creates the account and the second signs in to it
        // again.
        QCOMPARE(approve(m_backend, QStringLiteral("google.only@example.com")).status, 302);

        // A second server with the linking switch; it lives until the end of this function.
        BackendProcess linking({QStringLiteral("--allow-google-linking")});
        QVERIFY(linking.start());
        linking.createUser(QStringLiteral("linked@example.com"), tindrel::test::markedPassword);
        QCOMPARE(approve(linking, QStringLiteral("linked@example.com")).status, 302);
    }

    void autoApprovalSkipsThePage()
    {
        // Auto-approval answers authorize with the redirect at once, signing in the given address.
        BackendProcess quick({QStringLiteral("--auto-approve-google"), QStringLiteral("auto@example.com")});
        QVERIFY(quick.start());
        const HttpResult reply = quick.send("GET", authorizePath(), {}, {{"apikey", {}}});
        QCOMPARE(reply.status, 302);
        const QString code =
            QUrlQuery(QUrl(QString::fromUtf8(reply.header("Location")))).queryItemValue(QStringLiteral("code"));
        // Exchanged without the dated header; only the status and the user are checked.
        const HttpResult session =
            quick.postJson(QStringLiteral("/auth/v1/token?grant_type=pkce"),
                           QJsonObject{{"auth_code", code}, {"code_verifier", QString::fromLatin1(verifier)}});
        QCOMPARE(session.status, 200);
        QCOMPARE(session.json().value("user").toObject().value("email").toString(), QStringLiteral("auto@example.com"));

        // A host name, even "localhost", is no redirect target: the flow ends at the site.
        const HttpResult named = quick.send(
            "GET", QStringLiteral("/auth/v1/authorize?provider=google&redirect_to=http%3A%2F%2Flocalhost%3A5000%2Fcb"),
            {}, {{"apikey", {}}});
        QCOMPARE(named.status, 302);
        // Even a loopback host name ends at the site root, while a numeric loopback address, as in
        // the next request, is allowed.
        QVERIFY2(named.header("Location").startsWith(quick.baseUrl().toUtf8() + '/'), named.header("Location"));

        // Without a challenge the tokens come back in the fragment (implicit flow).
        const HttpResult implicit = quick.send(
            "GET", QStringLiteral("/auth/v1/authorize?provider=google&redirect_to=http%3A%2F%2F127.0.0.1%3A5000%2Fcb"),
            {}, {{"apikey", {}}});
        QCOMPARE(implicit.status, 302);
        const QUrlQuery fragment(QUrl(QString::fromUtf8(implicit.header("Location"))).fragment());
        QCOMPARE(fragment.queryItemValue(QStringLiteral("token_type")), QStringLiteral("bearer"));
        QVERIFY(!fragment.queryItemValue(QStringLiteral("refresh_token")).isEmpty());
        const HttpResult me = quick.send("GET", QStringLiteral("/auth/v1/user"), {},
                                         bearer(fragment.queryItemValue(QStringLiteral("access_token"))));
        QCOMPARE(me.status, 200);
    }

    // The file the run command hands to the app as its bundle configuration.
    void writesABundleConfiguration()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bundle.json"));
        // Started with the option that writes the configuration file to `path`.
        BackendProcess other({QStringLiteral("--write-config"), path});
        QVERIFY(other.start());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject config = QJsonDocument::fromJson(file.readAll()).object();
        // The file must point the app at this server and its key, and carry the app's callback
        // address and URL scheme.
        QCOMPARE(config.value("SupabaseURL").toString(), other.baseUrl());
        QCOMPARE(config.value("SupabaseAnonKey").toString().toLatin1(), other.anonKey());
        QCOMPARE(config.value("SupabaseRedirectURI").toString(), QStringLiteral("tindrel://auth-callback"));
        QCOMPARE(config.value("CFBundleURLTypes").toArray().first().toObject().value("CFBundleURLSchemes").toArray(),
                 QJsonArray{"tindrel"});
        QVERIFY(!config.value("CFBundleShortVersionString").toString().isEmpty());
    }

    void functionsCheckTheCaller_data()
    {
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<QString>("function");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("platformCode");
        QTest::newRow("no authorization")
            << QByteArray() << "history" << 401 << QByteArray("UNAUTHORIZED_NO_AUTH_HEADER");
        QTest::newRow("not a jwt") << QByteArray("Bearer nonsense") << "history" << 401
                                   << QByteArray("UNAUTHORIZED_INVALID_JWT_FORMAT");
        // The anonymous key gets 401 with no platform error header, unlike the two rows above.
        QTest::newRow("anonymous key") << QByteArray("anon") << "history" << 401 << QByteArray();
        // A signed-in caller makes the 404 come from the unknown name, not from authorization.
        QTest::newRow("unknown function") << QByteArray("user") << "nothing-here" << 404 << QByteArray("NOT_FOUND");
        QTest::newRow("signed in") << QByteArray("user") << "history" << 200 << QByteArray();
    }

    void functionsCheckTheCaller()
    {
        QFETCH(QByteArray, authorization);
        QFETCH(QString, function);
        QFETCH(int, status);
        QFETCH(QByteArray, platformCode);
        if (authorization == "anon")
            authorization = "Bearer " + m_backend.anonKey();
        else if (authorization == "user")
            authorization = "Bearer "
                            + m_backend.signIn(newUser(), tindrel::test::markedPassword)
                                  .value("access_token")
                                  .toString()
                                  .toLatin1();
        // No apikey header here: the functions path is checked by the caller's token alone.
        HeaderList headers{{"Content-Type", "application/json"}, {"X-Request-Id", "REQ-1"}};
        if (!authorization.isEmpty())
            headers.append({"Authorization", authorization});
        const HttpResult reply = m_backend.send("POST", QStringLiteral("/functions/v1/") + function,
                                                R"({"limit":10,"offset":0,"include_deleted":false})", headers);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.header("sb-error-code"), platformCode);
        if (status == 200) {
            // The request id sent in is echoed back on success.
            QCOMPARE(reply.header("X-Request-Id"), QByteArray("REQ-1"));
            QCOMPARE(reply.json().value("data").toArray().size(), 0);
            QCOMPARE(reply.json().value("pageInfo").toObject().value("totalCount").toInt(), 0);
        }
    }

    // Last: everything above leaves nothing behind (leaks fail the exit code under ASan).
    // Guessing is limited per address and per client, in the service's error shape; the
    // limit lifts once the window has passed. A fresh server, so earlier failures do not count.
    void passwordGuessingIsLimited()
    {
        // A fresh server starts its rate counters at zero.
        BackendProcess server;
        QVERIFY(server.start());
        server.createUser(QStringLiteral("victim@example.com"), QStringLiteral("right-pass"));
        server.createUser(QStringLiteral("other@example.com"), QStringLiteral("right-pass"));
        auto signIn = [&server](const QString &email, const QString &password) {
            return server.postJson(QStringLiteral("/auth/v1/token?grant_type=password"),
                                   QJsonObject{{"email", email}, {"password", password}}, dated);
        };
        // Ten wrong guesses against one address.
        for (int i = 0; i < 10; ++i)
            QCOMPARE(signIn(QStringLiteral("victim@example.com"), QStringLiteral("guess")).status, 400);
        // Differently capitalised and with the right password, the eleventh try is still refused,
        // so the per-address limit ignores case and also blocks correct passwords.
        const HttpResult limited = signIn(QStringLiteral("Victim@example.com"), QStringLiteral("right-pass"));
        QCOMPARE(limited.status, 429);
        QCOMPARE(limited.json().value("code").toString(), QStringLiteral("over_request_rate_limit"));
        QCOMPARE(limited.header("x-sb-error-code"), QByteArray("over_request_rate_limit"));
        QVERIFY(limited.header("retry-after").toInt() > 0);
        // Another address from the same client still gets in after those eleven tries.
        QCOMPARE(signIn(QStringLiteral("other@example.com"), QStringLiteral("right-pass")).status, 200);

        // 301 s moves past the limit window, and the address works again.
        server.control(QStringLiteral("/clock"), QJsonObject{{"advance_seconds", 301}});
        QCOMPARE(signIn(QStringLiteral("victim@example.com"), QStringLiteral("right-pass")).status, 200);

        // Per client: many addresses, each guessed a few times.
        int refusedAt = 0;
        // Stops at the first 429; refusedAt is one more than its loop index.
        for (int i = 0; i < 40 && refusedAt == 0; ++i) {
            if (signIn(QStringLiteral("nobody%1@example.com").arg(i), QStringLiteral("guess")).status == 429)
                refusedAt = i + 1;
        }
        // The first 30 addresses in this loop go through and the 31st is refused.
        QCOMPARE(refusedAt, 31);
        // The client-wide limit now blocks even a correct sign-in to an address that was never
        // guessed.
        QCOMPARE(signIn(QStringLiteral("other@example.com"), QStringLiteral("right-pass")).status, 429);
    }

    // With the real hashing cost: unknown and known addresses take alike, and guessers do not
    // hold up other requests. Figures only.
    void passwordChecksStayOffTheRequestPath()
    {
        // 60,000 iterations turn on real hashing cost instead of the cheap default.
        BackendProcess server({QStringLiteral("--password-iterations"), QStringLiteral("60000")});
        QVERIFY(server.start());
        server.createUser(QStringLiteral("known@example.com"), QStringLiteral("right-pass"));
        auto timed = [&server](const QString &email) {
            QElapsedTimer timer;
            timer.start();
            const int status = server
                                   .postJson(QStringLiteral("/auth/v1/token?grant_type=password"),
                                             QJsonObject{{"email", email}, {"password", "guess"}})
                                   .status;
            // -1 for any status but 400, so the QVERIFY below fails if a sign-in went wrong.
            return status == 400 ? timer.elapsed() : -1;
        };
        // A first request, not timed, so one-off start-up cost does not land on either measured
        // address.
        timed(QStringLiteral("warm@example.com"));
        const qint64 known = timed(QStringLiteral("known@example.com"));
        const qint64 unknown = timed(QStringLiteral("unknown@example.com"));
        QVERIFY(known >= 0 && unknown >= 0);

        // Declared before the vector, so every reply is destroyed before its manager.
        QNetworkAccessManager guessers;
        std::vector<std::unique_ptr<QNetworkReply>> guesses;
        // Eight wrong-password sign-ins sent at once, each to a different address.
        for (int i = 0; i < 8; ++i) {
            QNetworkRequest request(QUrl(server.baseUrl() + QStringLiteral("/auth/v1/token?grant_type=password")));
            request.setRawHeader("apikey", server.anonKey());
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
            guesses.emplace_back(guessers.post(
                request,
                QJsonDocument(QJsonObject{{"email", QStringLiteral("g%1@example.com").arg(i)}, {"password", "guess"}})
                    .toJson()));
        }
        qint64 slowest = 0;
        int answered = 0;
        auto pending = [&guesses] {
            return std::any_of(guesses.begin(), guesses.end(), [](const auto &reply) { return !reply->isFinished(); });
        };
        // The settings request is the other client's traffic; at most 200 of them are timed while
        // any guess is still open.
        while (pending() && answered < 200) {
            QElapsedTimer timer;
            timer.start();
            QCOMPARE(server.send("GET", QStringLiteral("/auth/v1/settings")).status, 200);
            slowest = qMax(slowest, timer.elapsed());
            ++answered;
        }
        // Processes events up to 30 s so every guess can finish before the figures print.
        QTRY_VERIFY_WITH_TIMEOUT(!pending(), 30000);
        qInfo("wrong password: known address %lld ms, unknown address %lld ms; while 8 guesses ran, the slowest of "
              "%d other requests took %lld ms",
              static_cast<long long>(known), static_cast<long long>(unknown), answered,
              static_cast<long long>(slowest));
    }

    // Addresses with NUL or control characters are no addresses.
    void signupRefusesControlCharacters_data()
    {
        QTest::addColumn<QString>("email");
        // QChar(0) puts a real NUL inside the address.
        QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b@example.com");
        QTest::newRow("control byte") << QStringLiteral("a\x01b@example.com");
        QTest::newRow("DEL") << QStringLiteral("ab@exam\x7fple.com");
        // 250 characters before the domain make a 262-character address.
        QTest::newRow("too long") << QString(250, u'a') + QStringLiteral("@example.com");
    }

    void signupRefusesControlCharacters()
    {
        QFETCH(QString, email);
        const HttpResult reply =
            m_backend.postJson(QStringLiteral("/auth/v1/signup"),
                               QJsonObject{{"email", email}, {"password", tindrel::test::markedPassword}}, dated);
        QCOMPARE(reply.status, 400);
        QCOMPARE(reply.json().value("code").toString(), QStringLiteral("validation_failed"));
    }

    void stopsCleanly()
    {
        const int code = m_backend.stop();
        // On a nonzero exit, the failure message carries the last 4000 characters of the server's
        // output.
        QVERIFY2(code == 0,
                 qPrintable(QStringLiteral("exit code %1:\n%2").arg(code).arg(m_backend.output().right(4000))));
    }
};

TINDREL_TEST_GUILESS_MAIN(TestLocalBackendAuth)
#include "tst_localbackend_auth.moc"
