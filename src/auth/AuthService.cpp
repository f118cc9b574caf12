/*
 * Keeps the user's Supabase session in one keychain item and turns it into access tokens that are
 * valid now. restoreSession puts the stored copy into the backend client at launch.
 * validAccessToken and forceRefreshAccessToken first work from the client's live session and, when
 * that fails, fall back to the stored copy by reinstalling or renewing it. Every path that obtains
 * a new session writes it back through storeTokens. Only an error whose text names a dead token or
 * session (isInvalidSessionError) deletes the copy and becomes sessionExpired; any other error,
 * such as a network failure, leaves the copy for a later try.
 */
#include "auth/AuthService.h"

#include "auth/AuthServiceError.h"
#include "auth/SupabaseOAuthSessionLauncher.h"
#include "backend/SupabaseProvider.h"
#include "core/AsyncSupport.h"
#include "core/BundleInfo.h"
#include "core/Log.h"
#include "supabase/AuthError.h"

#include <QJsonDocument>

#include <array>

namespace tindrel {
namespace {

// A session without an email gives an empty string, and each caller then falls back to the stored
// or given email.
QString emailOf(const supabase::Session &session) { return session.user.email; }

} // namespace

AuthService &AuthService::shared()
{
    // Never released, like the client it stands on.
    static AuthService *const instance = new AuthService(SupabaseProvider::shared().client().auth());
    return *instance;
}

AuthService::AuthService(supabase::SupabaseAuthClient &client, KeychainItem::Primitives keychain,
                         std::optional<QJsonObject> bundleInfo, Clock clock)
    : m_client(client), m_keychain(std::move(keychain)), m_bundleInfo(std::move(bundleInfo)), m_clock(std::move(clock))
{}

std::optional<QJsonObject> AuthService::defaultBundleInfo() { return BundleInfo::main(); }

QString AuthService::keychainAccount(const std::optional<QString> &backendUrl,
                                     const std::optional<QJsonObject> &bundleInfo)
{
    // An explicit backendUrl wins even when it is empty; otherwise the bundle's "SupabaseURL" is
    // used, or an empty string when there is no bundle.
    const QString urlText =
        backendUrl ? *backendUrl : bundleInfo.value_or(QJsonObject()).value(u"SupabaseURL").toString();
    QString scope;
    // Only a valid URL contributes a scope, its lower-cased host; an empty, blank or malformed URL
    // leaves the scope empty and selects the legacy account.
    if (const QString trimmed = urlText.trimmed(); !trimmed.isEmpty()) {
        const QUrl url(trimmed, QUrl::StrictMode);
        if (url.isValid())
            scope = url.host().toLower();
    }
    const QString base =
        scope.isEmpty() ? QString::fromLatin1(legacyKcAccount) : QString::fromLatin1(scopedKcAccountPrefix) + scope;
    QString identifier = bundleInfo.value_or(QJsonObject()).value(u"CFBundleIdentifier").toString();
    if (identifier.isEmpty())
        identifier = QStringLiteral("unknown-app");
    return base + u'@' + identifier + QStringLiteral("@direct-distribution");
}

KeychainItem AuthService::sessionItem(const std::optional<QString> &backendUrl) const
{
    // The item is built again on each call from the fixed service name and the account derived for
    // this URL.
    return KeychainItem(QString::fromLatin1(kcService), keychainAccount(backendUrl, m_bundleInfo), m_keychain);
}

std::optional<AuthService::StoredSession> AuthService::decode(const std::optional<QByteArray> &bytes)
{
    // No bytes means nothing is stored.
    if (!bytes)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    // Corrupt JSON or a top level that is not an object counts as nothing stored rather than as an
    // error.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue email = object.value(u"email");
    const QJsonValue access = object.value(u"accessToken");
    const QJsonValue refresh = object.value(u"refreshToken");
    // Each field must be a string, but only the access token must also be non-empty, so an empty
    // email or refresh token still decodes.
    if (!email.isString() || !access.isString() || !refresh.isString() || access.toString().isEmpty())
        return std::nullopt;
    return StoredSession{email.toString(), access.toString(), refresh.toString()};
}

std::optional<AuthService::StoredSession> AuthService::readStored(const std::optional<QString> &backendUrl) const
{
    return decode(sessionItem(backendUrl).read());
}

void AuthService::deleteStored(const std::optional<QString> &backendUrl) const { sessionItem(backendUrl).remove(); }

bool AuthService::isExpiring(const supabase::Session &session) const
{
    // Passes the injected clock's current time in epoch seconds, together with the 30 s margin, to
    // the session's own expiry test.
    return session.expiresWithin(m_clock().toSecsSinceEpoch(), expiryMarginSeconds);
}

bool AuthService::storeTokens(const QString &email, const QString &accessToken, const QString &refreshToken,
                              const std::optional<QString> &backendUrl)
{
    const QJsonObject record{{QStringLiteral("email"), email},
                             {QStringLiteral("accessToken"), accessToken},
                             {QStringLiteral("refreshToken"), refreshToken}};
    const KeychainItem item = sessionItem(backendUrl);
    // The record is read back and compared field by field, so a keychain that accepts the write
    // but returns other data, or none, still counts as a failure.
    const bool saved = item.save(QJsonDocument(record).toJson(QJsonDocument::Compact));
    const auto stored = saved ? decode(item.read()) : std::nullopt;
    if (stored && stored->email == email && stored->accessToken == accessToken && stored->refreshToken == refreshToken)
        return true;
    logLine(u"AuthService", saved ? QStringLiteral("The saved session did not read back; it holds until the app quits")
                                  : QStringLiteral("The session could not be saved; it holds until the app quits"));
    // std::exchange sets the flag and returns its old value, so the handler runs only on this
    // instance's first failure. Without a handler the flag stays unset.
    if (m_notRemembered && !std::exchange(m_toldNotRemembered, true))
        m_notRemembered();
    return false;
}

bool AuthService::isSpent(const StoredSession &stored) const
{
    const auto live = m_client.currentSession();
    // With no live session in the client the copy is never judged spent and is used.
    return live && live->refreshToken != stored.refreshToken;
}

QCoro::Task<std::optional<std::pair<QString, BackendSession>>>
AuthService::restoreSession(std::optional<QString> backendUrl)
{
    // The keychain is read asynchronously; a missing or undecodable record ends with nothing,
    // without touching the client.
    const auto stored = decode(co_await sessionItem(backendUrl).readAsync());
    if (!stored)
        co_return std::nullopt;
    try {
        // The session the client returns is what gets saved back, since its tokens may differ from
        // the stored ones.
        const supabase::Session session = co_await m_client.installSession(stored->accessToken, stored->refreshToken);
        const QString email = emailOf(session).isEmpty() ? stored->email : emailOf(session);
        storeTokens(email, session.accessToken, session.refreshToken);
        co_return std::make_pair(email, BackendSession::from(session));
    } catch (const std::exception &error) {
        // Only a session the backend declared dead is forgotten: an offline launch keeps it.
        if (isInvalidSessionError(error))
            deleteStored(backendUrl);
    }
    // Every failure reaches this point, so restoreSession yields nothing rather than throwing.
    co_return std::nullopt;
}

// Renews with `refreshToken` and stores the result; a dead session deletes the stored copy
// and becomes sessionExpired.
QCoro::Task<QString> AuthService::renewAndStore(QString refreshToken, std::optional<QString> fallbackEmail,
                                                std::optional<QString> backendUrl)
{
    supabase::Session renewed;
    try {
        // Only a dead-session error deletes the copy and is replaced by sessionExpired; any other
        // error, such as being offline, is rethrown unchanged and the copy is kept.
        renewed = co_await m_client.renewSession(refreshToken);
    } catch (const std::exception &error) {
        if (!isInvalidSessionError(error))
            throw;
        deleteStored(backendUrl);
        throw AuthServiceError::sessionExpired();
    }
    // The email comes from the renewed session, else the fallback, else it is empty.
    const QString email = emailOf(renewed).isEmpty() ? fallbackEmail.value_or(QString()) : emailOf(renewed);
    storeTokens(email, renewed.accessToken, renewed.refreshToken);
    co_return renewed.accessToken;
}

QCoro::Task<QString> AuthService::validAccessToken(QString backendUrl)
{
    // The first attempt's exception is kept rather than handled inside the catch, because co_await
    // may not appear in a handler and the recovery below awaits.
    std::exception_ptr failure;
    try {
        const supabase::Session current = co_await m_client.fetchCurrentSession();
        // A live session outside the margin is handed out as it is; one inside the margin is
        // renewed first, and a failed renewal also falls to the recovery below.
        if (!isExpiring(current))
            co_return current.accessToken;
        co_return co_await renewAndStore(current.refreshToken, std::nullopt, backendUrl);
    } catch (...) {
        failure = std::current_exception();
    }

    // Recovery from the stored copy.
    const bool failureWasInvalidSession = isInvalidSessionError(failure);
    auto stored = readStored(backendUrl);
    // A copy whose refresh token differs from the client's live one is dropped and not
    // reinstalled.
    if (stored && isSpent(*stored))
        stored.reset();
    if (!stored) {
        // With no usable copy, a dead-session failure deletes whatever is stored and becomes
        // sessionExpired; any other failure is rethrown as it was.
        if (failureWasInvalidSession) {
            deleteStored(backendUrl);
            throw AuthServiceError::sessionExpired();
        }
        std::rethrow_exception(failure);
    }
    supabase::Session installed;
    try {
        installed = co_await m_client.installSession(stored->accessToken, stored->refreshToken);
    } catch (const std::exception &error) {
        if (!isInvalidSessionError(error))
            throw;
        deleteStored(backendUrl);
        throw AuthServiceError::sessionExpired();
    }
    // A reinstalled session near expiry is renewed, with the stored email as fallback; otherwise
    // its tokens are saved back and handed out.
    if (isExpiring(installed))
        co_return co_await renewAndStore(installed.refreshToken, stored->email, backendUrl);
    storeTokens(emailOf(installed).isEmpty() ? stored->email : emailOf(installed), installed.accessToken,
                installed.refreshToken);
    co_return installed.accessToken;
}

QCoro::Task<QString> AuthService::forceRefreshAccessToken(QString backendUrl)
{
    // The copy is read before the client is asked, so its email is ready as a fallback and its
    // refresh token can be compared afterwards.
    const auto stored = readStored(backendUrl);
    const std::optional<QString> storedEmail = stored ? std::optional<QString>(stored->email) : std::nullopt;
    std::exception_ptr failure;
    try {
        const supabase::Session current = co_await m_client.fetchCurrentSession();
        // The live session's token is renewed even when it is not expiring.
        co_return co_await renewAndStore(current.refreshToken, storedEmail, backendUrl);
    } catch (...) {
        failure = std::current_exception();
    }
    if (stored && isSpent(*stored)) {
        // The copy is older than the session that just failed: its token is spent, and the
        // failure is the answer (a network error keeps the session).
        if (!isInvalidSessionError(failure))
            std::rethrow_exception(failure);
    } else if (stored) {
        // A copy that is not behind the live session (or any copy when there is no live session)
        // gets one more renewal with its own refresh token; a failure there propagates from
        // renewAndStore.
        co_return co_await renewAndStore(stored->refreshToken, storedEmail, backendUrl);
    }
    // This point is reached with no copy, or with a spent copy after a dead-session failure: a
    // dead session deletes the copy and becomes sessionExpired, and anything else becomes
    // notAuthenticated.
    if (isInvalidSessionError(failure)) {
        deleteStored(backendUrl);
        throw AuthServiceError::sessionExpired();
    }
    throw AuthServiceError::notAuthenticated();
}

void AuthService::clearSession()
{
    // The server-side end runs detached, so the bundle backend's copy is deleted at once, whatever
    // that request's outcome.
    detachTask(u"AuthService", m_client.endRemoteSession());
    deleteStored();
}

QCoro::Task<BackendSession>
AuthService::signInWithGoogle(QUrl redirectUrl, std::optional<QString> scopes,
                              QList<supabase::SupabaseAuthClient::QueryParameter> queryParameters,
                              CancellationToken token)
{
    // prompt=select_account asks Google to show its account chooser rather than reuse the
    // signed-in account silently.
    queryParameters.append({QStringLiteral("prompt"), QStringLiteral("select_account")});
    // A launch step installed by a test wins; otherwise the external-browser launcher is used,
    // bound to the cancellation token.
    const supabase::SupabaseAuthClient::LaunchStep launch =
        m_launchStep ? m_launchStep : SupabaseOAuthSessionLauncher(m_client).step(token);
    supabase::Session session;
    try {
        session = co_await m_client.startProviderSignIn(rawValue(OAuthProviderKind::google), redirectUrl, scopes,
                                                        queryParameters, launch);
    } catch (const std::exception &error) {
        // Every failure of the flow becomes oauthFailed, carrying what() when there is one and an
        // empty message for exceptions of other types.
        throw AuthServiceError::oauthFailed(OAuthProviderKind::google, QString::fromUtf8(error.what()));
    } catch (...) {
        throw AuthServiceError::oauthFailed(OAuthProviderKind::google, QString());
    }
    // The result of storeTokens is not checked: a failed save goes to its handler, and the sign-in
    // still succeeds for this run.
    storeTokens(emailOf(session), session.accessToken, session.refreshToken);
    co_return BackendSession::from(session);
}

bool AuthService::isInvalidSessionError(const std::exception &error)
{
    // The OAuth error code and message of an AuthError, or the description of an AuthServiceError,
    // plus what() in every case, are searched case-insensitively. For example, "JWT expired"
    // lowercases to contain "jwt expired" and counts as dead.
    QStringList texts;
    if (const auto *auth = dynamic_cast<const supabase::AuthError *>(&error)) {
        texts << auth->oauthError() << auth->message();
    } else if (const auto *service = dynamic_cast<const AuthServiceError *>(&error)) {
        texts << service->description();
    }
    texts << QString::fromUtf8(error.what());
    static const std::array<QLatin1String, 6> fragments{
        QLatin1String("invalid refresh token"), QLatin1String("refresh token not found"),
        QLatin1String("session not found"),     QLatin1String("invalid jwt"),
        QLatin1String("jwt expired"),           QLatin1String("invalid authentication token")};
    for (const QString &text : std::as_const(texts)) {
        const QString lower = text.toLower();
        for (const QLatin1String &fragment : fragments)
            if (lower.contains(fragment))
                return true;
    }
    return false;
}

bool AuthService::isInvalidSessionError(const std::exception_ptr &error)
{
    // A null pointer, meaning no failure was recorded, is not a dead session.
    if (!error)
        return false;
    try {
        // Rethrowing is the only way to reach the exception held by the pointer.
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return isInvalidSessionError(e);
    } catch (...) {
        return false; // not an error of ours, so not a dead session
    }
}

} // namespace tindrel
