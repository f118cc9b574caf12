#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tindrel {

// The paid plans a checkout can be opened for; the raw values are what the backend reads.
enum class BillingPlan { monthly, yearly };

inline QString rawValue(BillingPlan plan)
{
    return plan == BillingPlan::monthly ? QStringLiteral("monthly") : QStringLiteral("yearly");
}

inline std::optional<BillingPlan> billingPlanFromRawValue(QStringView raw)
{
    if (raw == u"monthly")
        return BillingPlan::monthly;
    if (raw == u"yearly")
        return BillingPlan::yearly;
    return std::nullopt;
}

// Every plan, in the order the billing page lists them.
inline QList<BillingPlan> allBillingPlans() { return {BillingPlan::monthly, BillingPlan::yearly}; }

} // namespace tindrel
