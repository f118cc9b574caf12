/*
 * Maps each deletion failure code to a kind in the common error model and to the localised line
 * the settings workspace shows. invalidURL and unavailable share the retry text, but only
 * invalidURL is a local error.
 */
#include "backend/AccountServiceError.h"

#include "core/Localizer.h"

namespace tindrel {

AccountServiceError::AccountServiceError(Code code) : m_code(code) {}

ErrorKind AccountServiceError::errorKind() const
{
    switch (m_code) {
    case Code::invalidURL:
        return ErrorKind::local;
    case Code::unauthorized:
        return ErrorKind::unauthorised;
    // A 409 demanding cancellation is forbidden rather than a server fault, because the user must
    // act in billing before a retry can succeed.
    case Code::cancellationRequired:
        return ErrorKind::forbidden;
    case Code::unavailable:
        // unavailable breaks out to the server kind below, so a retryable backend refusal reads as
        // a server error.
        break;
    }
    return ErrorKind::server;
}

QString AccountServiceError::description() const
{
    switch (m_code) {
    case Code::unauthorized:
        return localized(QStringLiteral("settings_account_delete_sign_in_required"),
                         QStringLiteral("Please sign in again before deleting your account."),
                         QStringLiteral("Account deletion requires sign in"));
    case Code::cancellationRequired:
        return localized(QStringLiteral("settings_account_delete_cancellation_required"),
                         QStringLiteral("Cancel future renewals in Manage Subscription, then retry account deletion."),
                         QStringLiteral("Account deletion requires subscription cancellation"));
    case Code::invalidURL:
    case Code::unavailable:
        break;
    }
    // invalidURL and unavailable both land here with the same retry text.
    return localized(QStringLiteral("settings_account_delete_retry"),
                     QStringLiteral("Account deletion is temporarily unavailable. Please try again."),
                     QStringLiteral("Retryable account deletion error"));
}

} // namespace tindrel
