#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

namespace tindrel::localbackend {

class UserMirror;

struct UserRecord {
    QString id;
    QString email;
    QString passwordHash; // empty for accounts without a password (Google only)
    QDateTime createdAt;
    QDateTime updatedAt;
    QDateTime lastSignInAt; // invalid when never
    QJsonObject appMetadata;
    QJsonObject userMetadata;
    QJsonObject flags; // test switches read by the billing component
};

// The "users" table. Every user-owned table refers to it with ON DELETE CASCADE.
class UserStore {
public:
    explicit UserStore(const QSqlDatabase &db) : m_db(db) {}

    // Accounts made or deleted from now on are also made or deleted there (not owned).
    void setMirror(UserMirror *mirror) { m_mirror = mirror; }

    bool insert(const UserRecord &user);
    std::optional<UserRecord> byId(const QString &id);
    std::optional<UserRecord> byEmail(const QString &email);
    void setFlags(const QString &userId, const QJsonObject &flags);
    void setMetadata(const QString &userId, const QJsonObject &appMetadata, const QJsonObject &userMetadata);
    // Deletes the user; the database removes every row they own. Objects are the
    // caller's business (DataRemoval).
    bool remove(const QString &userId);

private:
    QSqlDatabase m_db;
    UserMirror *m_mirror = nullptr;
};

} // namespace tindrel::localbackend
