#pragma once

#include "AttemptLimiter.h"
#include "HttpReply.h"
#include "HttpRequest.h"
#include "PasswordHasher.h"
#include "db/Database.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <optional>

namespace tindrel::localbackend {

struct BackendContext;

// The caller behind a user access token, or why there is none. `status`, `code` and
// `message` are the auth server's answer for the failure.
struct Authentication {
    std::optional<UserRecord> user;
    QString sessionId;
    QJsonObject claims;
    int status = 0;
    QString code;
    QString message;

    bool ok() const { return user.has_value(); }
};

// The subset of the auth server (`/auth/v1`) the app uses: password, refresh-token and PKCE
// grants, the Google sign-in page standing in for the provider, sign-out, the current user.
// Error bodies take the shape the request's X-Supabase-Api-Version asks for.
class AuthApi {
public:
    static constexpr qint64 flowStateLifetimeSeconds = 300;

    using Respond = std::function<void(const HttpReply &)>;
    // Failed password sign-ins allowed per e-mail address and per client in the window.
    static constexpr int failuresPerEmail = 10;
    static constexpr int failuresPerClient = 30;
    static constexpr qint64 failureWindowSeconds = 300;
    // Password checks waiting for a hashing thread; more are refused at once. Fifty users
    // signing in at the same moment must all be served (a few seconds' wait at most).
    static constexpr int maxPendingChecks = 128;

    explicit AuthApi(BackendContext &context);
    ~AuthApi();

    // Approve the Google sign-in at once (tests), as this e-mail address.
    void setAutoApproveIdentity(const QString &email) { m_autoApproveEmail = email; }
    // Test runs trade hashing strength for speed; stored hashes keep their own count.
    void setPasswordIterations(int iterations) { m_passwordIterations = iterations; }

    // `subPath` is the path after "/auth/v1". Password checks answer later, from a worker
    // thread's result; everything else at once.
    void handle(const QString &subPath, const HttpRequest &request, const Respond &respond);

    // Checks a user access token: signature, expiry, user and session.
    Authentication authenticate(const QByteArray &token);

    // Creates an e-mail/password account; false when the address is taken or invalid.
    bool createUser(const QString &email, const QString &password, QString *userId = nullptr);

    // The user object of the auth API.
    QJsonObject userJson(const UserRecord &user) const;

    static HttpReply errorReply(const HttpRequest &request, int status, const QString &code, const QString &message);

private:
    HttpReply handleNow(const QString &subPath, const HttpRequest &request);
    HttpReply token(const HttpRequest &request);
    void passwordGrant(const HttpRequest &request, const QJsonObject &body, const Respond &respond);
    void finishPasswordGrant(const HttpRequest &request, const QString &email, const QString &userId, bool matched,
                             const Respond &respond);
    HttpReply refreshGrant(const HttpRequest &request, const QJsonObject &body);
    HttpReply pkceGrant(const HttpRequest &request, const QJsonObject &body);
    HttpReply logout(const HttpRequest &request);
    HttpReply user(const HttpRequest &request);
    HttpReply signup(const HttpRequest &request);
    HttpReply authorize(const HttpRequest &request);
    HttpReply callback(const HttpRequest &request);

    // A new session with its first refresh token, answered as a token response; none when
    // the database refused to store it.
    std::optional<QJsonObject> startSession(const UserRecord &user, const QString &method);
    QJsonObject sessionResponse(const UserRecord &user, const SessionRecord &session, const QString &refreshToken);
    HttpReply authFailure(const HttpRequest &request, const Authentication &auth);
    // The user behind a Google identity, created or linked on first use.
    std::optional<UserRecord> googleUser(const QString &email, const QString &name);
    // Where the browser goes once the flow is decided.
    HttpReply finishFlow(const HttpRequest &request, const FlowStateRecord &flow, const UserRecord &user);
    HttpReply signInPage(const FlowStateRecord &flow, const QString &error = {});

    BackendContext &m_context;
    QString m_autoApproveEmail;
    int m_passwordIterations = PasswordHasher::defaultIterations;
    // Unknown addresses are checked against this, so they cost what known ones do.
    QString m_dummyHash;
    int m_pendingChecks = 0;
    AttemptLimiter m_emailFailures{failuresPerEmail, failureWindowSeconds};
    AttemptLimiter m_clientFailures{failuresPerClient, failureWindowSeconds};
    // Hashing runs here, off the thread that answers every other request. The receiver
    // takes the results back; the pool is declared last so it is gone (its work finished)
    // before the receiver is.
    QObject m_receiver;
    QThreadPool m_hashers;
};

} // namespace tindrel::localbackend
