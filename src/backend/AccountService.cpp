/*
 * Deletes the signed-in user's account with one signed POST to the backend's "delete-account"
 * function, and throws an AccountServiceError when the reply is not a success. deleteAccount
 * prepares the signed request, logs its request id, sends it with the same time limit, and passes
 * the status and body to classify, which alone decides the outcome.
 */
#include "backend/AccountService.h"

#include "backend/AccountServiceError.h"
#include "backend/HttpResponse.h"
#include "backend/JsonMembers.h"
#include "backend/SignedInFunctionRequest.h"
#include "core/Log.h"

namespace tindrel {

AccountService::AccountService(AuthService *auth, std::optional<QJsonObject> bundleInfo,
                               std::chrono::milliseconds requestTimeout, QObject *parent)
    : QObject(parent), m_auth(auth), m_bundleInfo(std::move(bundleInfo)), m_requestTimeout(requestTimeout)
{}

std::optional<AccountServiceError> AccountService::classify(int status, const QByteArray &body)
{
    // Examples: status 0 (no HTTP answer) gives unavailable, 204 gives no error, and 403 gives
    // unauthorized. A 409 whose body has exactly error "subscription_cancellation_required" and
    // action "open_billing_portal" gives cancellationRequired, while a 409 with any other body, or
    // a 500, gives unavailable.
    if (status <= 0)
        return AccountServiceError::unavailable();
    if (status >= 200 && status <= 299)
        return std::nullopt;
    if (status == 401 || status == 403)
        return AccountServiceError::unauthorized();
    if (status == 409) {
        // Only the backend's exact answer means "cancel renewals first"; anything else at 409
        // is a refusal the user cannot act on.
        const auto object = json::decodeObject(body);
        if (object
            && object->value(QStringLiteral("error"))
                   == QJsonValue(QStringLiteral("subscription_cancellation_required"))
            && object->value(QStringLiteral("action")) == QJsonValue(QStringLiteral("open_billing_portal")))
            return AccountServiceError::cancellationRequired();
    }
    return AccountServiceError::unavailable();
}

QCoro::Task<void> AccountService::deleteAccount()
{
    // A null m_auth is resolved to the shared service on every call, not once at construction.
    AuthService &auth = m_auth ? *m_auth : AuthService::shared();
    const SignedInFunctionRequest prepared = co_await SignedInFunctionRequest::prepare<AccountServiceError>(
        auth, m_bundleInfo, QStringLiteral("delete-account"), m_requestTimeout);
    logLine(u"AccountService", QStringLiteral("DELETE ACCOUNT requestId=") + prepared.requestId);
    // The body is empty and the same timeout bounds the wait. A failure thrown by fetch passes
    // through unclassified.
    const HttpResponse reply = co_await HttpResponse::fetch(&m_network, prepared.request, "POST", {}, m_requestTimeout);
    if (const auto error = classify(reply.status, reply.body))
        throw *error;
}

} // namespace tindrel
