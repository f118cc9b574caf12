#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

namespace tindrel::localbackend {

// An upload URL handed out and not yet used for a transcription.
struct UploadSlotRecord {
    QString id;
    QString userId;
    QString storeKey;
    qint64 fileSize = 0;
    QString contentType;
    QDateTime expiresAt;
};

class UploadSlotStore {
public:
    explicit UploadSlotStore(const QSqlDatabase &db) : m_db(db) {}

    void insert(const UploadSlotRecord &slot);
    std::optional<UploadSlotRecord> byId(const QString &id);
    std::optional<UploadSlotRecord> byKey(const QString &storeKey);
    void remove(const QString &id);
    // Object keys of slots that expired by `now` (their objects were never transcribed).
    QStringList expiredKeys(const QDateTime &now);
    // Removes slots that expired by `now`; returns how many.
    int removeExpired(const QDateTime &now);
    // Bytes announced by the user's slots that were neither used nor released.
    qint64 pendingBytes(const QString &userId, const QDateTime &now);
    // Object keys of all the user's slots.
    QStringList keysOf(const QString &userId);

private:
    QSqlDatabase m_db;
};

} // namespace tindrel::localbackend
