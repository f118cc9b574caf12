/*
 * Records transcription failures and reads a user's per-day usage rows. Days are stored as
 * whole-day counts from the epoch date: dayNumber and dayOf convert a QDate to and from that
 * count. days and firstDay ignore rows whose completed and failed counts are both zero, while
 * storedBytes sums every row.
 */
#include "UsageStore.h"

#include "SqlSupport.h"

namespace tindrel::localbackend {
namespace {
const QDate epoch(1970, 1, 1);
}

// daysTo is negative for days before the epoch, and dayOf inverts it exactly, so
// dayOf(dayNumber(d)) gives d back.
qint64 UsageStore::dayNumber(QDate day) { return epoch.daysTo(day); }

QDate UsageStore::dayOf(qint64 number) { return epoch.addDays(number); }

bool UsageStore::recordFailure(const QString &userId, const QDateTime &when, const QString &mode, qint64 duration,
                               const QString &reason)
{
    QSqlQuery q(m_db);
    // A null mode or reason is stored as empty text, and the time is bound as UTC milliseconds.
    return sql::run(q,
                    QStringLiteral("INSERT INTO transcription_failures (user_id, created_at, mode, duration, reason) "
                                   "VALUES (?, ?, ?, ?, ?)"),
                    {userId, sql::time(when), sql::notNull(mode), duration, sql::notNull(reason)});
}

QList<UsageDay> UsageStore::days(const QString &userId, QDate first, QDate last)
{
    QList<UsageDay> result;
    QSqlQuery q(m_db);
    // BETWEEN includes both first and last, and the rows come back ordered by day and then mode.
    if (!sql::run(q,
                  QStringLiteral(
                      "SELECT day, mode, completed, failed, duration, stored_bytes, visible FROM usage_daily WHERE "
                      "user_id = ? AND day BETWEEN ? AND ? AND (completed <> 0 OR failed <> 0) ORDER BY "
                      "day, mode"),
                  {userId, dayNumber(first), dayNumber(last)}))
        return result;
    while (q.next()) {
        result.append(UsageDay{dayOf(q.value(0).toLongLong()), q.value(1).toString(), q.value(2).toLongLong(),
                               q.value(3).toLongLong(), q.value(4).toLongLong(), q.value(5).toLongLong(),
                               q.value(6).toLongLong()});
    }
    return result;
}

std::optional<QDate> UsageStore::firstDay(const QString &userId)
{
    QSqlQuery q(m_db);
    // MIN over no rows yields NULL, which becomes none rather than day 0.
    if (!sql::run(q,
                  QStringLiteral("SELECT MIN(day) FROM usage_daily WHERE user_id = ? AND (completed <> 0 OR failed "
                                 "<> 0)"),
                  {userId})
        || !q.next() || q.value(0).isNull())
        return std::nullopt;
    return dayOf(q.value(0).toLongLong());
}

qint64 UsageStore::storedBytes(const QString &userId)
{
    QSqlQuery q(m_db);
    // Sums stored_bytes over every day and mode, without the nonzero filter that days and firstDay
    // apply.
    if (!sql::run(q, QStringLiteral("SELECT COALESCE(SUM(stored_bytes), 0) FROM usage_daily WHERE user_id = ?"),
                  {userId})
        || !q.next())
        return 0;
    return q.value(0).toLongLong();
}

} // namespace tindrel::localbackend
