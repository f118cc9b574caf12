// The authentication service against the local backend: the stored session across launches,
// token renewal and recovery, clearing, the Google sign-in, and which errors end a session.
// The keychain is the real keychain layer over in-memory stores, so a locked keyring and a
// missing Secret Service can be played.
#include "MemorySessionStorage.h"
#include "SupabaseTestSupport.h"
#include "support/BackendProcess.h"

#include "auth/AuthService.h"
#include "auth/AuthServiceError.h"
#include "auth/KeychainStatus.h"
#include "core/BuildConfig.h"
#include "core/Localizer.h"
#include "supabase/AuthError.h"
#include "supabase/SupabaseClient.h"
#include "support/MemoryKeychainStore.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QUrlQuery>

using namespace tindrel;
using tindrel::test::MemoryKeychainStore;
using tindrel::test::run;

namespace {

// The seed user and the Google user are the ones passed to the backend in initTestCase, so
// sign-ins with them succeed without a registration step.
const QString seedEmail = QStringLiteral("ada@example.com");
const QString seedPassword = tindrel::test::markedPassword;
const QString googleEmail = QStringLiteral("grace@example.com");
const QString bundleIdentifier = QStringLiteral("app.tindrel.test");

// How far the clients' clock (and the service's) runs ahead of the real one.
qint64 g_clockShift = 0;
// Both the client and the service take this as their clock. Setting g_clockShift moves them past
// token expiry without waiting, and init() resets it to 0 for every row.
QDateTime shiftedNow() { return QDateTime::currentDateTimeUtc().addSecs(g_clockShift); }

// Builds a keychain record in the same JSON shape the service writes, so tests can plant items and
// compare them with what the service stores.
QByteArray record(const QString &email, const QString &access, const QString &refresh)
{
    return QJsonDocument(QJsonObject{{"email", email}, {"accessToken", access}, {"refreshToken", refresh}})
        .toJson(QJsonDocument::Compact);
}

// What a record holds, as (email, access, refresh); empty when it does not parse.
QStringList fields(const std::optional<QByteArray> &bytes)
{
    // An absent item gives an empty list, so it never equals a three-field list. Bytes that are
    // present always give three strings, with "" for any missing key.
    if (!bytes)
        return {};
    const QJsonObject object = QJsonDocument::fromJson(*bytes).object();
    return {object.value("email").toString(), object.value("accessToken").toString(),
            object.value("refreshToken").toString()};
}

// Stands in for the browser of a user who approves at once: follows the redirects of the
// authorisation URL until they reach the redirect URL.
QCoro::Task<QUrl> followRedirects(QUrl url, QString redirectPrefix)
{
    QNetworkAccessManager network;
    // Gives up after 10 hops. A reply without a Location header also throws, so a stalled flow
    // fails the test instead of looping.
    for (int hop = 0; hop < 10; ++hop) {
        if (url.toString().startsWith(redirectPrefix))
            co_return url;
        QNetworkRequest request(url);
        // Manual redirect policy returns each 3xx reply as it is, so the loop can read its
        // Location and stop at the app's redirect URL, which no HTTP request could reach.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = co_await network.get(request);
        const QByteArray location = reply->rawHeader("Location");
        reply->deleteLater();
        if (location.isEmpty())
            throw std::runtime_error("the authorisation URL did not redirect");
        // Location may be relative; resolving it against the current URL gives the next absolute
        // address.
        url = url.resolved(QUrl::fromEncoded(location));
    }
    throw std::runtime_error("too many redirects");
}

// Two in-memory stores stand behind the real keychain layer: the Secret Service one is used first,
// and the file store takes over when the Secret Service reports a missing entitlement, as
// storeTokens_data shows. A status set on a store plays a locked keyring.
struct Fixture {
    std::shared_ptr<MemoryKeychainStore> secretService = std::make_shared<MemoryKeychainStore>();
    std::shared_ptr<MemoryKeychainStore> fileStore = std::make_shared<MemoryKeychainStore>();
    std::unique_ptr<supabase::SupabaseClient> client;
    std::unique_ptr<AuthService> service;
    QJsonObject bundle;

    Fixture(const tindrel::test::BackendProcess &backend, bool withSupabaseURL = true)
    {
        supabase::SupabaseClientOptions options;
        options.auth.storage = std::make_shared<MemorySessionStorage>();
        // No background renewal, so tokens change only when the service asks, and tests can
        // compare them with what was stored.
        options.auth.autoRefreshToken = false;
        // The service's own margin is what these tests look at.
        options.auth.expiryMargin = std::chrono::seconds(0);
        options.global.requestTimeout = std::chrono::seconds(10);
        options.global.clock = shiftedNow;
        client = std::make_unique<supabase::SupabaseClient>(backend.baseUrl(), backend.anonKey(), options);
        bundle = QJsonObject{{"CFBundleIdentifier", bundleIdentifier}};
        // Without SupabaseURL in the bundle, the service's account name falls back to the legacy
        // "default-user" form, which the legacy restore row needs.
        if (withSupabaseURL)
            bundle.insert("SupabaseURL", backend.baseUrl());
        service = std::make_unique<AuthService>(client->auth(), KeychainItem::Primitives{secretService, fileStore},
                                                bundle, shiftedNow);
    }

    QString key() const
    {
        // The service name and the account joined by '|'. The account comes from the bundle alone,
        // e.g. "session@<backend host>@app.tindrel.test@direct-distribution" when the bundle has a
        // URL.
        return QString::fromLatin1(AuthService::kcService) + u'|' + AuthService::keychainAccount(std::nullopt, bundle);
    }
    std::optional<QByteArray> stored() const
    {
        // Reads the map directly, ignoring any status set on the store, so tests can inspect the
        // item even while the keyring plays locked.
        return secretService->items.contains(key()) ? std::optional(secretService->items.value(key())) : std::nullopt;
    }
    // Inserts straight into the map, past the keychain layer, so planting an item does not go
    // through the service's write path.
    void store(const QByteArray &bytes) { secretService->items.insert(key(), bytes); }
};

} // namespace

class TestAuthService : public QObject {
    Q_OBJECT

    tindrel::test::BackendProcess m_backend;
    // Set only when the backend started. init() touches the fault controls only then, so a missing
    // backend does not also break init.
    bool m_serverUp = false;

    // A session signed in by another client, so the one under test starts without it.
    supabase::Session sessionElsewhere(const QString &email = seedEmail, const QString &password = seedPassword)
    {
        // A separate client with its own memory storage. The session it returns is unknown to the
        // fixture's client until a test installs or stores it.
        supabase::SupabaseClientOptions options;
        options.auth.storage = std::make_shared<MemorySessionStorage>();
        options.auth.autoRefreshToken = false;
        supabase::SupabaseClient other(m_backend.baseUrl(), m_backend.anonKey(), options);
        return run(other.auth().signInWithPassword(email, password)).get();
    }

    // Ends a session on the server (all of the user's sessions), as another device would.
    void revoke(const supabase::Session &session)
    {
        // Installs the tokens in a throwaway client and signs out with global scope, which ends
        // every session of that user on the server, including the one under test.
        supabase::SupabaseClientOptions options;
        options.auth.storage = std::make_shared<MemorySessionStorage>();
        options.auth.autoRefreshToken = false;
        supabase::SupabaseClient other(m_backend.baseUrl(), m_backend.anonKey(), options);
        run(other.auth().installSession(session.accessToken, session.refreshToken)).get();
        run(other.auth().signOut(supabase::SignOutScope::Global)).get();
    }

    // Makes the next `count` requests to `path` fail as an overloaded gateway would.
    void failNext(const QString &path, int count = 2)
    {
        // Registers a fault on the backend's control endpoint. The next count requests to path
        // answer with 503 instead of reaching the handler.
        m_backend.control("POST", QStringLiteral("/faults"), {{"path", path}, {"count", count}, {"status", 503}});
    }

private slots:
    void initTestCase()
    {
        Localizer::setLanguage(QStringLiteral("en"));
        // An in-memory backend with test controls, one seeded password user, and Google sign-ins
        // approved at once for googleEmail.
        m_serverUp = m_backend.start({QStringLiteral("--memory"), QStringLiteral("--test-controls"),
                                      QStringLiteral("--password-iterations"), QStringLiteral("1000"),
                                      QStringLiteral("--seed-user"), seedEmail + u':' + seedPassword,
                                      QStringLiteral("--auto-approve-google"), googleEmail});
    }

    void init()
    {
        // Rows share one backend, so the clock shift and any remaining faults are cleared before
        // each one.
        g_clockShift = 0;
        if (m_serverUp)
            m_backend.control("DELETE", QStringLiteral("/faults"));
    }

    void keychainAccount_data()
    {
        QTest::addColumn<QJsonObject>("bundle");
        QTest::addColumn<std::optional<QString>>("url");
        QTest::addColumn<QString>("account");
        const QJsonObject bundle{{"CFBundleIdentifier", "B"}, {"SupabaseURL", "https://Bundle.Example.com"}};
        QTest::newRow("caller's URL, trimmed, host lower-cased")
            << bundle << std::optional<QString>(" \n https://Proj.SupaBase.co:443/x \t")
            << "session@proj.supabase.co@B@direct-distribution";
        QTest::newRow("bundle URL when the caller gives none")
            << bundle << std::optional<QString>() << "session@bundle.example.com@B@direct-distribution";
        // A URL without a host, or a blank one, falls back to the legacy
        // "default-user@<identifier>@direct-distribution" account. It does not fall back to the
        // bundle's URL.
        QTest::newRow("URL without host: legacy account")
            << bundle << std::optional<QString>("mailto:someone") << "default-user@B@direct-distribution";
        QTest::newRow("blank URL") << bundle << std::optional<QString>("   ") << "default-user@B@direct-distribution";
        QTest::newRow("bundle without SupabaseURL") << QJsonObject{{"CFBundleIdentifier", "B"}}
                                                    << std::optional<QString>() << "default-user@B@direct-distribution";
        // A missing CFBundleIdentifier becomes "unknown-app", while a host-bearing URL still gives
        // the session form.
        QTest::newRow("bundle without identifier") << QJsonObject{} << std::optional<QString>("http://127.0.0.1:54329")
                                                   << "session@127.0.0.1@unknown-app@direct-distribution";
    }
    void keychainAccount()
    {
        QFETCH(QJsonObject, bundle);
        QFETCH(std::optional<QString>, url);
        QFETCH(QString, account);
        QCOMPARE(AuthService::keychainAccount(url, bundle), account);
    }

    void invalidSessionErrors_data()
    {
        QTest::addColumn<std::shared_ptr<std::exception>>("error");
        QTest::addColumn<bool>("invalid");
        using supabase::AuthError;
        auto api = [](const QString &message, const QString &code = {}) {
            return std::make_shared<AuthError>(AuthError::Kind::Api, message, 400, code);
        };
        // The rows show the decision rests on the message text, compared without regard to letter
        // case. An invalid-session code with another message does not count, and neither does a
        // network failure, a missing session or the service's own sessionExpired.
        QTest::newRow("rotated token reused")
            << std::shared_ptr<std::exception>(api("Invalid Refresh Token: Already Used", "refresh_token_already_used"))
            << true;
        QTest::newRow("letter case ignored") << std::shared_ptr<std::exception>(api("INVALID REFRESH TOKEN")) << true;
        QTest::newRow("refresh token not found")
            << std::shared_ptr<std::exception>(api("Refresh Token Not Found")) << true;
        QTest::newRow("session not found") << std::shared_ptr<std::exception>(api("Session not found")) << true;
        QTest::newRow("invalid JWT") << std::shared_ptr<std::exception>(
            api("invalid JWT: unable to parse or verify signature"))
                                     << true;
        QTest::newRow("JWT expired") << std::shared_ptr<std::exception>(api("JWT expired")) << true;
        QTest::newRow("invalid authentication token")
            << std::shared_ptr<std::exception>(std::make_shared<std::runtime_error>("Invalid authentication token"))
            << true;
        QTest::newRow("a code alone does not count")
            << std::shared_ptr<std::exception>(api("Something else", "session_not_found")) << false;
        QTest::newRow("network failure") << std::shared_ptr<std::exception>(
            std::make_shared<AuthError>(AuthError::Kind::Retryable, "Could not connect to the server", 0))
                                         << false;
        QTest::newRow("session missing") << std::shared_ptr<std::exception>(std::make_shared<AuthError>(
            AuthError::sessionMissing())) << false;
        QTest::newRow("sessionExpired itself")
            << std::shared_ptr<std::exception>(std::make_shared<AuthServiceError>(AuthServiceError::sessionExpired()))
            << false;
    }
    void invalidSessionErrors()
    {
        QFETCH(std::shared_ptr<std::exception>, error);
        QFETCH(bool, invalid);
        QCOMPARE(AuthService::isInvalidSessionError(*error), invalid);
    }

    void errorValues()
    {
        using E = AuthServiceError;
        // Errors compare by kind, provider and message, so equal arguments give equal values and
        // any differing part makes them unequal.
        QCOMPARE(E::oauthFailed(OAuthProviderKind::google, "x"), E::oauthFailed(OAuthProviderKind::google, "x"));
        QVERIFY(!(E::oauthFailed(OAuthProviderKind::google, "x") == E::oauthFailed(OAuthProviderKind::google, "y")));
        QVERIFY(!(E::oauthCancelled(OAuthProviderKind::google) == E::oauthCancelled(OAuthProviderKind::apple)));
        QVERIFY(!(E::notAuthenticated() == E::sessionExpired()));
        // With English selected, descriptions are full sentences that name the provider and, for
        // failures, append the message.
        QCOMPARE(E::oauthCancelled(OAuthProviderKind::google).description(), "Sign-in with Google was cancelled.");
        QCOMPARE(E::oauthFailed(OAuthProviderKind::google, "boom").description(), "Sign-in with Google failed: boom");
        // Looked up without defaults: the key shows where no table has the text.
        Localizer::setLanguage(QStringLiteral("none"));
        QCOMPARE(E::sessionExpired().description(), "error.auth.session_expired");
        QCOMPARE(E::oauthCancelled(OAuthProviderKind::apple).description(), "auth.oauth.cancelled");
        // Restores English for the tests that follow.
        Localizer::setLanguage(QStringLiteral("en"));
    }

    void storeTokens_data()
    {
        QTest::addColumn<std::optional<qint32>>("secretServiceStatus");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("where");
        // No status means the Secret Service works. missingEntitlement sends the write to the file
        // store, and interactionNotAllowed makes storeTokens return false.
        QTest::newRow("Secret Service") << std::optional<qint32>() << true << "secret service";
        QTest::newRow("no Secret Service: file store")
            << std::optional<qint32>(KeychainStatus::missingEntitlement) << true << "file";
        QTest::newRow("locked keyring: nothing written")
            << std::optional<qint32>(KeychainStatus::interactionNotAllowed) << false << "";
    }
    void storeTokens()
    {
        QFETCH(std::optional<qint32>, secretServiceStatus);
        QFETCH(bool, stored);
        QFETCH(QString, where);
        REQUIRE_SERVER();
        Fixture f(m_backend);
        f.secretService->status = secretServiceStatus;
        // An empty email is stored as "", which the first field of the record shows.
        QCOMPARE(f.service->storeTokens(QString(), "access", "refresh"), stored);
        // where selects which in-memory store must now hold the record. A locked keyring must also
        // leave the file store empty.
        const auto &items = where == u"file" ? f.fileStore->items : f.secretService->items;
        if (stored)
            QCOMPARE(fields(items.value(f.key())), QStringList({"", "access", "refresh"}));
        else
            QVERIFY(f.fileStore->items.isEmpty());
    }

    // What a launch finds in the keychain, and what it leaves there.
    void restoreSession_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("restored");
        QTest::addColumn<QString>("itemAfter"); // "same", "renewed", "gone"
        // Only a revoked refresh token removes the item. Unparsable or incomplete records, an
        // unreachable server and a locked keyring fail the restore but leave the item as it was.
        QTest::newRow("valid session") << "valid" << true << "same";
        QTest::newRow("expired access token, good refresh token") << "expired" << true << "renewed";
        QTest::newRow("revoked refresh token") << "revoked" << false << "gone";
        QTest::newRow("legacy item (no backend URL in the bundle)") << "legacy" << true << "same";
        QTest::newRow("record that does not parse") << "garbage" << false << "same";
        QTest::newRow("record with an empty access token") << "empty-access" << false << "same";
        QTest::newRow("record without e-mail") << "no-email" << false << "same";
        QTest::newRow("server unreachable") << "offline" << false << "same";
        QTest::newRow("locked keyring") << "locked" << false << "same";
        QTest::newRow("no Secret Service: file store") << "file-store" << true << "same";
    }
    void restoreSession()
    {
        QFETCH(QString, situation);
        QFETCH(bool, restored);
        QFETCH(QString, itemAfter);
        REQUIRE_SERVER();
        // For the legacy row the bundle has no SupabaseURL, so the item is written and read under
        // the legacy account name.
        Fixture f(m_backend, situation != u"legacy");
        const supabase::Session session = sessionElsewhere();
        QByteArray bytes = record(seedEmail, session.accessToken, session.refreshToken);
        // A valid record is replaced by a truncated JSON object, by one with an empty access
        // token, or by one without an email, depending on the row.
        if (situation == u"garbage")
            bytes = "{\"email\": \"ada@example.com\", \"accessToken\":";
        else if (situation == u"empty-access")
            bytes = record(seedEmail, QString(), session.refreshToken);
        else if (situation == u"no-email")
            bytes =
                QJsonDocument(QJsonObject{{"accessToken", session.accessToken}, {"refreshToken", session.refreshToken}})
                    .toJson();
        // The file store is chosen only because the Secret Service reports a missing entitlement.
        // The record goes straight into the file store's map under the same key.
        if (situation == u"file-store") {
            f.secretService->status = KeychainStatus::missingEntitlement;
            f.fileStore->items.insert(f.key(), bytes);
        } else {
            f.store(bytes);
        }
        // Jumps the clock 60 s past the access token's lifetime, so the restore must renew with
        // the refresh token.
        if (situation == u"expired")
            g_clockShift = session.expiresIn + 60;
        if (situation == u"revoked") {
            // The revoke happens before the jump, so the forced renewal meets a refresh token the
            // server has already ended.
            revoke(session);
            g_clockShift = session.expiresIn + 60;
        }
        // Two 503s on the user endpoint make the server look unreachable to the restore's session
        // check.
        if (situation == u"offline")
            failNext(QStringLiteral("/auth/v1/user"));
        // Set after the record is planted, so the item exists but the keychain layer cannot read
        // it.
        if (situation == u"locked")
            f.secretService->status = KeychainStatus::interactionNotAllowed;

        QElapsedTimer timer;
        timer.start();
        const auto result = run(f.service->restoreSession()).get();
        // Failures such as the 503s or the locked keyring must end the restore quickly rather than
        // leave it waiting for a timeout.
        QVERIFY2(timer.elapsed() < 5000, "a restore must not hang");
        QCOMPARE(result.has_value(), restored);
        if (situation == u"locked")
            f.secretService->status.reset();
        // For the file-store row the item lives in the file store's map, so it is read there;
        // otherwise through the Secret Service.
        const auto after = situation == u"file-store" ? std::optional(f.fileStore->items.value(f.key())) : f.stored();
        // A restored session must be installed in the client and written back with the seed user's
        // email and the current tokens.
        if (restored) {
            QCOMPARE(result->first, seedEmail);
            QCOMPARE(result->second.user.email, std::optional<QString>(seedEmail));
            QCOMPARE(f.client->auth().currentSession()->accessToken, result->second.accessToken);
            QCOMPARE(fields(after), QStringList({seedEmail, result->second.accessToken, result->second.refreshToken}));
        }
        // "same" means byte-identical, so even an unparsable record must not be rewritten.
        // "renewed" needs a rotated refresh token, and anything else needs the item removed.
        if (itemAfter == u"same")
            QCOMPARE(after, std::optional(bytes));
        else if (itemAfter == u"renewed")
            QVERIFY(fields(after).value(2) != session.refreshToken);
        else
            QVERIFY(!after);
    }

    // A session stored without e-mail keeps "" and a later restore takes the session's own.
    void restoreTakesTheSessionsEmail()
    {
        REQUIRE_SERVER();
        Fixture f(m_backend);
        const supabase::Session session = sessionElsewhere();
        // Stores an empty email on purpose; the restore must then fill it from the session's user
        // and rewrite the item.
        QVERIFY(f.service->storeTokens(QString(), session.accessToken, session.refreshToken));
        QCOMPARE(fields(f.stored()).value(0), QString());
        const auto result = run(f.service->restoreSession()).get();
        QVERIFY(result);
        QCOMPARE(result->first, seedEmail);
        QCOMPARE(fields(f.stored()).value(0), seedEmail);
    }

    void validAccessToken_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("outcome"); // "same", "new", or the error
        QTest::addColumn<QString>("itemAfter");
        // The 31 s and 29 s rows fence the service's renewal margin. A token with 31 s left is
        // used as it is, and one with 29 s left is renewed first.
        QTest::newRow("live session with 31 s left") << "live-31" << "same" << "untouched";
        QTest::newRow("live session with 29 s left: renewed") << "live-29" << "new" << "new";
        QTest::newRow("no live session, stored one accepted") << "stored" << "same" << "same";
        QTest::newRow("no live session, stored one expiring: renewed") << "stored-29" << "new" << "new";
        QTest::newRow("no live session, nothing stored") << "nothing" << "SessionMissing" << "none";
        QTest::newRow("renewal refused: session dead") << "live-29-revoked" << "sessionExpired" << "none";
        QTest::newRow("stored session revoked") << "stored-revoked" << "sessionExpired" << "none";
        QTest::newRow("renewal hits a network failure") << "live-29-offline" << "Retryable" << "untouched";
    }
    void validAccessToken()
    {
        QFETCH(QString, situation);
        QFETCH(QString, outcome);
        QFETCH(QString, itemAfter);
        REQUIRE_SERVER();
        Fixture f(m_backend);
        const supabase::Session session = sessionElsewhere();
        const QByteArray bytes = record(seedEmail, session.accessToken, session.refreshToken);
        // "live" rows install the session in the client, so the service finds it in memory. Every
        // row except "nothing" also plants the stored record.
        if (situation.startsWith(u"live"))
            run(f.client->auth().installSession(session.accessToken, session.refreshToken)).get();
        if (situation != u"nothing")
            f.store(bytes);
        const QByteArray before = f.stored().value_or(QByteArray());
        // Sets shiftedNow to 29 or 31 s before the token's expiry. For example, with expiresAt
        // 1000 s from now, the shift is 971 s and the clock reads expiresAt − 29.
        if (situation.contains(u"-29"))
            g_clockShift = session.expiresAt - QDateTime::currentSecsSinceEpoch() - 29;
        else if (situation.contains(u"-31"))
            g_clockShift = session.expiresAt - QDateTime::currentSecsSinceEpoch() - 31;
        if (situation.endsWith(u"revoked"))
            revoke(session);
        if (situation == u"stored-revoked") // the access token has expired too: the refresh token decides
            g_clockShift = session.expiresIn + 60;
        // Four 503s on the token endpoint, more than the default two, so the renewal fails with a
        // retryable error.
        if (situation.endsWith(u"offline"))
            failNext(QStringLiteral("/auth/v1/token"), 4);

        // Passing the backend URL picks the same account name the fixture's key uses.
        const auto result = run(f.service->validAccessToken(m_backend.baseUrl()));
        if (outcome == u"same" || outcome == u"new") {
            const QString token = result.get();
            // Tokens issued within one second can be equal; the rotated refresh token cannot.
            QCOMPARE(f.client->auth().currentSession()->refreshToken == session.refreshToken, outcome == u"same");
            QCOMPARE(f.client->auth().currentSession()->accessToken, token);
        } else if (outcome == u"sessionExpired") {
            QCOMPARE(errorOf<AuthServiceError>(result), AuthServiceError::sessionExpired());
        } else {
            const auto error = errorOf<supabase::AuthError>(result);
            QVERIFY2(error, qPrintable(test::errorText(result)));
            // Errors that are not sessionExpired must come through as the client's AuthError, of
            // Retryable or SessionMissing kind, not wrapped by the service.
            QCOMPARE(error->kind(), outcome == u"Retryable" ? supabase::AuthError::Kind::Retryable
                                                            : supabase::AuthError::Kind::SessionMissing);
        }
        // "untouched" demands no keychain write at all, not just equal bytes. A failed renewal
        // must keep the stored session for a later try.
        if (itemAfter == u"untouched") {
            QCOMPARE(f.stored().value_or(QByteArray()), before);
            QCOMPARE(f.secretService->writes, 0);
        } else if (itemAfter == u"same")
            QCOMPARE(f.stored(), std::optional(bytes));
        else if (itemAfter == u"new")
            QCOMPARE(fields(f.stored()),
                     QStringList({seedEmail, result.get(), f.client->auth().currentSession()->refreshToken}));
        else
            QVERIFY(!f.stored());
    }

    void forceRefreshAccessToken_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("outcome");
        // Renewal happens even for a fresh token. A revoked stored session gives sessionExpired
        // and removes the item; a revoked live session with nothing stored gives notAuthenticated.
        QTest::newRow("live session renewed") << "live" << "new";
        QTest::newRow("stored session renewed") << "stored" << "new";
        QTest::newRow("nothing at all") << "nothing" << "notAuthenticated";
        QTest::newRow("stored session revoked") << "stored-revoked" << "sessionExpired";
        QTest::newRow("live session revoked, nothing stored") << "live-revoked" << "notAuthenticated";
    }
    void forceRefreshAccessToken()
    {
        QFETCH(QString, situation);
        QFETCH(QString, outcome);
        REQUIRE_SERVER();
        Fixture f(m_backend);
        const supabase::Session session = sessionElsewhere();
        if (situation.startsWith(u"live"))
            run(f.client->auth().installSession(session.accessToken, session.refreshToken)).get();
        if (situation.startsWith(u"stored"))
            f.store(record(seedEmail, session.accessToken, session.refreshToken));
        if (situation.endsWith(u"revoked"))
            revoke(session);
        const auto result = run(f.service->forceRefreshAccessToken(m_backend.baseUrl()));
        if (outcome == u"new") {
            const QString token = result.get();
            QVERIFY(fields(f.stored()).value(2) != session.refreshToken);
            // Only email and access token are compared by value. The refresh token is checked
            // above for rotation, since its new value is not returned.
            QCOMPARE(fields(f.stored()).mid(0, 2), QStringList({seedEmail, token}));
        } else {
            const auto error = errorOf<AuthServiceError>(result);
            QVERIFY2(error, qPrintable(test::errorText(result)));
            QCOMPARE(*error, outcome == u"notAuthenticated" ? AuthServiceError::notAuthenticated()
                                                            : AuthServiceError::sessionExpired());
            // No failure leaves a record behind.
            QVERIFY(!f.stored());
        }
    }

    void clearSessionEndsItEverywhere()
    {
        REQUIRE_SERVER();
        Fixture f(m_backend);
        const supabase::Session session = sessionElsewhere();
        run(f.client->auth().installSession(session.accessToken, session.refreshToken)).get();
        QVERIFY(f.service->storeTokens(seedEmail, session.accessToken, session.refreshToken));
        // Local state must be gone when clearSession returns, while the server sign-out continues
        // in the background.
        f.service->clearSession();
        QVERIFY2(!f.stored(), "the stored copy goes at once");
        QVERIFY(!f.client->auth().currentSession());
        // The remote sign-out runs in the background; once it has reached the server, the
        // refresh token is dead everywhere.
        QTRY_VERIFY(
            QJsonDocument(m_backend.control("GET", QStringLiteral("/requests"))).toJson().contains("/auth/v1/logout"));
        // Waits a moment after the request shows in the backend's log before trying the old
        // refresh token.
        QTest::qWait(100);
        supabase::SupabaseClientOptions options;
        options.auth.storage = std::make_shared<MemorySessionStorage>();
        supabase::SupabaseClient other(m_backend.baseUrl(), m_backend.anonKey(), options);
        const auto renewal = run(other.auth().renewSession(session.refreshToken));
        // The old refresh token must now be refused with an error the service counts as an invalid
        // session, proving the sign-out ended it on the server.
        QVERIFY(AuthService::isInvalidSessionError(renewal.error));
    }

    void signInWithGoogle()
    {
        REQUIRE_SERVER();
        Fixture f(m_backend);
        QUrl authorizationUrl;
        // Plays the browser step: records the authorisation URL and follows its redirects up to
        // the app's redirect URL. The service then completes sign-in from that callback.
        f.service->setBrowserLaunchStep([&authorizationUrl](const QUrl &url, const std::optional<QUrl> &redirect) {
            authorizationUrl = url;
            return followRedirects(url, redirect->toString());
        });
        const QUrl redirect(QString::fromLatin1(build::urlScheme) + QStringLiteral("://auth-callback"));
        // hd is an extra query parameter for the provider. The checks below require it to be
        // passed through in the authorisation URL.
        const auto session =
            run(f.service->signInWithGoogle(redirect, std::nullopt, {{QStringLiteral("hd"), QStringLiteral("x.com")}}))
                .get();
        QCOMPARE(session.user.email, std::optional<QString>(googleEmail));
        QCOMPARE(fields(f.stored()), QStringList({googleEmail, session.accessToken, session.refreshToken}));
        const auto items = QUrlQuery(authorizationUrl).queryItems();
        // prompt=select_account comes last, after the caller's extra parameters, which the
        // second-to-last item shows.
        QCOMPARE(items.last(), qMakePair(QStringLiteral("prompt"), QStringLiteral("select_account")));
        QCOMPARE(items.at(items.size() - 2), qMakePair(QStringLiteral("hd"), QStringLiteral("x.com")));
    }

    void signInWithGoogleFailures_data()
    {
        QTest::addColumn<QString>("callback");
        QTest::addColumn<QString>("message");
        // An empty callback makes the browser step throw with the row's message. A callback with
        // error and error_description makes the description become the message.
        QTest::newRow("browser step failed") << "" << "The web browser could not be opened.";
        QTest::newRow("provider refused") << "tindrel-test://auth-callback?error=access_denied&error_description=Denied"
                                          << "Denied";
    }
    void signInWithGoogleFailures()
    {
        QFETCH(QString, callback);
        QFETCH(QString, message);
        REQUIRE_SERVER();
        Fixture f(m_backend);
        f.service->setBrowserLaunchStep([callback, message](const QUrl &, const std::optional<QUrl> &) {
            // Invoked at once, with url and text taken by value, so the coroutine holds its own
            // copies rather than references to the enclosing lambda's captures.
            return [](QString url, QString text) -> QCoro::Task<QUrl> {
                if (url.isEmpty())
                    throw std::runtime_error(text.toStdString());
                co_return QUrl(url);
            }(callback, message);
        });
        const auto result =
            run(f.service->signInWithGoogle(QUrl(QStringLiteral("tindrel-test://auth-callback")), std::nullopt, {}));
        // Both failures become oauthFailed for Google with the row's message. Neither may leave a
        // stored record or a live session behind.
        QCOMPARE(errorOf<AuthServiceError>(result), AuthServiceError::oauthFailed(OAuthProviderKind::google, message));
        QVERIFY(!f.stored());
        QVERIFY(!f.client->auth().currentSession());
    }
};

TINDREL_TEST_GUILESS_MAIN(TestAuthService)
#include "tst_authservice.moc"
