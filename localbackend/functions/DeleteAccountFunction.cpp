// "delete-account": the caller's account with everything it owns.

#include "Billing.h"
#include "DataRemoval.h"
#include "EdgeFunction.h"
#include "FunctionCall.h"

#include "BackendContext.h"

#include "core/Log.h"

#include <QJsonDocument>

namespace tindrel::localbackend {
namespace {

void deleteAccount(const FunctionCall &call)
{
    // Unlike billing-checkout, an entitled unlimited plan that neither renews nor is past_due does
    // not block deletion.
    const Billing::Entitlement current = call.billing().entitlement(call.user(), call.context().now());
    // Deleting the account would leave the provider billing someone who no longer exists.
    if (current.entitled && (current.renewing || current.providerStatus == QLatin1String("past_due"))) {
        // The standard error reply is built first and its body reparsed, so the answer keeps
        // error, message and requestId and gains an "action" field; the X-Request-Id header
        // carries over because only the body is replaced.
        HttpReply refusal = call.errorReply(409, QStringLiteral("subscription_cancellation_required"),
                                            QStringLiteral("Cancel the subscription's renewals first"));
        QJsonObject body = QJsonDocument::fromJson(refusal.body).object();
        body.insert(QStringLiteral("action"), QStringLiteral("open_billing_portal"));
        refusal.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        call.send(refusal);
        return;
    }
    // DataRemoval removes the account together with everything it owns; a failure answers 500.
    if (!call.removal().removeUser(call.user().id)) {
        call.fail(500, QStringLiteral("database_error"), QStringLiteral("The account could not be deleted"));
        return;
    }
    // Logged only once removal succeeded.
    logLine(u"LocalBackend", QStringLiteral("Account %1 deleted by its owner").arg(call.user().id));
    call.ok(QJsonObject{{"deleted", true}});
}

} // namespace

EdgeFunction deleteAccountFunction()
{
    // POST only; the body is never read.
    return {QStringLiteral("delete-account"), {"POST"}, EdgeFunction::Body::None, qint64{16} * 1024, &deleteAccount};
}

} // namespace tindrel::localbackend
