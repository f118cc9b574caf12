#pragma once

#include "db/BillingStore.h"
#include "db/RetentionStore.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tindrel::localbackend {

class Database;
struct UserRecord;

// Plans, credits and entitlement, all computed from the stored subscription and the credits
// recorded per transcription at the backend's clock. A user without a subscription is on the
// free plan. Credits are granted per monthly credit period (from the account's creation on
// the free plan, from the subscription's start on a paid one); a transcription costs its
// mode's rate per started second of audio.
class Billing {
public:
    struct Range {
        qint64 min = 1;
        qint64 max = 1;
    };
    struct Plan {
        QString code;
        bool paid = false;
        bool unlimited = false;
        qint64 creditsPerPeriod = 0;
        int billingMonths = 0;   // 0: no renewal (free, lifetime)
        QString billingInterval; // "month", "year"; empty when not billed
        QStringList modes;
        Range audioDays;
        Range textDays;
        qint64 pendingUploadLimit = 0;
    };

    // The whole state of a user's plan at one moment.
    struct Entitlement {
        const Plan *plan = nullptr; // what the user may use now (the free plan once a paid one lapsed)
        QString planCode;           // the plan the user holds, lapsed or not
        QString status;
        QString providerStatus;
        bool entitled = false; // paid access right now
        QString effectiveStatus;
        QString billingInterval;
        std::optional<QDateTime> paidThroughAt;
        std::optional<QDateTime> accessEndsAt;
        QDateTime creditPeriodStart;
        QDateTime creditPeriodEnd;
        qint64 creditsTotal = 0;
        qint64 creditsUsed = 0;
        bool lapsed = false; // a paid plan whose access ended
        bool renewing = false;
        bool hasPaidSubscription = false;
        QString revokedReason;

        // The "billing-entitlement" reply.
        QJsonObject toJson() const;
    };

    struct Decision {
        bool allowed = true;
        // For a refusal: the HTTP status and the error code and text the client reads.
        int status = 0;
        QString code;
        QString message;
        qint64 creditCost = 0;
    };

    static constexpr qint64 defaultAudioDays = 7;
    static constexpr qint64 defaultTextDays = 90;

    // The provider's store on `providerDomain`; `signingSecret` signs its webhooks (and this
    // stand-in's portal links).
    Billing(Database &db, QString providerDomain, QByteArray signingSecret)
        : m_db(db), m_providerDomain(std::move(providerDomain)), m_signingSecret(std::move(signingSecret))
    {}

    const QString &providerDomain() const { return m_providerDomain; }
    const QByteArray &signingSecret() const { return m_signingSecret; }
    // A checkout link of the provider's shape carrying the user's id (and the plan), so the
    // webhook of the purchase can be matched to the account.
    QString checkoutUrl(const UserRecord &user, const Plan &plan) const;
    // A signed, short-lived customer-portal link for the user.
    QString portalUrl(const UserRecord &user, const QDateTime &now) const;

    static const QList<Plan> &plans();
    static const Plan *plan(const QString &code);
    static const Plan &freePlan();
    // Credits per second of audio: "fast" 1, "high_accuracy" 3; 0 for anything else.
    static qint64 creditRate(const QString &mode);
    // What a transcription of `seconds` costs: the rate per started second, one second at least.
    static qint64 creditCost(const QString &mode, double seconds);
    // The monthly slice of time from `anchor` that contains `now`.
    static std::pair<QDateTime, QDateTime> monthlyPeriod(const QDateTime &anchor, const QDateTime &now, int months);

    Entitlement entitlement(const UserRecord &user, const QDateTime &now) const;

    // May `user` transcribe `seconds` of audio in `mode` ("fast", "high_accuracy"; empty when
    // not known yet) now? The account's forced test answers ("entitlement", "quota_exceeded")
    // come first; otherwise the plan and the credits left decide.
    Decision transcription(const UserRecord &user, const QString &mode, const QDateTime &now, double seconds = 0) const;
    // Records what a finished transcription cost. One whose text is empty (only white space)
    // costs nothing: silence is not a service the user asked for.
    bool charge(const QString &userId, qint64 transcriptionId, const QString &mode, double seconds, const QString &text,
                const QDateTime &now) const;
    // How many bytes of announced but unused uploads the user may have at once.
    qint64 pendingUploadLimit(const UserRecord &user, const QDateTime &now) const;

    // The user's retention: the chosen days (or the defaults) kept within the plan's limits.
    RetentionDays retention(const UserRecord &user, const QDateTime &now) const;
    const Plan &effectivePlan(const UserRecord &user, const QDateTime &now) const;

private:
    Database &m_db;
    QString m_providerDomain;
    QByteArray m_signingSecret;
};

} // namespace tindrel::localbackend
