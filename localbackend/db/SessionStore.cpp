/*
 * Persists sign-in sessions and their refresh tokens in a shared QSqlDatabase, running every
 * statement through sql::run. start writes a session, its first token and the user's sign-in time
 * in one transaction, then informs the optional UserMirror. The removal methods inform the mirror
 * only after their delete succeeded. Tokens form a chain through their parent column: rotate
 * revokes the current token and inserts its child in one transaction, while refreshToken,
 * childToken and revokedAt read that chain back. pruneRevokedTokens deletes revoked tokens by
 * revocation time.
 */
#include "SessionStore.h"

#include "SqlSupport.h"
#include "UserMirror.h"

namespace tindrel::localbackend {
namespace {

// Column order shared by the token SELECTs; readToken reads values 0 to 3 by position, so the list
// and readToken must change together.
const QString tokenColumns = QStringLiteral("token, session_id, parent, revoked");

RefreshTokenRecord readToken(const QSqlQuery &q)
{
    // revoked is stored as an integer, so any nonzero value reads as true.
    return RefreshTokenRecord{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                              q.value(3).toInt() != 0};
}

} // namespace

bool SessionStore::start(const SessionRecord &session, const RefreshTokenRecord &token)
{
    if (!m_db.transaction())
        return false;
    QSqlQuery insertSession(m_db);
    QSqlQuery insertToken(m_db);
    QSqlQuery touch(m_db);
    // One timestamp serves the session's created_at, the token's created_at and the user's
    // last_sign_in_at and updated_at, so all of these rows agree.
    const QVariant now = sql::time(session.createdAt);
    // The && chain stops at the first failing statement, and the statements after it are not run.
    const bool ok =
        sql::run(insertSession,
                 QStringLiteral("INSERT INTO sessions (id, user_id, method, created_at) VALUES (?, ?, ?, ?)"),
                 {session.id, session.userId, sql::notNull(session.method), now})
        && sql::run(insertToken,
                    QStringLiteral("INSERT INTO refresh_tokens (token, session_id, parent, revoked, created_at) "
                                   "VALUES (?, ?, ?, ?, ?)"),
                    {token.token, token.sessionId, sql::nullable(token.parent), token.revoked ? 1 : 0, now})
        && sql::run(touch, QStringLiteral("UPDATE users SET last_sign_in_at = ?, updated_at = ? WHERE id = ?"),
                    {now, now, session.userId});
    // A failed commit also rolls back, so the connection is not left inside an open transaction.
    if (!ok || !m_db.commit()) {
        m_db.rollback();
        return false;
    }
    // The mirror is told only after the commit, so it never learns of a session the database
    // rolled back.
    if (m_mirror)
        m_mirror->insertSession(session.id, session.userId, session.createdAt);
    return true;
}

std::optional<SessionRecord> SessionStore::session(const QString &id)
{
    QSqlQuery q(m_db);
    if (!sql::run(q, QStringLiteral("SELECT id, user_id, method, created_at FROM sessions WHERE id = ?"), {id})
        || !q.next())
        return std::nullopt;
    // created_at goes through sql::time, so a NULL column gives an invalid QDateTime rather than
    // the epoch.
    return SessionRecord{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), sql::time(q.value(3))};
}

bool SessionStore::removeAll(const QString &userId, const QString &keep)
{
    QSqlQuery q(m_db);
    // The empty text, not NULL: "id <> NULL" would match nothing.
    const bool removed =
        sql::run(q, QStringLiteral("DELETE FROM sessions WHERE user_id = ? AND id <> ?"), {userId, sql::notNull(keep)});
    // The mirror gets the same userId and keep, so both sides drop the same set of sessions.
    if (removed && m_mirror)
        m_mirror->removeSessions(userId, keep);
    return removed;
}

bool SessionStore::remove(const QString &id)
{
    QSqlQuery q(m_db);
    const bool removed = sql::run(q, QStringLiteral("DELETE FROM sessions WHERE id = ?"), {id});
    if (removed && m_mirror)
        m_mirror->removeSession(id);
    return removed;
}

std::optional<RefreshTokenRecord> SessionStore::refreshToken(const QString &token)
{
    QSqlQuery q(m_db);
    if (!sql::run(q, QStringLiteral("SELECT ") + tokenColumns + QStringLiteral(" FROM refresh_tokens WHERE token = ?"),
                  {token})
        || !q.next())
        return std::nullopt;
    return readToken(q);
}

std::optional<QDateTime> SessionStore::revokedAt(const QString &token)
{
    QSqlQuery q(m_db);
    // The revoked <> 0 condition leaves out current tokens, and a NULL revoked_at is also reported
    // as none.
    if (!sql::run(q, QStringLiteral("SELECT revoked_at FROM refresh_tokens WHERE token = ? AND revoked <> 0"), {token})
        || !q.next() || q.value(0).isNull())
        return std::nullopt;
    return sql::time(q.value(0));
}

std::optional<RefreshTokenRecord> SessionStore::childToken(const QString &token)
{
    QSqlQuery q(m_db);
    // Only the first matching row is read; rotate adds at most one child per parent, because it
    // inserts only after revoking a parent that was not yet revoked.
    if (!sql::run(q, QStringLiteral("SELECT ") + tokenColumns + QStringLiteral(" FROM refresh_tokens WHERE parent = ?"),
                  {token})
        || !q.next())
        return std::nullopt;
    return readToken(q);
}

SessionStore::Rotation SessionStore::rotate(const QString &parent, const RefreshTokenRecord &child,
                                            const QDateTime &now)
{
    if (!m_db.transaction())
        return Rotation::Failed;
    QSqlQuery revoke(m_db);
    // Guarding on revoked = 0 means that a parent which is already revoked, or unknown, updates no
    // row.
    if (!sql::run(
            revoke,
            QStringLiteral("UPDATE refresh_tokens SET revoked = 1, revoked_at = ? WHERE token = ? AND revoked = 0"),
            {sql::time(now), parent})) {
        m_db.rollback();
        return Rotation::Failed;
    }
    // Zero affected rows means the parent was unknown or already revoked, and both cases report
    // AlreadyRevoked.
    if (revoke.numRowsAffected() != 1) {
        m_db.rollback();
        return Rotation::AlreadyRevoked;
    }
    QSqlQuery insert(m_db);
    // The child's parent column is the `parent` argument, not child.parent, and revoked is always
    // 0, so the record's own values for these fields are ignored.
    if (!sql::run(insert,
                  QStringLiteral("INSERT INTO refresh_tokens (token, session_id, parent, revoked, created_at) VALUES "
                                 "(?, ?, ?, 0, ?)"),
                  {child.token, child.sessionId, parent, sql::time(now)})
        || !m_db.commit()) {
        m_db.rollback();
        return Rotation::Failed;
    }
    return Rotation::Rotated;
}

int SessionStore::pruneRevokedTokens(const QDateTime &cutoff)
{
    QSqlQuery q(m_db);
    // Tokens with a NULL revoked_at never match, because NULL < ? is not true.
    if (!sql::run(q, QStringLiteral("DELETE FROM refresh_tokens WHERE revoked <> 0 AND revoked_at < ?"),
                  {sql::time(cutoff)}))
        return 0;
    // Returns 0 both when the statement failed and when nothing matched.
    return q.numRowsAffected();
}

} // namespace tindrel::localbackend
