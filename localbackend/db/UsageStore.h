#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <optional>

namespace tindrel::localbackend {

// One user's usage on one UTC day in one processing mode (table "usage_daily", kept by
// triggers on transcriptions and transcription_failures).
struct UsageDay {
    QDate day;
    QString mode;
    qint64 completed = 0;
    qint64 failed = 0;
    qint64 duration = 0;    // seconds of the completed transcriptions
    qint64 storedBytes = 0; // audio of those transcriptions still in storage
    qint64 visible = 0;     // of those, the ones whose text is not deleted
};

// Failed transcriptions and the per-day sums the statistics read.
class UsageStore {
public:
    explicit UsageStore(const QSqlDatabase &db) : m_db(db) {}

    // A transcription that was attempted and failed (unreadable audio, no recogniser).
    bool recordFailure(const QString &userId, const QDateTime &when, const QString &mode, qint64 duration,
                       const QString &reason);
    // The user's days from `first` to `last` (UTC, inclusive) that have any usage, by day.
    QList<UsageDay> days(const QString &userId, QDate first, QDate last);
    // The first UTC day with any usage of the user; none for a user without any.
    std::optional<QDate> firstDay(const QString &userId);

    // UTC day number of a date (days since 1970-01-01), as stored in usage_daily.day.
    static qint64 dayNumber(QDate day);
    static QDate dayOf(qint64 number);

private:
    QSqlDatabase m_db;
};

} // namespace tindrel::localbackend
