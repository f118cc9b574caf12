#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <optional>

namespace tindrel::localbackend {

class UserMirror;

struct SessionRecord {
    QString id;
    QString userId;
    QString method; // "password" or "oauth": the amr entry of its access tokens
    QDateTime createdAt;
};

struct RefreshTokenRecord {
    QString token;
    QString sessionId;
    QString parent;
    bool revoked = false;
};

// Sessions and their chains of refresh tokens. A session belongs to a user and its tokens
// to the session; both go with their owner.
class SessionStore {
public:
    explicit SessionStore(const QSqlDatabase &db) : m_db(db) {}

    // Sessions started and ended are mirrored there too (see UserMirror).
    void setMirror(UserMirror *mirror) { m_mirror = mirror; }

    // Stores a new session with its first refresh token and records the sign-in time on the
    // user, all or nothing; false when the database refused.
    bool start(const SessionRecord &session, const RefreshTokenRecord &token);
    std::optional<SessionRecord> session(const QString &id);
    // Deletes sessions with their refresh tokens; `keep` survives (scope "others").
    bool removeAll(const QString &userId, const QString &keep = {});
    bool remove(const QString &id);

    std::optional<RefreshTokenRecord> refreshToken(const QString &token);
    // When `token` was rotated; none while it is current (or unknown).
    std::optional<QDateTime> revokedAt(const QString &token);
    // The token issued after `token` (its child), if any.
    std::optional<RefreshTokenRecord> childToken(const QString &token);
    enum class Rotation { Rotated, AlreadyRevoked, Failed };
    // Revokes `parent` and stores its successor in one transaction.
    Rotation rotate(const QString &parent, const RefreshTokenRecord &child, const QDateTime &now);
    // Forgets tokens revoked before `cutoff`; returns how many.
    int pruneRevokedTokens(const QDateTime &cutoff);

private:
    QSqlDatabase m_db;
    UserMirror *m_mirror = nullptr;
};

} // namespace tindrel::localbackend
