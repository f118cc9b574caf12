/*
 * Reads and writes the billing tables through the shared connection, using sql::run with
 * positional binds. It keeps one subscriptions row per user that each save replaces whole, and one
 * charge row per recorded transcription, which creditsUsed sums over a half-open window. Billing
 * events are keyed by event id so a replayed delivery can be recognised. A failed query reads as
 * no row, zero credits or false.
 */
#include "BillingStore.h"

#include "SqlSupport.h"

namespace tindrel::localbackend {

std::optional<SubscriptionRecord> BillingStore::subscription(const QString &userId)
{
    QSqlQuery q(m_db);
    // No row and a failed query both give nullopt, which callers see as the free plan.
    if (!sql::run(q,
                  QStringLiteral("SELECT plan, status, renews, started_at, paid_through_at, access_ends_at, "
                                 "credits_total, provider_subscription_id, revoked_reason, updated_at FROM "
                                 "subscriptions WHERE user_id = ?"),
                  {userId})
        || !q.next())
        return std::nullopt;
    SubscriptionRecord record;
    record.userId = userId;
    record.plan = q.value(0).toString();
    record.status = q.value(1).toString();
    // Stored as 0 or 1; any nonzero value reads as true.
    record.renews = q.value(2).toInt() != 0;
    record.startedAt = sql::time(q.value(3));
    record.paidThroughAt = sql::optionalTime(q.value(4));
    record.accessEndsAt = sql::optionalTime(q.value(5));
    // A NULL column leaves the override unset; a stored 0 is a real override of zero credits.
    if (!q.value(6).isNull())
        record.creditsTotal = q.value(6).toLongLong();
    record.providerSubscriptionId = q.value(7).toString();
    record.revokedReason = q.value(8).toString();
    record.updatedAt = sql::time(q.value(9));
    return record;
}

bool BillingStore::saveSubscription(const SubscriptionRecord &r)
{
    QSqlQuery q(m_db);
    // Upsert on user_id that overwrites every column, started_at included, so the record passed
    // must be complete. An unset credits override is bound as a typed qint64 NULL rather than 0,
    // and empty provider id and reason go through sql::nullable.
    return sql::run(
        q,
        QStringLiteral("INSERT INTO subscriptions (user_id, plan, status, renews, started_at, paid_through_at, "
                       "access_ends_at, credits_total, provider_subscription_id, revoked_reason, updated_at) VALUES "
                       "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (user_id) DO UPDATE SET plan = excluded.plan, "
                       "status = excluded.status, renews = excluded.renews, started_at = excluded.started_at, "
                       "paid_through_at = excluded.paid_through_at, access_ends_at = excluded.access_ends_at, "
                       "credits_total = excluded.credits_total, provider_subscription_id = "
                       "excluded.provider_subscription_id, revoked_reason = excluded.revoked_reason, updated_at = "
                       "excluded.updated_at"),
        {r.userId, r.plan, r.status, r.renews ? 1 : 0, sql::time(r.startedAt), sql::optionalTime(r.paidThroughAt),
         sql::optionalTime(r.accessEndsAt),
         r.creditsTotal ? QVariant(*r.creditsTotal) : QVariant(QMetaType::fromType<qint64>()),
         sql::nullable(r.providerSubscriptionId), sql::nullable(r.revokedReason), sql::time(r.updatedAt)});
}

bool BillingStore::recordCharge(qint64 transcriptionId, const QString &userId, const QDateTime &when,
                                const QString &mode, qint64 seconds, qint64 credits)
{
    QSqlQuery q(m_db);
    // Each call adds a new charge row.
    return sql::run(q,
                    QStringLiteral("INSERT INTO credit_charges (transcription_id, user_id, created_at, mode, seconds, "
                                   "credits) VALUES (?, ?, ?, ?, ?, ?)"),
                    {transcriptionId, userId, sql::time(when), mode, seconds, credits});
}

qint64 BillingStore::creditsUsed(const QString &userId, const QDateTime &from, const QDateTime &to)
{
    QSqlQuery q(m_db);
    // Window [from, to): a charge of 5 at `from` and 3 at exactly `to` sum to 5. COALESCE turns no
    // matching rows into 0, and a failed query also gives 0.
    if (!sql::run(q,
                  QStringLiteral("SELECT COALESCE(SUM(credits), 0) FROM credit_charges WHERE user_id = ? AND "
                                 "created_at >= ? AND created_at < ?"),
                  {userId, sql::time(from), sql::time(to)})
        || !q.next())
        return 0;
    return q.value(0).toLongLong();
}

bool BillingStore::recordEvent(const QString &eventId, const QString &userId, const QString &name,
                               const QDateTime &when)
{
    QSqlQuery q(m_db);
    // With DO NOTHING a repeated event id runs without error but changes 0 rows, so
    // numRowsAffected() == 1 separates the first delivery (true) from a replay (false).
    return sql::run(q,
                    QStringLiteral("INSERT INTO billing_events (event_id, user_id, name, received_at) VALUES (?, ?, "
                                   "?, ?) ON CONFLICT (event_id) DO NOTHING"),
                    {eventId, userId, name, sql::time(when)})
           && q.numRowsAffected() == 1;
}

bool BillingStore::hasEvent(const QString &eventId)
{
    QSqlQuery q(m_db);
    // True only when a row came back; a failed query reads as an unknown event.
    return sql::run(q, QStringLiteral("SELECT 1 FROM billing_events WHERE event_id = ?"), {eventId}) && q.next();
}

} // namespace tindrel::localbackend
