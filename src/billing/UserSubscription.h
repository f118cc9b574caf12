#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace tindrel {

// The signed-in user's plan, credits and entitlement as "billing-entitlement" reports them.
// Timestamps stay the backend's texts: the page shows them, nothing computes with them.
struct UserSubscription {
    QString status;
    std::optional<QString> providerStatus;
    std::optional<QString> planCode;
    std::optional<bool> entitled;
    std::optional<QString> effectiveStatus;
    std::optional<QString> billingInterval;
    std::optional<QString> paidThroughAt;
    std::optional<QString> accessEndsAt;
    std::optional<QString> creditPeriodStart;
    std::optional<QString> creditPeriodEnd;
    qint64 creditsTotal = 0;
    qint64 creditsUsed = 0;
    bool isUnlimited = false;
    std::optional<QString> entitlementRevokedReason;

    friend bool operator==(const UserSubscription &, const UserSubscription &) = default;

    // Strict: a required member missing, null or of the wrong type fails the whole record;
    // optional members may be missing or null; unknown members are ignored.
    static std::optional<UserSubscription> fromJson(const QJsonObject &object);
    static std::optional<UserSubscription> decode(const QByteArray &bytes);
    // Compact JSON with the members in their documented order, absent optionals left out.
    QByteArray encode() const;
};

} // namespace tindrel
