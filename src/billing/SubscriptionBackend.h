#pragma once

#include "billing/BillingPlan.h"
#include "billing/UserSubscription.h"

#include <QCoroTask>
#include <QString>

namespace tindrel {

// The transport of the subscription service: the three billing functions. Implementations
// throw their transport's own errors; the service maps them.
class SubscriptionBackend {
public:
    virtual ~SubscriptionBackend() = default;

    virtual QCoro::Task<UserSubscription> fetchEntitlement() = 0;
    // The provider's link as the backend sent it, not yet validated.
    virtual QCoro::Task<QString> createCheckout(BillingPlan plan) = 0;
    virtual QCoro::Task<QString> createPortalSession() = 0;
};

} // namespace tindrel
