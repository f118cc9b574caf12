#include "UserMirror.h"

#include "core/Log.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace tindrel::localbackend {

UserMirror::UserMirror(const QString &connection)
    : m_name(QStringLiteral("user-mirror-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
    for (const QString &pair : connection.split(u' ', Qt::SkipEmptyParts)) {
        const QString name = pair.section(u'=', 0, 0);
        const QString value = pair.section(u'=', 1);
        if (name == QLatin1String("host"))
            db.setHostName(value);
        else if (name == QLatin1String("port"))
            db.setPort(value.toInt());
        else if (name == QLatin1String("dbname"))
            db.setDatabaseName(value);
        else if (name == QLatin1String("user"))
            db.setUserName(value);
        else if (name == QLatin1String("password"))
            db.setPassword(value);
    }
    m_open = db.open();
    if (!m_open)
        m_error = db.lastError().text();
}

UserMirror::~UserMirror()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

bool UserMirror::run(const QString &statement, const QVariantList &values, const QString &failure)
{
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    q.prepare(statement);
    for (const QVariant &value : values)
        q.addBindValue(value);
    if (q.exec())
        return true;
    logLine(u"LocalBackend", failure + QStringLiteral(" not mirrored: ") + q.lastError().text());
    return false;
}

bool UserMirror::insert(const QString &id, const QString &email, const QDateTime &createdAt)
{
    return run(QStringLiteral("INSERT INTO auth.users (id, email, created_at, updated_at) VALUES (CAST(? AS uuid), ?, "
                              "CAST(? AS timestamptz), now()) ON CONFLICT (id) DO NOTHING"),
               {id, email, createdAt.toUTC().toString(Qt::ISODateWithMs)}, QStringLiteral("Account"));
}

bool UserMirror::remove(const QString &id)
{
    return run(QStringLiteral("DELETE FROM auth.users WHERE id = CAST(? AS uuid)"), {id},
               QStringLiteral("Account deletion"));
}

bool UserMirror::insertSession(const QString &id, const QString &userId, const QDateTime &createdAt)
{
    return run(
        QStringLiteral("INSERT INTO auth.sessions (id, user_id, created_at, updated_at) VALUES (CAST(? AS uuid), "
                       "CAST(? AS uuid), CAST(? AS timestamptz), now()) ON CONFLICT (id) DO NOTHING"),
        {id, userId, createdAt.toUTC().toString(Qt::ISODateWithMs)}, QStringLiteral("Session"));
}

bool UserMirror::removeSession(const QString &id)
{
    return run(QStringLiteral("DELETE FROM auth.sessions WHERE id = CAST(? AS uuid)"), {id},
               QStringLiteral("Sign-out"));
}

bool UserMirror::removeSessions(const QString &userId, const QString &keep)
{
    // The empty text, not NULL: "id::text <> NULL" would match nothing.
    return run(QStringLiteral("DELETE FROM auth.sessions WHERE user_id = CAST(? AS uuid) AND id::text <> ?"),
               {userId, keep.isNull() ? QStringLiteral("") : keep}, QStringLiteral("Sign-out"));
}

} // namespace tindrel::localbackend
