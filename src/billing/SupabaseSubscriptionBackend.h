#pragma once

#include "billing/SubscriptionBackend.h"

#include <QPointer>

namespace supabase {
class FunctionsClient;
}

namespace tindrel {

// The billing functions through the backend client's own invocation, which attaches the
// project key and the session's token. Throws supabase::FunctionsError for a failed call and
// DecodingError for a 2xx reply of the wrong shape.
class SupabaseSubscriptionBackend : public SubscriptionBackend {
public:
    // `client` null: the process-wide backend client, resolved at each call.
    explicit SupabaseSubscriptionBackend(supabase::FunctionsClient *client = nullptr);

    QCoro::Task<UserSubscription> fetchEntitlement() override;
    QCoro::Task<QString> createCheckout(BillingPlan plan) override;
    QCoro::Task<QString> createPortalSession() override;

private:
    supabase::FunctionsClient &functions() const;

    QPointer<supabase::FunctionsClient> m_client;
    bool m_clientGiven = false;
};

} // namespace tindrel
