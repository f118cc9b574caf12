/*
 * Maps UserRecord to rows of the "users" table through SQL statements that share one column list,
 * so read() can take values by position. The three JSON objects are stored as compact text and
 * parsed back on read. insert and remove tell the mirror, when one is set, only after the database
 * step succeeded. Lookups return nothing both when the query fails and when no row matches.
 */
#include "UserStore.h"

#include "SqlSupport.h"
#include "UserMirror.h"

#include <QJsonDocument>

namespace tindrel::localbackend {
namespace {

// This order is the order read() takes values by index and insert() binds its nine placeholders,
// so a change here must be made in both.
const QString columns = QStringLiteral(
    "id, email, password_hash, created_at, updated_at, last_sign_in_at, app_metadata, user_metadata, flags");

QString toJsonText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Text that is not a JSON object parses to a null document, whose object() is empty, so a bad
// stored value reads back as {}.
QJsonObject fromJsonText(const QVariant &value) { return QJsonDocument::fromJson(value.toString().toUtf8()).object(); }

UserRecord read(const QSqlQuery &q)
{
    UserRecord user;
    user.id = q.value(0).toString();
    user.email = q.value(1).toString();
    user.passwordHash = q.value(2).toString();
    user.createdAt = sql::time(q.value(3));
    user.updatedAt = sql::time(q.value(4));
    user.lastSignInAt = sql::time(q.value(5));
    user.appMetadata = fromJsonText(q.value(6));
    user.userMetadata = fromJsonText(q.value(7));
    user.flags = fromJsonText(q.value(8));
    return user;
}

} // namespace

bool UserStore::insert(const UserRecord &user)
{
    QSqlQuery q(m_db);
    const bool inserted = sql::run(
        q, QStringLiteral("INSERT INTO users (") + columns + QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {user.id, user.email, sql::notNull(user.passwordHash), sql::time(user.createdAt), sql::time(user.updatedAt),
         sql::time(user.lastSignInAt), toJsonText(user.appMetadata), toJsonText(user.userMetadata),
         toJsonText(user.flags)});
    // A failed insert leaves the mirror untouched, so the mirror only gains accounts that exist in
    // the table.
    if (inserted && m_mirror)
        m_mirror->insert(user.id, user.email, user.createdAt);
    return inserted;
}

std::optional<UserRecord> UserStore::byId(const QString &id)
{
    QSqlQuery q(m_db);
    if (!sql::run(q, QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM users WHERE id = ?"), {id})
        || !q.next())
        return std::nullopt;
    return read(q);
}

std::optional<UserRecord> UserStore::byEmail(const QString &email)
{
    QSqlQuery q(m_db);
    if (!sql::run(q, QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM users WHERE email = ?"), {email})
        || !q.next())
        return std::nullopt;
    return read(q);
}

void UserStore::setFlags(const QString &userId, const QJsonObject &flags)
{
    QSqlQuery q(m_db);
    // The outcome is not returned: an unknown id updates no row and the caller is not told.
    sql::run(q, QStringLiteral("UPDATE users SET flags = ? WHERE id = ?"), {toJsonText(flags), userId});
}

void UserStore::setMetadata(const QString &userId, const QJsonObject &appMetadata, const QJsonObject &userMetadata)
{
    QSqlQuery q(m_db);
    sql::run(q, QStringLiteral("UPDATE users SET app_metadata = ?, user_metadata = ? WHERE id = ?"),
             {toJsonText(appMetadata), toJsonText(userMetadata), userId});
}

bool UserStore::remove(const QString &userId)
{
    QSqlQuery q(m_db);
    // Requiring exactly one affected row makes an unknown id return false, so the mirror is only
    // asked to remove users that really existed.
    const bool removed =
        sql::run(q, QStringLiteral("DELETE FROM users WHERE id = ?"), {userId}) && q.numRowsAffected() == 1;
    if (removed && m_mirror)
        m_mirror->remove(userId);
    return removed;
}

} // namespace tindrel::localbackend
