#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace tindrel::localbackend {

struct TranscriptionRecord {
    qint64 id = 0;
    QString userId;
    std::optional<QString> text;
    qint64 duration = 0;
    QString audioUrl;
    QDateTime createdAt;
    std::optional<QDateTime> audioDeletedAt;
    std::optional<QDateTime> textDeletedAt;
    QString mode;
    qint64 fileSize = 0;
    QString status;
    QString storeKey;

    // The row as the API shows it (history items, realtime records); the key stays inside.
    QJsonObject toJson() const;
};

struct HistoryQuery {
    QString userId;
    qint64 limit = 20;
    qint64 offset = 0;
    QString keyword;
    std::optional<QDateTime> startTime; // inclusive; none = open
    std::optional<QDateTime> endTime;   // inclusive; none = open
    bool includeDeleted = false;
};

// The "transcriptions" table. Every change made through it is announced by `changed`
// (the realtime hub listens); rows removed with their user by the cascade are not.
class TranscriptionStore : public QObject {
    Q_OBJECT
public:
    enum class Change { Insert, Update, Delete };

    explicit TranscriptionStore(const QSqlDatabase &db) : m_db(db) {}

    // The new row's id; 0 when the database refused.
    qint64 insert(TranscriptionRecord row);
    std::optional<TranscriptionRecord> byId(qint64 id);
    // The user's row made from the recording stored under `storeKey`, if any.
    std::optional<TranscriptionRecord> byStoreKey(const QString &userId, const QString &storeKey);
    // `ok` (when given) turns false when the database failed; the page is then empty.
    QList<TranscriptionRecord> history(const HistoryQuery &query, qint64 *totalCount, bool *ok = nullptr);
    // Marks text and audio as deleted and forgets the text.
    bool softDelete(qint64 id, const QDateTime &when);
    // Deletes the row for good (retention); false when there was none.
    bool remove(qint64 id);
    // Idempotency keys: the row a key made (with the object key it was made from), and
    // recording one (in the transaction that inserts the row). Soft deletion forgets the
    // row's keys; `forgetKeysCompletedBefore` is the sweep.
    std::optional<std::pair<TranscriptionRecord, QString>> byIdempotencyKey(const QString &userId, const QString &key);
    bool recordIdempotencyKey(const QString &userId, const QString &key, qint64 transcriptionId,
                              const QString &storeKey, const QDateTime &when);
    int forgetKeysCompletedBefore(const QDateTime &cutoff);
    // Object keys of all the user's rows that still have one.
    QStringList keysOf(const QString &userId);

    // Retention: the users with audio or text still kept, a user's rows whose audio is kept
    // and that were made before `cutoff`, and marking what retention removed.
    QStringList usersWithKeptData();
    QList<TranscriptionRecord> audioKeptBefore(const QString &userId, const QDateTime &cutoff);
    bool markAudioDeleted(qint64 id, const QDateTime &when);
    // Forgets the texts of the user's rows made before `cutoff`; returns how many.
    int clearTextsBefore(const QString &userId, const QDateTime &cutoff, const QDateTime &when);

signals:
    // `row` is the row after the change (before it, for a deletion).
    void changed(tindrel::localbackend::TranscriptionStore::Change change,
                 const tindrel::localbackend::TranscriptionRecord &row);

private:
    QSqlDatabase m_db;
};

} // namespace tindrel::localbackend
