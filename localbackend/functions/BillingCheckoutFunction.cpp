// "billing-checkout": a link to the provider's checkout for a paid plan.

#include "Billing.h"
#include "EdgeFunction.h"
#include "FunctionCall.h"

#include "BackendContext.h"

namespace tindrel::localbackend {
namespace {

void billingCheckout(const FunctionCall &call)
{
    const QJsonValue requested = call.body().value(QStringLiteral("plan"));
    const Billing::Plan *plan = requested.isString() ? Billing::plan(requested.toString()) : nullptr;
    if (!plan || !plan->paid || plan->billingMonths == 0) {
        call.fail(400, QStringLiteral("invalid_plan"), QStringLiteral("plan must be \"monthly\" or \"yearly\""));
        return;
    }
    const Billing::Entitlement current = call.billing().entitlement(call.user(), call.context().now());
    // A second purchase would bill the user twice; a plan that still renews is changed in
    // the portal instead.
    const bool stillBilled =
        current.entitled
        && (current.renewing || current.plan->unlimited || current.providerStatus == QLatin1String("past_due"));
    if (stillBilled) {
        call.fail(409, QStringLiteral("active_subscription_exists"),
                  QStringLiteral("A subscription that renews already exists; manage it in the customer portal"));
        return;
    }
    call.ok(QJsonObject{{"url", call.billing().checkoutUrl(call.user(), *plan)}});
}

} // namespace

EdgeFunction billingCheckoutFunction()
{
    return {QStringLiteral("billing-checkout"),
            {"POST"},
            EdgeFunction::Body::JsonObject,
            qint64{16} * 1024,
            &billingCheckout};
}

} // namespace tindrel::localbackend
