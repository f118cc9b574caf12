#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

namespace tindrel::localbackend {

struct RetentionDays {
    qint64 audio = 0;
    qint64 text = 0;
};

// Each user's chosen retention (table "retention_settings"; no row: the defaults).
class RetentionStore {
public:
    explicit RetentionStore(const QSqlDatabase &db) : m_db(db) {}

    std::optional<RetentionDays> chosen(const QString &userId);
    bool save(const QString &userId, const RetentionDays &days, const QDateTime &when);

private:
    QSqlDatabase m_db;
};

} // namespace tindrel::localbackend
