/*
 * Maps each SubscriptionServiceError code to an AppError kind and to the fixed English text the
 * billing page shows. billingUnavailable breaks out of both switches and takes the fallback after
 * each of them.
 */
#include "billing/SubscriptionServiceError.h"

namespace tindrel {

SubscriptionServiceError::SubscriptionServiceError(Code code) : m_code(code) {}

ErrorKind SubscriptionServiceError::errorKind() const
{
    // Every code except billingUnavailable returns inside the switch. billingUnavailable, and any
    // value cast into the enum, reaches the server kind below.
    switch (m_code) {
    case Code::subscriptionNotFound:
        return ErrorKind::notFound;
    case Code::activeSubscriptionExists:
        // An existing active subscription is a refusal rather than a missing record, so it maps to
        // forbidden.
        return ErrorKind::forbidden;
    case Code::invalidBillingURL:
        // A bad link from the billing provider counts as an invalid reply, not as a server
        // failure.
        return ErrorKind::invalidReply;
    case Code::billingUnavailable:
        break;
    }
    return ErrorKind::server;
}

QString SubscriptionServiceError::description() const
{
    switch (m_code) {
    case Code::subscriptionNotFound:
        return QStringLiteral("No paid subscription is available to manage yet.");
    case Code::activeSubscriptionExists:
        return QStringLiteral(
            "An active subscription already exists. Refresh your status, then manage it from this page.");
    case Code::invalidBillingURL:
        return QStringLiteral("The billing provider returned an invalid link.");
    case Code::billingUnavailable:
        break;
    }
    return QStringLiteral("Billing is temporarily unavailable. Please try again.");
}

} // namespace tindrel
