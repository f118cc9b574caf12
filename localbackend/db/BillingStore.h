#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <optional>

namespace tindrel::localbackend {

// A user's plan as the provider's events left it. No row: the free plan.
struct SubscriptionRecord {
    QString userId;
    QString plan;   // "free", "monthly", "yearly", "unlimited"
    QString status; // "active", "cancelled", "past_due", "expired"
    bool renews = false;
    QDateTime startedAt;                    // anchor of the billing and credit periods
    std::optional<QDateTime> paidThroughAt; // end of the period paid for
    std::optional<QDateTime> accessEndsAt;  // set once cancelled: access stops here
    std::optional<qint64> creditsTotal;     // the test controls' override of the plan's credits
    QString providerSubscriptionId;
    QString revokedReason;
    QDateTime updatedAt;
};

// Subscriptions, the credits each transcription cost, and the provider events already applied.
class BillingStore {
public:
    explicit BillingStore(const QSqlDatabase &db) : m_db(db) {}

    std::optional<SubscriptionRecord> subscription(const QString &userId);
    bool saveSubscription(const SubscriptionRecord &record);

    bool recordCharge(qint64 transcriptionId, const QString &userId, const QDateTime &when, const QString &mode,
                      qint64 seconds, qint64 credits);
    // Credits the user's transcriptions cost in [from, to).
    qint64 creditsUsed(const QString &userId, const QDateTime &from, const QDateTime &to);

    // Records an event as applied; false when it was applied before (or the database refused).
    bool recordEvent(const QString &eventId, const QString &userId, const QString &name, const QDateTime &when);
    bool hasEvent(const QString &eventId);

private:
    QSqlDatabase m_db;
};

} // namespace tindrel::localbackend
