#pragma once

#include "auth/BackendSession.h"
#include "auth/KeychainItem.h"
#include "core/CancellationToken.h"
#include "core/Clock.h"
#include "supabase/SupabaseAuthClient.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace tindrel {

// Keeps the signed-in user's session across launches and hands out access tokens that are
// valid now. The backend client holds the live session in memory only; the copy that
// survives a restart is one keychain item, and this service puts it back at launch and falls
// back to it when the client has lost its session. It holds no session of its own; a copy
// that could not be saved leaves the live session in the client for the rest of the run.
// Main thread: the backend client lives there.
class AuthService {
public:
    static constexpr const char *kcService = "sorvel-supabase";
    static constexpr const char *legacyKcAccount = "default-user";
    static constexpr const char *scopedKcAccountPrefix = "session@";
    // Sessions expiring sooner than this are renewed before their token is handed out.
    static constexpr qint64 expiryMarginSeconds = 30;

    // The one instance of the process, over the backend client of SupabaseProvider.
    static AuthService &shared();

    // Tests build their own over any client, keychain store, bundle dictionary and clock.
    explicit AuthService(supabase::SupabaseAuthClient &client,
                         KeychainItem::Primitives keychain = KeychainItem::systemPrimitives(),
                         std::optional<QJsonObject> bundleInfo = defaultBundleInfo(), Clock clock = systemClock());

    // Saves the session record and reads it back; true only when the copy reads back equal.
    // A failure is logged, and the first of the process is reported to the handler below:
    // the session still holds in memory, but the next launch will not find it (or will find
    // a refresh token already spent).
    bool storeTokens(const QString &email, const QString &accessToken, const QString &refreshToken,
                     const std::optional<QString> &backendUrl = std::nullopt);
    // Told once that the sign-in cannot be remembered (the application tells the user).
    void setSessionNotRememberedHandler(std::function<void()> handler) { m_notRemembered = std::move(handler); }

    // Installs the stored session into the backend client. Never fails: nothing when nothing
    // usable is stored (a session the backend declares dead is deleted on the way).
    QCoro::Task<std::optional<std::pair<QString, BackendSession>>>
    restoreSession(std::optional<QString> backendUrl = std::nullopt);

    // An access token valid for at least the margin, renewing or reinstalling the stored
    // session as needed. Throws AuthServiceError::sessionExpired when the backend declared the
    // session dead, or the backend client's own error.
    QCoro::Task<QString> validAccessToken(QString backendUrl);

    // A freshly renewed access token (after the backend refused the current one). Throws
    // sessionExpired or notAuthenticated when nothing can be tried any more.
    QCoro::Task<QString> forceRefreshAccessToken(QString backendUrl);

    // Ends the session on the server in the background and deletes the stored copy at once.
    void clearSession();

    // Google sign-in through the user's browser; the tokens are stored. Throws
    // AuthServiceError (oauthCancelled or oauthFailed). Cancelling `token` (the sign-in
    // screen's watchdog) ends the browser attempt.
    QCoro::Task<BackendSession> signInWithGoogle(QUrl redirectUrl, std::optional<QString> scopes,
                                                 QList<supabase::SupabaseAuthClient::QueryParameter> queryParameters,
                                                 CancellationToken token = {});

    // Whether an error says the backend considers the session or refresh token dead.
    static bool isInvalidSessionError(const std::exception &error);
    static bool isInvalidSessionError(const std::exception_ptr &error);

    // The keychain account of the stored session for a backend URL (the bundle's
    // "SupabaseURL" when none is given).
    static QString keychainAccount(const std::optional<QString> &backendUrl,
                                   const std::optional<QJsonObject> &bundleInfo);
    KeychainItem sessionItem(const std::optional<QString> &backendUrl = std::nullopt) const;

    // The step that opens the browser and returns the callback URL; the external-browser flow
    // unless a test replaces it.
    void setBrowserLaunchStep(supabase::SupabaseAuthClient::LaunchStep step) { m_launchStep = std::move(step); }

    supabase::SupabaseAuthClient &client() const { return m_client; }

    // The keychain record of a session, and its reading (nothing unless every member is a
    // string and the access token is not empty).
    struct StoredSession {
        QString email;
        QString accessToken;
        QString refreshToken;
    };
    static std::optional<StoredSession> decode(const std::optional<QByteArray> &bytes);

private:
    static std::optional<QJsonObject> defaultBundleInfo();
    std::optional<StoredSession> readStored(const std::optional<QString> &backendUrl = std::nullopt) const;
    void deleteStored(const std::optional<QString> &backendUrl = std::nullopt) const;
    bool isExpiring(const supabase::Session &session) const;
    // Whether the stored copy is older than the live session: the backend client holds a
    // session with another refresh token, so a save failed and the copy's token is spent.
    bool isSpent(const StoredSession &stored) const;
    QCoro::Task<QString> renewAndStore(QString refreshToken, std::optional<QString> fallbackEmail,
                                       std::optional<QString> backendUrl);

    supabase::SupabaseAuthClient &m_client;
    KeychainItem::Primitives m_keychain;
    std::optional<QJsonObject> m_bundleInfo;
    Clock m_clock;
    supabase::SupabaseAuthClient::LaunchStep m_launchStep;
    std::function<void()> m_notRemembered;
    bool m_toldNotRemembered = false;
};

} // namespace tindrel
