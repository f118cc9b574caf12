#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantList>

namespace tindrel::localbackend {

// Keeps the accounts of this server in a PostgreSQL database's `auth.users`, and their
// sessions in `auth.sessions`, as the hosted Auth service keeps them in its project's
// database: the deployable backend's tables refer to the accounts, deleting one there
// cascades as it does when the hosted service deletes it, and a signed-out session is gone
// there too.
// `connection` is a libpq-style "host=… port=… dbname=… user=…". Used by the tests that run
// the deployable functions behind this server.
class UserMirror {
public:
    explicit UserMirror(const QString &connection);
    ~UserMirror();
    UserMirror(const UserMirror &) = delete;
    UserMirror &operator=(const UserMirror &) = delete;

    bool isOpen() const { return m_open; }
    QString errorText() const { return m_error; }

    bool insert(const QString &id, const QString &email, const QDateTime &createdAt);
    bool remove(const QString &id);
    bool insertSession(const QString &id, const QString &userId, const QDateTime &createdAt);
    bool removeSession(const QString &id);
    // Every session of `userId` but `keep`.
    bool removeSessions(const QString &userId, const QString &keep);

private:
    bool run(const QString &statement, const QVariantList &values, const QString &failure);

    QString m_name;
    bool m_open = false;
    QString m_error;
};

} // namespace tindrel::localbackend
