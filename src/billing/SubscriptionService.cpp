/*
 * Wraps the three billing backend calls. Each call goes through guarded, which checks the token
 * before and after awaiting and converts any failure with mappedError. The checkout and portal
 * calls then validate the returned text against the provider domain. That domain is fixed at
 * construction: the argument, else the bundle configuration, else the compiled-in default.
 */
#include "billing/SubscriptionService.h"

#include "billing/BillingErrorResponse.h"
#include "billing/SubscriptionServiceError.h"
#include "billing/SupabaseSubscriptionBackend.h"
#include "core/BuildConfig.h"
#include "core/BundleInfo.h"
#include "supabase/FunctionsError.h"

namespace tindrel {
namespace {

// Runs one backend call and turns its failure into the service's error. A cancelled token
// wins over whatever the call produced: the page no longer wants the answer.
template<typename T>
QCoro::Task<T> guarded(QCoro::Task<T> call, CancellationToken token)
{
    // A token already cancelled throws before the call is awaited.
    if (token.isCancelled())
        throw CancelledError();
    std::exception_ptr failure;
    std::optional<T> value;
    try {
        value = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    // Checked again after the await: a successful answer is still discarded if the token was
    // cancelled in the meantime.
    if (token.isCancelled())
        throw CancelledError();
    if (failure)
        std::rethrow_exception(SubscriptionService::mappedError(failure));
    T result = std::move(*value);
    co_return result;
}

} // namespace

SubscriptionService &SubscriptionService::shared()
{
    // A function-local static, built once on the first call and reused by every later one.
    static SubscriptionService service(std::make_shared<SupabaseSubscriptionBackend>());
    return service;
}

// An explicit domain is trimmed and lower-cased. A whitespace-only one trims to empty, and
// validatedBillingURL then refuses every link.
SubscriptionService::SubscriptionService(std::shared_ptr<SubscriptionBackend> backend, QString providerDomain)
    : backend(std::move(backend)), m_providerDomain(providerDomain.isEmpty() ? providerDomainFrom(BundleInfo::main())
                                                                             : providerDomain.trimmed().toLower())
{}

QString SubscriptionService::providerDomainFrom(const std::optional<QJsonObject> &bundleInfo)
{
    const QString configured =
        bundleInfo ? bundleInfo->value(QLatin1String(providerDomainKey)).toString().trimmed().toLower() : QString();
    return configured.isEmpty() ? QString::fromLatin1(build::billingProviderDomain) : configured;
}

std::optional<QUrl> SubscriptionService::validatedBillingURL(const QString &text, const QString &domain)
{
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || domain.isEmpty())
        return std::nullopt;
    if (url.scheme().toLower() != u"https")
        return std::nullopt;
    const QString host = url.host().toLower();
    const QString wanted = domain.toLower();
    // The subdomain match needs the dot. With domain "example.com", "pay.example.com" passes but
    // "badexample.com" does not.
    if (host.isEmpty() || (host != wanted && !host.endsWith(u'.' + wanted)))
        return std::nullopt;
    // A link carrying user information, such as "user@host", is refused even on the right host.
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.userInfo().contains(u':'))
        return std::nullopt;
    return url;
}

// Only an HTTP FunctionsError whose body decodes to one of the two known codes gets a specific
// error. Cancellation passes through unchanged. Everything else becomes billingUnavailable,
// including other FunctionsError kinds and unknown codes.
std::exception_ptr SubscriptionService::mappedError(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CancelledError &) {
        return failure;
    } catch (const supabase::FunctionsError &error) {
        if (error.kind() == supabase::FunctionsError::Kind::Http) {
            // The code in the body decides; the status is not consulted.
            const auto body = BillingErrorResponse::decode(error.body());
            if (body && body->error == u"subscription_not_found")
                return std::make_exception_ptr(SubscriptionServiceError::subscriptionNotFound());
            if (body && body->error == u"active_subscription_exists")
                return std::make_exception_ptr(SubscriptionServiceError::activeSubscriptionExists());
        }
    } catch (...) {
    }
    return std::make_exception_ptr(SubscriptionServiceError::billingUnavailable());
}

QCoro::Task<UserSubscription> SubscriptionService::fetchSubscription(CancellationToken token)
{
    co_return co_await guarded(backend->fetchEntitlement(), token);
}

QCoro::Task<QUrl> SubscriptionService::createCheckoutURL(BillingPlan plan, CancellationToken token)
{
    const QString text = co_await guarded(backend->createCheckout(plan), token);
    // The backend's text is not trusted as a link until it passes the https, host and user-info
    // checks.
    const auto url = validatedBillingURL(text, m_providerDomain);
    if (!url)
        throw SubscriptionServiceError::invalidBillingURL();
    co_return *url;
}

QCoro::Task<QUrl> SubscriptionService::createPortalURL(CancellationToken token)
{
    const QString text = co_await guarded(backend->createPortalSession(), token);
    const auto url = validatedBillingURL(text, m_providerDomain);
    if (!url)
        throw SubscriptionServiceError::invalidBillingURL();
    co_return *url;
}

} // namespace tindrel
