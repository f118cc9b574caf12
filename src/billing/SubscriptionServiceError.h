/*
 * Declares a billing error that carries a single Code. Named factories build one error per code,
 * and two errors are equal when their codes match. The kind and the text are derived from the code
 * in the implementation's switches.
 */
#pragma once

#include "core/AppError.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace tindrel {

// The failures of SubscriptionService. The descriptions are fixed English texts: the
// billing page shows them as they are.
class SubscriptionServiceError : public AppError {
public:
    enum class Code { subscriptionNotFound, activeSubscriptionExists, invalidBillingURL, billingUnavailable };

    // explicit, so a bare Code never turns into an error without a visible construction.
    explicit SubscriptionServiceError(Code code);

    static SubscriptionServiceError subscriptionNotFound()
    {
        return SubscriptionServiceError(Code::subscriptionNotFound);
    }
    static SubscriptionServiceError activeSubscriptionExists()
    {
        return SubscriptionServiceError(Code::activeSubscriptionExists);
    }
    static SubscriptionServiceError invalidBillingURL() { return SubscriptionServiceError(Code::invalidBillingURL); }
    static SubscriptionServiceError billingUnavailable() { return SubscriptionServiceError(Code::billingUnavailable); }

    Code code() const { return m_code; }
    ErrorKind errorKind() const override;
    QString description() const override;

    // The code is the only state the error has, so comparing codes is a full comparison. This lets
    // a caught error be matched against a factory's result.
    friend bool operator==(const SubscriptionServiceError &a, const SubscriptionServiceError &b)
    {
        return a.m_code == b.m_code;
    }

private:
    Code m_code;
};

} // namespace tindrel
