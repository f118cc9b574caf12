#pragma once

#include "billing/BillingPlan.h"
#include "billing/SubscriptionBackend.h"
#include "billing/UserSubscription.h"
#include "core/CancellationToken.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <exception>
#include <memory>
#include <optional>

namespace tindrel {

// The client side of billing: the user's plan and credits, and links to the provider's
// checkout and customer portal (opened in the browser, never paid for in the app). Every
// failure becomes a SubscriptionServiceError, except a cancellation, which passes through so
// the page can ignore it. Stateless: calls are independent and may overlap.
class SubscriptionService {
public:
    // The bundle configuration key of the provider's checkout and portal domain.
    static constexpr const char *providerDomainKey = "BillingProviderDomain";

    // The one instance of the process, over the process-wide backend client.
    static SubscriptionService &shared();

    // `providerDomain` empty: the bundle configuration's, else the compiled-in default.
    explicit SubscriptionService(std::shared_ptr<SubscriptionBackend> backend, QString providerDomain = {});

    // A `token` cancelled before the answer is used makes the call fail with CancelledError,
    // whatever the answer was (the page has moved on and must not show it).
    QCoro::Task<UserSubscription> fetchSubscription(CancellationToken token = {});
    QCoro::Task<QUrl> createCheckoutURL(BillingPlan plan, CancellationToken token = {});
    QCoro::Task<QUrl> createPortalURL(CancellationToken token = {});

    const QString &providerDomain() const { return m_providerDomain; }

    // The domain from a bundle dictionary ("BillingProviderDomain", trimmed, lower case), or
    // the compiled-in default when it is missing or empty.
    static QString providerDomainFrom(const std::optional<QJsonObject> &bundleInfo);
    // `text` as a URL when it is an https link to `domain` or one of its subdomains, without
    // user information; none otherwise.
    static std::optional<QUrl> validatedBillingURL(const QString &text, const QString &domain);
    // The service's error for a failure of the backend (CancelledError is not one).
    static std::exception_ptr mappedError(const std::exception_ptr &failure);

    std::shared_ptr<SubscriptionBackend> backend;

private:
    QString m_providerDomain;
};

} // namespace tindrel
