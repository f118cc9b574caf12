// "billing-entitlement": the caller's plan, credits and entitlement.

#include "Billing.h"
#include "EdgeFunction.h"
#include "FunctionCall.h"

#include "BackendContext.h"

namespace tindrel::localbackend {
namespace {

// The reply is the entitlement at the backend's current time, serialised by the entitlement
// itself; nothing beyond the verified user is read from the request.
void billingEntitlement(const FunctionCall &call)
{
    call.ok(call.billing().entitlement(call.user(), call.context().now()).toJson());
}

} // namespace

EdgeFunction billingEntitlementFunction()
{
    // GET only, and no body is read.
    return {QStringLiteral("billing-entitlement"),
            {"GET"},
            EdgeFunction::Body::None,
            qint64{64} * 1024,
            &billingEntitlement};
}

} // namespace tindrel::localbackend
