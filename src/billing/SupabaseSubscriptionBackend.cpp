/*
 * Calls three backend functions through whichever FunctionsClient functions() picks:
 * billing-entitlement by GET, and billing-checkout and billing-portal by POST. The entitlement
 * reply body is decoded into a UserSubscription. The checkout and portal replies go through urlOf
 * and yield only the link text. A body that fails to decode throws DecodingError naming the
 * expected type. Exceptions from invoke itself are not caught here.
 */
#include "billing/SupabaseSubscriptionBackend.h"

#include "backend/SupabaseProvider.h"
#include "billing/BillingCheckoutRequest.h"
#include "billing/BillingURLResponse.h"
#include "core/DecodingError.h"
#include "supabase/FunctionsClient.h"
#include "supabase/FunctionsError.h"
#include "supabase/SupabaseClient.h"

#include <QJsonDocument>

namespace tindrel {
namespace {

// Used by both checkout and portal. A body that does not decode throws instead of returning an
// empty link.
QString urlOf(const supabase::FunctionResponse &response)
{
    const auto decoded = BillingURLResponse::decode(response.body);
    if (!decoded)
        throw DecodingError(QStringLiteral("BillingURLResponse"));
    return decoded->url;
}

} // namespace

// m_clientGiven records whether a client was passed at all. The QPointer alone cannot tell a null
// argument apart from a client that was destroyed later.
SupabaseSubscriptionBackend::SupabaseSubscriptionBackend(supabase::FunctionsClient *client)
    : m_client(client), m_clientGiven(client != nullptr)
{}

supabase::FunctionsClient &SupabaseSubscriptionBackend::functions() const
{
    // With no client given, the shared provider's client is looked up again at every call rather
    // than kept.
    if (!m_clientGiven)
        return SupabaseProvider::shared().client().functions();
    // A given client that has since been destroyed reads null through the QPointer. The call then
    // fails as a fetch error instead of dereferencing it.
    if (!m_client)
        throw supabase::FunctionsError(supabase::FunctionsError::Kind::Fetch,
                                       QStringLiteral("The backend client is gone"));
    return *m_client;
}

QCoro::Task<UserSubscription> SupabaseSubscriptionBackend::fetchEntitlement()
{
    supabase::FunctionInvokeOptions options;
    options.method = "GET";
    const supabase::FunctionResponse response =
        co_await functions().invoke(QStringLiteral("billing-entitlement"), options);
    auto subscription = UserSubscription::decode(response.body);
    if (!subscription)
        throw DecodingError(QStringLiteral("UserSubscription"));
    UserSubscription result = std::move(*subscription);
    co_return result;
}

QCoro::Task<QString> SupabaseSubscriptionBackend::createCheckout(BillingPlan plan)
{
    supabase::FunctionInvokeOptions options;
    options.method = "POST";
    // The chosen plan travels as the JSON body built by BillingCheckoutRequest. The portal call
    // sends no body.
    options.json = QJsonDocument(BillingCheckoutRequest{plan}.toJson());
    co_return urlOf(co_await functions().invoke(QStringLiteral("billing-checkout"), options));
}

QCoro::Task<QString> SupabaseSubscriptionBackend::createPortalSession()
{
    supabase::FunctionInvokeOptions options;
    options.method = "POST";
    co_return urlOf(co_await functions().invoke(QStringLiteral("billing-portal"), options));
}

} // namespace tindrel
