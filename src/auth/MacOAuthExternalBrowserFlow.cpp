/*
 * Runs a browser sign-in attempt as a chain of coroutines on the main thread. start validates the
 * scheme and records the attempt. runAttempt checks which program handles the callback scheme and
 * claims it when needed. awaitCallbackAndOpenBrowser opens the browser and suspends until
 * handleIncomingURL delivers a matching URL. All of these share m_activeAttempt, whose id each
 * step re-checks after suspending. The stored continuations are resumed only by failAttempt,
 * completeClaim and deliverCallback, and each takes or clears them first.
 */
#include "auth/MacOAuthExternalBrowserFlow.h"

#include "auth/MacOAuthExternalBrowserError.h"
#include "auth/SupabaseOAuthSessionLauncher.h"
#include "auth/XdgOAuthDesktopIntegration.h"
#include "core/AsyncSupport.h"
#include "core/BundleInfo.h"
#include "core/Log.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QPointer>

namespace tindrel {
namespace {

constexpr auto logComponent = u"OAuthCallback";

// Every cancellation, whether from the token, the destructor or a stale attempt, surfaces as a
// CancelledError.
std::exception_ptr cancellation() { return std::make_exception_ptr(CancelledError{}); }

// Runs the desktop claim detached from the attempt. A claim task cancelled while the claim ended
// without error reports cancellation, not success, and nothing is reported once the flow is
// destroyed.
QCoro::Task<void> performClaim(QPointer<MacOAuthExternalBrowserFlow> flow,
                               std::shared_ptr<OAuthDesktopIntegration> desktop, QString scheme, QUuid id,
                               CancellationToken task, std::function<void(QUuid, std::exception_ptr)> complete)
{
    std::exception_ptr outcome;
    try {
        co_await desktop->claimCallbackScheme(scheme);
    } catch (...) {
        outcome = std::current_exception();
    }
    if (task.isCancelled() && !outcome)
        outcome = cancellation();
    if (flow)
        complete(id, outcome);
}

} // namespace

MacOAuthExternalBrowserFlow &MacOAuthExternalBrowserFlow::shared()
{
    // Lives for the process, like the attempts the desktop may still answer.
    static MacOAuthExternalBrowserFlow *const instance = [] {
        // Without bundle info the object is empty, so registeredCallbackSchemes finds no scheme
        // and every start that passes the identity check throws missingCallbackScheme.
        const QJsonObject bundle = BundleInfo::main().value_or(QJsonObject());
        // Never deleted, so its destructor does not run. URLs that no attempt takes go to the
        // backend client's session callback handling.
        return new MacOAuthExternalBrowserFlow(
            std::make_shared<XdgOAuthDesktopIntegration>(XdgOAuthDesktopIntegration::forThisProcess(bundle)), bundle,
            [](const QUrl &url) { SupabaseOAuthSessionLauncher::handleSessionCallbackURL(url); });
    }();
    return *instance;
}

MacOAuthExternalBrowserFlow::MacOAuthExternalBrowserFlow(std::shared_ptr<OAuthDesktopIntegration> desktop,
                                                         QJsonObject bundleInfo, UnmatchedURLHandler unmatched,
                                                         QObject *parent)
    : QObject(parent), m_desktop(std::move(desktop)), m_bundleInfo(std::move(bundleInfo)),
      m_unmatched(std::move(unmatched))
{}

MacOAuthExternalBrowserFlow::~MacOAuthExternalBrowserFlow()
{
    // Nothing may stay suspended on a flow that is gone.
    if (m_activeAttempt)
        failAttempt(m_activeAttempt->id, cancellation());
}

// Example: a type listing "MyApp" and "$(SCHEME)" adds only "myapp"; a list holding any non-string
// entry skips that whole type.
QSet<QString> MacOAuthExternalBrowserFlow::registeredCallbackSchemes(const QJsonObject &bundleInfo)
{
    QSet<QString> schemes;
    const QJsonValue types = bundleInfo.value(u"CFBundleURLTypes");
    if (!types.isArray())
        return schemes;
    for (const QJsonValue &type : types.toArray()) {
        const QJsonValue list = type.toObject().value(u"CFBundleURLSchemes");
        if (!list.isArray())
            continue;
        const QJsonArray entries = list.toArray();
        if (!std::all_of(entries.begin(), entries.end(), [](const QJsonValue &v) { return v.isString(); }))
            continue;
        for (const QJsonValue &scheme : entries) {
            const QString text = scheme.toString();
            if (!text.isEmpty() && !text.contains(u"$("))
                schemes.insert(text.toLower());
        }
    }
    return schemes;
}

bool MacOAuthExternalBrowserFlow::matchesCallbackURL(const QUrl &url, const QUrl &callbackURL)
{
    return url.scheme().toLower() == callbackURL.scheme().toLower()
           && url.host(QUrl::FullyEncoded).toLower() == callbackURL.host(QUrl::FullyEncoded).toLower()
           && url.path(QUrl::FullyEncoded) == callbackURL.path(QUrl::FullyEncoded);
}

bool MacOAuthExternalBrowserFlow::isCurrentAttempt(const QUuid &id) const
{
    return m_activeAttempt && m_activeAttempt->id == id;
}

QCoro::Task<QUrl> MacOAuthExternalBrowserFlow::start(QUrl authorizationURL, QUrl callbackURL, CancellationToken token)
{
    // This check comes first, so a missing identity of our own fails as callbackRegistrationFailed
    // even while another attempt is running.
    const auto identity = m_desktop->currentApplicationIdentity();
    if (!identity)
        throw MacOAuthExternalBrowserError::callbackRegistrationFailed();
    const QSet<QString> schemes = registeredCallbackSchemes(m_bundleInfo);
    if (m_activeAttempt)
        throw MacOAuthExternalBrowserError::attemptAlreadyInProgress();
    const QString scheme = callbackURL.scheme().toLower();
    if (scheme.isEmpty() || !schemes.contains(scheme))
        throw MacOAuthExternalBrowserError::missingCallbackScheme();

    const QUuid id = QUuid::createUuid();
    // From here the attempt is current; it is cleared either by deliverCallback on success or by
    // failAttempt on any failure.
    m_activeAttempt = ActiveAttempt{id, callbackURL, std::nullopt, std::nullopt, std::nullopt};
    QPointer<MacOAuthExternalBrowserFlow> self(this);
    // The token may be cancelled on any thread; the attempt is touched on ours only.
    CancellationToken::Registration onCancel = token.onCancel([self, id] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, id] {
                // failAttempt checks the id, so a cancellation arriving after this attempt ended,
                // or aimed at an older one, does nothing.
                if (self)
                    self->failAttempt(id, cancellation());
            },
            Qt::QueuedConnection);
    });

    std::exception_ptr failure;
    try {
        // This succeeds only after deliverCallback resumed the callback, which has already cleared
        // the attempt.
        const QUrl delivered = co_await runAttempt(authorizationURL, callbackURL, id, *identity, token);
        co_return delivered;
    } catch (...) {
        failure = std::current_exception();
    }
    // Clears the attempt before rethrowing. When the failure itself came from failAttempt, the id
    // no longer matches and this does nothing.
    if (self)
        self->failAttempt(id, failure);
    std::rethrow_exception(failure);
}

QCoro::Task<QUrl> MacOAuthExternalBrowserFlow::runAttempt(QUrl authorizationURL, QUrl callbackURL, QUuid id,
                                                          MacOAuthApplicationIdentity identity, CancellationToken token)
{
    QPointer<MacOAuthExternalBrowserFlow> self(this);
    const std::shared_ptr<OAuthDesktopIntegration> desktop = m_desktop;
    // Captures by reference, so each call reads the live token and pointer. It throws when the
    // flow is gone, the token is cancelled or this attempt is no longer current.
    const auto ensureCurrent = [&self, &token, &id] {
        if (token.isCancelled() || !self || !self->isCurrentAttempt(id))
            throw CancelledError{};
    };

    ensureCurrent();
    // A handler that is another program, or no handler at all, makes this program claim the scheme
    // and then check again.
    auto handler = co_await desktop->handlerIdentity(callbackURL);
    ensureCurrent();
    if (!handler || !handler->isSameApplication(identity)) {
        std::exception_ptr claimFailure;
        try {
            co_await self->awaitCallbackSchemeClaim(callbackURL.scheme().toLower(), id);
        } catch (...) {
            claimFailure = std::current_exception();
        }
        if (claimFailure) {
            QString domain = QStringLiteral("unknown");
            long code = 0;
            // Rethrows only to sort the failure: cancellation passes through unchanged, a
            // SchemeClaimError supplies domain and code for the log, and anything else is logged
            // as unknown.
            try {
                std::rethrow_exception(claimFailure);
            } catch (const CancelledError &) {
                throw;
            } catch (const SchemeClaimError &error) {
                domain = error.domain();
                code = error.code();
            } catch (...) { // NOLINT(bugprone-empty-catch): any other refusal is logged as unknown
            }
            logLine(logComponent,
                    QStringLiteral("OAuth callback handler update failed; domain=%1 code=%2").arg(domain).arg(code));
            // Every claim failure other than cancellation reaches the caller as the same
            // registration error.
            throw MacOAuthExternalBrowserError::callbackRegistrationFailed();
        }
        ensureCurrent();
        // A claim may finish yet leave another handler in place, so the handler is asked for again
        // and compared.
        handler = co_await desktop->handlerIdentity(callbackURL);
        ensureCurrent();
        if (!handler || !handler->isSameApplication(identity))
            throw MacOAuthExternalBrowserError::callbackRegistrationFailed();
    }
    ensureCurrent();
    co_return co_await self->awaitCallbackAndOpenBrowser(authorizationURL, id, token);
}

QCoro::Task<void> MacOAuthExternalBrowserFlow::awaitCallbackSchemeClaim(QString scheme, QUuid attemptID)
{
    // A stale attempt gets this continuation failed at once with cancellation, so the await below
    // throws instead of waiting.
    const OneShotContinuation<std::monostate> claimed;
    if (!isCurrentAttempt(attemptID)) {
        claimed.fail(cancellation());
    } else {
        const CancellationToken task;
        // Stored before the detached claim starts, so completeClaim can resume it and failAttempt
        // can fail it and cancel the task.
        m_activeAttempt->claimContinuation = claimed;
        m_activeAttempt->claimTask = task;
        QPointer<MacOAuthExternalBrowserFlow> self(this);
        detachTask(logComponent,
                   performClaim(self, m_desktop, scheme, attemptID, task, [self](QUuid id, std::exception_ptr outcome) {
                       if (self)
                           self->completeClaim(id, std::move(outcome));
                   }));
    }
    co_await claimed;
}

QCoro::Task<QUrl> MacOAuthExternalBrowserFlow::awaitCallbackAndOpenBrowser(QUrl authorizationURL, QUuid attemptID,
                                                                           CancellationToken token)
{
    const OneShotContinuation<QUrl> callback;
    if (!isCurrentAttempt(attemptID)) {
        callback.fail(cancellation());
    } else {
        // Stored before the browser opens, so handleIncomingURL can already deliver to it.
        m_activeAttempt->callbackContinuation = callback;
        // A token cancelled before the browser opens fails the stored continuation, so the await
        // below throws.
        if (token.isCancelled()) {
            failAttempt(attemptID, cancellation());
        } else {
            QPointer<MacOAuthExternalBrowserFlow> self(this);
            const std::shared_ptr<OAuthDesktopIntegration> desktop = m_desktop;
            // The callback may arrive while the browser is still being started.
            const bool opened = co_await desktop->openInBrowser(authorizationURL);
            // After the await the flow may be gone or the attempt finished; failAttempt ignores an
            // id that is no longer current.
            if (!opened && self)
                self->failAttempt(attemptID,
                                  std::make_exception_ptr(MacOAuthExternalBrowserError::browserOpenFailed()));
        }
    }
    co_return co_await callback;
}

void MacOAuthExternalBrowserFlow::failAttempt(const QUuid &id, std::exception_ptr error)
{
    if (!isCurrentAttempt(id))
        return;
    // Moved out and cleared before any continuation runs, so code resumed from here sees no
    // current attempt and a new start is allowed.
    ActiveAttempt attempt = std::move(*m_activeAttempt);
    m_activeAttempt.reset();
    if (attempt.claimTask)
        attempt.claimTask->cancel();
    if (attempt.claimContinuation)
        attempt.claimContinuation->fail(error);
    if (attempt.callbackContinuation)
        attempt.callbackContinuation->fail(error);
}

void MacOAuthExternalBrowserFlow::completeClaim(const QUuid &id, std::exception_ptr outcome)
{
    // A claim that finishes after its attempt ended, or a second time, is dropped.
    if (!isCurrentAttempt(id) || !m_activeAttempt->claimContinuation)
        return;
    const OneShotContinuation<std::monostate> claimed =
        *std::exchange(m_activeAttempt->claimContinuation, std::nullopt);
    m_activeAttempt->claimTask.reset(); // released, not cancelled: it has finished
    if (outcome)
        claimed.fail(std::move(outcome));
    else
        claimed.resume(std::monostate{});
}

void MacOAuthExternalBrowserFlow::deliverCallback(const QUuid &id, const QUrl &url)
{
    if (!isCurrentAttempt(id) || !m_activeAttempt->callbackContinuation)
        return;
    // The first matching URL ends the attempt; a claim task still running is cancelled, not
    // awaited.
    ActiveAttempt attempt = std::move(*m_activeAttempt);
    m_activeAttempt.reset();
    if (attempt.claimTask)
        attempt.claimTask->cancel();
    attempt.callbackContinuation->resume(url);
}

bool MacOAuthExternalBrowserFlow::handleIncomingURL(const QUrl &url)
{
    // A URL is taken only while the browser step is waiting; during the claim step no callback
    // continuation exists yet.
    if (m_activeAttempt && m_activeAttempt->callbackContinuation
        && matchesCallbackURL(url, m_activeAttempt->callbackURL)) {
        deliverCallback(m_activeAttempt->id, url);
        return true;
    }
    if (m_activeAttempt) {
        // The backend client would spend the attempt's pending sign-in on this URL (a code
        // exchange uses the one stored verifier; error parameters delete it).
        logLine(logComponent, QStringLiteral("Ignored an opened URL while a sign-in attempt is running"));
        return false;
    }
    // With no attempt running, every URL goes to the unmatched handler when one is set; the result
    // is still false.
    if (m_unmatched)
        m_unmatched(url);
    return false;
}

} // namespace tindrel
