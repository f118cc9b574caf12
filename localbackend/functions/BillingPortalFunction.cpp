// "billing-portal": a link to the provider's customer portal for a paid subscription.

#include "Billing.h"
#include "EdgeFunction.h"
#include "FunctionCall.h"

#include "BackendContext.h"

namespace tindrel::localbackend {
namespace {

void billingPortal(const FunctionCall &call)
{
    const QDateTime now = call.context().now();
    // A lapsed subscription still has invoices to show; only a user who never paid has none.
    if (!call.billing().entitlement(call.user(), now).hasPaidSubscription) {
        call.fail(404, QStringLiteral("subscription_not_found"), QStringLiteral("There is no paid subscription"));
        return;
    }
    call.ok(QJsonObject{{"url", call.billing().portalUrl(call.user(), now)}});
}

} // namespace

EdgeFunction billingPortalFunction()
{
    return {QStringLiteral("billing-portal"), {"POST"}, EdgeFunction::Body::None, qint64{16} * 1024, &billingPortal};
}

} // namespace tindrel::localbackend
