#pragma once

#include "billing/BillingPlan.h"

#include <QJsonObject>

namespace tindrel {

// The body of "billing-checkout": the plan to buy.
struct BillingCheckoutRequest {
    BillingPlan plan = BillingPlan::monthly;

    QJsonObject toJson() const { return {{QStringLiteral("plan"), rawValue(plan)}}; }
};

} // namespace tindrel
