#pragma once

#include <QDateTime>
#include <QString>

namespace tindrel::localbackend {

// Keeps the accounts of this server in a PostgreSQL database's `auth.users`, as the hosted
// Auth service keeps them in its project's database: the deployable backend's tables refer
// to them, and deleting one there cascades as it does when the hosted service deletes it.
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

private:
    QString m_name;
    bool m_open = false;
    QString m_error;
};

} // namespace tindrel::localbackend
