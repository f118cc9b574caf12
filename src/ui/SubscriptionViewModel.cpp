/*
 * Keeps the subscription page's state and runs two kinds of background work: a refresh that
 * fetches the subscription, and a link action that asks the service for a checkout or portal URL
 * and opens it in the browser. Each run gets its own CancellationToken, held in m_refreshTask or
 * m_billingTask, and starting a run cancels the previous one of the same kind. Refreshes also
 * carry a generation number, so only the newest one writes results. Results land in fields and are
 * announced through changed. After a link opens successfully, the next time the application
 * becomes active a refresh runs.
 */
#include "ui/SubscriptionViewModel.h"

#include "auth/XdgOAuthDesktopIntegration.h"
#include "backend/ErrorReport.h"
#include "billing/SubscriptionService.h"
#include "billing/SubscriptionServiceError.h"
#include "core/BundleInfo.h"
#include "core/Localizer.h"
#include "core/Log.h"

#include <QGuiApplication>

#include <algorithm>

namespace tindrel {
namespace {

std::shared_ptr<OAuthDesktopIntegration> defaultBrowser()
{
    // Without bundle info, an empty QJsonObject is passed on.
    return std::make_shared<XdgOAuthDesktopIntegration>(
        XdgOAuthDesktopIntegration::forThisProcess(BundleInfo::main().value_or(QJsonObject())));
}

// Asks for the link and hands it to the browser. It holds nothing of the page: the browser
// outlives the page, so a link already asked for is still handed over.
QCoro::Task<void> openBillingLink(SubscriptionService &service, std::shared_ptr<OAuthDesktopIntegration> desktop,
                                  SubscriptionViewModel::BillingAction action, CancellationToken token)
{
    // The kind picks which URL to request; the plan is read only for checkout.
    const QUrl url = action.kind == SubscriptionViewModel::ActionKind::checkout
                         ? co_await service.createCheckoutURL(action.plan, token)
                         : co_await service.createPortalURL(token);
    // A token cancelled while the URL was being fetched stops here, before the browser receives
    // the URL.
    if (token.isCancelled())
        throw CancelledError();
    // A false result from the browser becomes an invalidBillingURL error, which runLinkAction
    // shows as an action error.
    if (!co_await desktop->openInBrowser(url))
        throw SubscriptionServiceError::invalidBillingURL();
}

} // namespace

// Injected dependencies take precedence; otherwise the shared service and a default browser
// integration are used.
SubscriptionViewModel::SubscriptionViewModel(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies)),
      m_service(m_dependencies.service ? *m_dependencies.service : SubscriptionService::shared()),
      m_desktop(m_dependencies.desktop ? m_dependencies.desktop : defaultBrowser())
{
    // Only under a QGuiApplication; without one, the refresh after a returning checkout or portal
    // visit never triggers on its own.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationBecameActive();
        });
    }
}

// Cancels any running refresh or link task, so none writes into a destroyed object.
SubscriptionViewModel::~SubscriptionViewModel() { disappeared(); }

// clang-format off
QString SubscriptionViewModel::staleWarningText() { return localized("Could not refresh billing. Showing the last known status; try again before changing your plan."); }
QString SubscriptionViewModel::checkoutNoticeText() { return localized("Secure checkout opened. Your plan will refresh when you return."); }
QString SubscriptionViewModel::portalNoticeText() { return localized("Customer portal opened. Your plan will refresh when you return."); }
// clang-format on

bool SubscriptionViewModel::isEntitled() const { return m_subscription && m_subscription->entitled.value_or(false); }

bool SubscriptionViewModel::isUnlimited() const
{
    // Unlimited counts only for an entitled subscription; a subscription flagged unlimited but not
    // entitled is treated as free.
    return m_subscription && m_subscription->entitled.value_or(false) && m_subscription->isUnlimited;
}

QString SubscriptionViewModel::statusText() const
{
    if (isUnlimited())
        return localized("UNLIMITED");
    if (!m_subscription)
        return localized("NO SUBSCRIPTION");
    // A missing or blank effectiveStatus falls back to status; either way, the result is
    // uppercased.
    const QString effective = m_subscription->effectiveStatus.value_or(QString()).trimmed();
    return (effective.isEmpty() ? m_subscription->status : effective).toUpper();
}

qint64 SubscriptionViewModel::remainingCredits() const
{
    if (!m_subscription)
        return 0;
    const qint64 remaining = m_subscription->creditsTotal - m_subscription->creditsUsed;
    // A negative remainder clamps to 0; for example, total 100 and used 130 gives -30, shown as 0.
    return remaining < 1 ? 0 : remaining;
}

double SubscriptionViewModel::creditsProgress() const
{
    if (!m_subscription)
        return 0;
    // The total is raised to at least 1 to avoid division by zero; for example, total 0 and used 5
    // gives 5/1, clamped to 1.0.
    const double total = double(std::max<qint64>(m_subscription->creditsTotal, 1));
    return std::clamp(double(m_subscription->creditsUsed) / total, 0.0, 1.0);
}

QString SubscriptionViewModel::planTitle() const
{
    if (isUnlimited())
        return localized("Tindrel Unlimited");
    return isEntitled() ? localized("Tindrel Pro") : localized("Tindrel Free");
}

QString SubscriptionViewModel::planDetail() const
{
    if (isUnlimited())
        return localized("Unlimited access is enabled for this account.");
    if (isEntitled())
        return localized("Billing and invoice management are handled through the customer portal.");
    return localized("Choose a monthly or yearly secure checkout to unlock higher limits and High Accuracy Mode.");
}

QList<BillingHistoryRow> SubscriptionViewModel::historyRows()
{
    // The first row depends on the plan. The unlimited row is always disabled, while the other two
    // are disabled only while an action runs.
    BillingHistoryRow first;
    const bool busy = m_activeAction.has_value();
    if (isUnlimited()) {
        first = {localized("Lifetime access"),
                 localized("Lifetime access does not require subscription portal management."),
                 localized("Not Required"), true, [this] { checkout(BillingPlan::monthly); }};
    } else if (!isEntitled()) {
        first = {localized("No paid invoices yet"),
                 localized("Receipts will be available here after a Pro checkout completes."), localized("Upgrade"),
                 busy, [this] { checkout(BillingPlan::monthly); }};
    } else {
        first = {localized("Open invoice archive"),
                 localized("Use the customer portal to download past receipts and invoices."),
                 isActive(ActionKind::portal) ? localized("Opening…") : localized("Open Portal"), busy,
                 [this] { portal(); }};
    }
    // The support row is never disabled, so it stays usable during a running action.
    const BillingHistoryRow second{localized("Need a specific invoice?"),
                                   localizedFormat("Legacy support address: %@. Use it if you cannot locate a receipt.",
                                                   {}, {}, {m_dependencies.supportAddress}),
                                   localized("Email Legacy Support"), false, [this] { emailLegacySupport(); }};
    return {first, second};
}

QUrl SubscriptionViewModel::invoiceMailURL() const
{
    return SupportMail::url(invoiceSubject, m_dependencies.supportAddress);
}

void SubscriptionViewModel::appeared()
{
    // Only the first appearance refreshes; later shows rely on explicit refreshes or on activation
    // after a link.
    if (m_appeared)
        return;
    m_appeared = true;
    refresh(true);
}

void SubscriptionViewModel::disappeared()
{
    // Bumping the generation makes a running refresh drop its reply even if its token check were
    // passed.
    ++m_refreshGeneration;
    if (m_refreshTask)
        m_refreshTask->cancel();
    if (m_billingTask)
        m_billingTask->cancel();
    m_refreshTask.reset();
    m_billingTask.reset();
}

void SubscriptionViewModel::refresh(bool initial)
{
    if (m_refreshTask)
        m_refreshTask->cancel();
    const quint64 generation = ++m_refreshGeneration;
    // With no data yet, any old error is cleared and an initial refresh shows the loading card;
    // with data, the old figures stay on screen while the fetch runs.
    if (!m_subscription) {
        if (initial)
            m_isLoading = true;
        m_errorMessage.reset();
    }
    m_staleWarningMessage.reset();
    // Only a user-started refresh counts as an action, which disables the plan buttons until
    // runRefresh clears it.
    if (!initial)
        m_activeAction = BillingAction{ActionKind::refresh, BillingPlan::monthly};
    const CancellationToken token;
    m_refreshTask = token;
    emit changed();
    m_scope.start(runRefresh(generation, token));
}

QCoro::Task<void> SubscriptionViewModel::runRefresh(quint64 generation, CancellationToken token)
{
    // outcome captures a failure in the result instead of letting it throw out of the coroutine.
    Outcome<UserSubscription> result = co_await m_scope.outcome(m_service.fetchSubscription(token));
    // A newer refresh owns the page now.
    if (token.isCancelled() || generation != m_refreshGeneration)
        co_return;
    if (result.value) {
        m_subscription = std::move(result.value);
        m_errorMessage.reset();
        m_staleWarningMessage.reset();
    } else {
        const ErrorReport failure = ErrorReport::of(result.failure);
        // A cancelled fetch leaves every field, including isLoading, as it was.
        if (failure.isCancellation())
            co_return;
        const QString description = failure.description;
        logLine(u"SubscriptionView", QStringLiteral("Fetch subscription error: ") + description);
        // With nothing loaded, the error card shows the description; with an earlier subscription,
        // the figures are kept and only the stale warning appears.
        if (!m_subscription) {
            m_errorMessage = description;
        } else {
            m_errorMessage.reset();
            m_staleWarningMessage = staleWarningText();
        }
    }
    m_isLoading = false;
    // Only a refresh action is cleared here, so a checkout or portal action started meanwhile
    // stays active.
    if (isActive(ActionKind::refresh))
        m_activeAction.reset();
    emit changed();
}

void SubscriptionViewModel::checkout(BillingPlan plan)
{
    // Ignored while entitled or while any action runs, so checkouts never overlap.
    if (isEntitled() || m_activeAction)
        return;
    startLinkAction({ActionKind::checkout, plan});
}

void SubscriptionViewModel::portal()
{
    if (!isEntitled() || isUnlimited() || m_activeAction)
        return;
    startLinkAction({ActionKind::portal, BillingPlan::monthly});
}

void SubscriptionViewModel::startLinkAction(BillingAction action)
{
    // The state is updated and changed is emitted before the task starts, so the view already
    // shows the running wording if the task finishes at once.
    m_activeAction = action;
    m_actionErrorMessage.reset();
    m_actionNotice.reset();
    if (m_billingTask)
        m_billingTask->cancel();
    const CancellationToken token;
    m_billingTask = token;
    emit changed();
    m_scope.start(runLinkAction(action, token));
}

QCoro::Task<void> SubscriptionViewModel::runLinkAction(BillingAction action, CancellationToken token)
{
    const Outcome<void> opened = co_await m_scope.outcome(openBillingLink(m_service, m_desktop, action, token));
    const ErrorReport failure = ErrorReport::of(opened.failure);
    // A cancelled run returns without touching any field.
    if (token.isCancelled() || (opened.failure && failure.isCancellation()))
        co_return;
    if (opened.failure) {
        m_actionErrorMessage = failure.description;
    } else {
        // Arms a one-time refresh for when the user comes back from the browser.
        m_refreshWhenActive = true;
        m_actionNotice = action.kind == ActionKind::checkout ? checkoutNoticeText() : portalNoticeText();
    }
    m_activeAction.reset();
    emit changed();
}

void SubscriptionViewModel::emailLegacySupport()
{
    const QUrl url = invoiceMailURL();
    // Does nothing when the mail URL is invalid or no openUrl callback was supplied.
    if (url.isValid() && m_dependencies.openUrl)
        m_dependencies.openUrl(url);
}

void SubscriptionViewModel::applicationBecameActive()
{
    // One-shot: the flag is cleared before refreshing, so later activations do nothing until
    // another link opens.
    if (!m_refreshWhenActive)
        return;
    m_refreshWhenActive = false;
    refresh(false);
}

} // namespace tindrel
