/*
 * Opens a uniquely named Qt PostgreSQL connection from a space-separated key=value string and
 * mirrors account inserts and deletions into auth.users. The unique name lets several instances
 * share the process without clashing. A failure to open is kept as error text rather than thrown,
 * and a failed statement is logged and reported as false.
 */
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
    // A value cannot contain a space. section(u'=', 1) keeps everything after the first '=', so
    // "password=a=b" sets "a=b". Unknown keys are ignored, and a non-numeric port becomes 0.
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
        // The handle lives in its own scope so no QSqlDatabase copy is alive when removeDatabase
        // runs, as Qt requires.
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

bool UserMirror::insert(const QString &id, const QString &email, const QDateTime &createdAt)
{
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    // ON CONFLICT DO NOTHING makes a repeated id succeed without touching the existing row.
    // created_at is sent as UTC ISO text with milliseconds and cast by the server.
    q.prepare(QStringLiteral("INSERT INTO auth.users (id, email, created_at, updated_at) VALUES (CAST(? AS uuid), ?, "
                             "CAST(? AS timestamptz), now()) ON CONFLICT (id) DO NOTHING"));
    q.addBindValue(id);
    q.addBindValue(email);
    q.addBindValue(createdAt.toUTC().toString(Qt::ISODateWithMs));
    if (q.exec())
        return true;
    logLine(u"LocalBackend", QStringLiteral("Account not mirrored: ") + q.lastError().text());
    return false;
}

bool UserMirror::remove(const QString &id)
{
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    // Deleting an id that is not present still succeeds.
    q.prepare(QStringLiteral("DELETE FROM auth.users WHERE id = CAST(? AS uuid)"));
    q.addBindValue(id);
    if (q.exec())
        return true;
    logLine(u"LocalBackend", QStringLiteral("Account deletion not mirrored: ") + q.lastError().text());
    return false;
}

} // namespace tindrel::localbackend
