/*
 * Reads and saves each user's retention days as one row of retention_settings.
 */
#include "RetentionStore.h"

#include "SqlSupport.h"

namespace tindrel::localbackend {

std::optional<RetentionDays> RetentionStore::chosen(const QString &userId)
{
    QSqlQuery q(m_db);
    if (!sql::run(q, QStringLiteral("SELECT audio_days, text_days FROM retention_settings WHERE user_id = ?"), {userId})
        || !q.next())
        return std::nullopt;
    // Both columns are NOT NULL, so a row that is found always yields both counts.
    return RetentionDays{q.value(0).toLongLong(), q.value(1).toLongLong()};
}

bool RetentionStore::save(const QString &userId, const RetentionDays &days, const QDateTime &when)
{
    QSqlQuery q(m_db);
    // The upsert keeps one row per user_id: a second save replaces both counts and the update
    // time.
    return sql::run(q,
                    QStringLiteral("INSERT INTO retention_settings (user_id, audio_days, text_days, updated_at) VALUES "
                                   "(?, ?, ?, ?) ON CONFLICT (user_id) DO UPDATE SET audio_days = excluded.audio_days, "
                                   "text_days = excluded.text_days, updated_at = excluded.updated_at"),
                    {userId, days.audio, days.text, sql::time(when)});
}

} // namespace tindrel::localbackend
