/*
 * Keeps the sign-in screen's state and runs its two kinds of sign-in as coroutines in m_scope. A
 * password sign-in sets m_isLoading, awaits the injected passwordSignIn, then reports success
 * through the onSignedIn callback or stores an error. A Google sign-in takes an attempt id from
 * beginAttempt and starts two coroutines: the browser attempt, and a watchdog that sleeps for
 * watchdogDelay. Whichever reaches finishAttempt first with the current id wins, and the other
 * finds the id cleared and drops its result. Each state change emits changed, and the view then
 * reads everything back.
 */
#include "ui/LoginViewModel.h"

#include "auth/AuthServiceError.h"
#include "backend/ErrorReport.h"
#include "core/AsyncSupport.h"
#include "core/Localizer.h"

namespace tindrel {

LoginViewModel::LoginViewModel(Dependencies dependencies, SignedIn onSignedIn, QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies)), m_onSignedIn(std::move(onSignedIn))
{}

LoginViewModel::~LoginViewModel()
{
    // The watchdog's wait ends; a running browser attempt goes on (the screen leaves the
    // window after a sign-in, and the attempt's result is dropped by the id check).
    if (m_watchdog)
        m_watchdog->cancel();
}

// Setting an identical value emits nothing, so repeated textChanged signals cause no extra
// refresh.
void LoginViewModel::setEmail(const QString &email)
{
    if (m_email == email)
        return;
    m_email = email;
    emit changed();
}

void LoginViewModel::setPassword(const QString &password)
{
    if (m_password == password)
        return;
    m_password = password;
    emit changed();
}

// changed is emitted even when the new error equals the old one.
void LoginViewModel::setError(std::optional<QString> error)
{
    m_error = std::move(error);
    emit changed();
}

// isSignInEnabled only checks that both fields are non-empty; it does not validate the e-mail.
bool LoginViewModel::isSignInEnabled() const
{
    // No trimming: a password of one space is a password.
    return !m_isLoading && !isGoogleAttemptInProgress() && !m_email.isEmpty() && !m_password.isEmpty();
}

bool LoginViewModel::isGoogleEnabled() const { return !m_isLoading && !isGoogleAttemptInProgress(); }

// The order sets the priority: an error beats a running sign-in, which beats the ready state. New
// attempts reset m_error first so that the busy panel can show.
LoginViewModel::StatusPanel LoginViewModel::statusPanel() const
{
    if (m_error)
        return {PanelTone::failed, QStringLiteral("exclamationmark.triangle.fill"), localized("Sign-in failed"),
                *m_error};
    if (m_isLoading || isGoogleAttemptInProgress())
        return {PanelTone::busy, QStringLiteral("arrow.triangle.2.circlepath"), localized("Verifying credentials"),
                localized("Tindrel is validating your session and preparing the workspace.")};
    return {PanelTone::ready, QStringLiteral("checkmark.circle.fill"), localized("Ready to sign in"),
            localized("Use email and password or continue with a connected identity provider.")};
}

// The error is cleared before loading starts, so the panel changes from failed to busy in one
// changed signal. The coroutine gets copies of the e-mail and password, so later edits do not
// affect it.
void LoginViewModel::signIn()
{
    if (!isSignInEnabled())
        return;
    m_error.reset();
    m_isLoading = true;
    emit changed();
    m_scope.start(runPasswordSignIn(m_email, m_password));
}

QCoro::Task<void> LoginViewModel::runPasswordSignIn(QString email, QString password)
{
    const Outcome<supabase::Session> signedIn =
        co_await m_scope.outcome(m_dependencies.passwordSignIn(email, std::move(password)));
    // m_isLoading is cleared before either branch, so the buttons are re-enabled on both success
    // and failure.
    m_isLoading = false;
    if (const auto &session = signedIn.value) {
        // If the session reports an empty e-mail, the typed address is used instead. For example,
        // typing "a@b" with an empty session e-mail passes "a@b".
        const QString signedInEmail = session->user.email.isEmpty() ? email : session->user.email;
        // The screen may be replaced inside the callback: nothing of this model is touched after it.
        emit changed();
        if (m_onSignedIn)
            m_onSignedIn(signedInEmail, AuthTokens{session->accessToken, session->refreshToken});
        co_return;
    }
    // A cancellation leaves m_error empty, so the panel returns to ready instead of showing a
    // failure.
    if (const ErrorReport failure = ErrorReport::of(signedIn.failure, localized("Sign-in failed"));
        !failure.isCancellation())
        m_error = failure.description;
    emit changed();
}

// Fails when an id is already held. A new id also clears the outcome of the previous attempt.
std::optional<QUuid> LoginViewModel::beginAttempt(const QUuid &id)
{
    if (m_attemptId)
        return std::nullopt;
    m_attemptId = id;
    m_lastOutcome.reset();
    return id;
}

// Returns false unless this id is the current one. Because the id is cleared here, only the first
// finisher of an attempt gets true. For example, after the watchdog finishes, a late
// finishGoogle(id) returns false.
bool LoginViewModel::finishAttempt(const QUuid &id, AttemptOutcome outcome)
{
    if (!m_attemptId || *m_attemptId != id)
        return false;
    m_attemptId.reset();
    m_lastOutcome = outcome;
    return true;
}

// The attempt and the watchdog get separate tokens, so ending one does not cancel the other.
void LoginViewModel::signInWithGoogle()
{
    if (isGoogleAttemptInProgress())
        return;
    const auto id = beginAttempt(QUuid::createUuid());
    if (!id)
        return;
    m_error.reset();
    CancellationToken attempt;
    m_googleTask = attempt;
    CancellationToken watchdog;
    m_watchdog = watchdog;
    emit changed();
    m_scope.start(runGoogleAttempt(*id, attempt));
    m_scope.start(runWatchdog(*id, m_dependencies.watchdogDelay, watchdog));
}

bool LoginViewModel::finishGoogle(const QUuid &id, AttemptOutcome outcome)
{
    if (!finishAttempt(id, outcome))
        return false;
    if (m_watchdog) {
        m_watchdog->cancel();
        m_watchdog.reset();
    }
    // The caller is the attempt itself: it is let go, not cancelled.
    m_googleTask.reset();
    return true;
}

// The invalid-redirect check throws inside the coroutine. The failure therefore reaches
// runGoogleAttempt through the awaited outcome, and googleSignIn is never called.
QCoro::Task<BackendSession> LoginViewModel::googleSession(QUrl redirect, CancellationToken token) const
{
    if (!redirect.isValid() || redirect.scheme().isEmpty())
        throw AuthServiceError::oauthFailed(OAuthProviderKind::google, QStringLiteral("缺少有效的回调地址"));
    co_return co_await m_dependencies.googleSignIn(std::move(redirect), std::move(token));
}

QCoro::Task<void> LoginViewModel::runGoogleAttempt(QUuid id, CancellationToken token)
{
    // Without a redirectURI dependency the URL is empty and invalid, so googleSession fails at
    // once.
    const QUrl redirect(m_dependencies.redirectURI ? m_dependencies.redirectURI() : QString(), QUrl::StrictMode);
    // The attempt goes on when the screen goes (its token is its own); only its result is dropped.
    const Outcome<BackendSession> attempt = co_await m_scope.outcome(googleSession(redirect, std::move(token)));
    if (const auto &session = attempt.value) {
        if (!finishGoogle(id, AttemptOutcome::succeeded))
            co_return; // the watchdog won: the late session is dropped
        // The e-mail comes from the session's user first, then from currentUserEmail, and is
        // otherwise empty.
        QString email = session->user.email.value_or(QString());
        if (email.isEmpty() && m_dependencies.currentUserEmail)
            email = m_dependencies.currentUserEmail().value_or(QString());
        emit changed();
        if (m_onSignedIn)
            m_onSignedIn(email, AuthTokens{session->accessToken, session->refreshToken});
        co_return;
    }
    const ErrorReport failure = ErrorReport::of(
        attempt.failure, AuthServiceError::oauthFailed(OAuthProviderKind::google, QString()).description());
    const bool cancelled = failure.isCancellation();
    if (!finishGoogle(id, cancelled ? AttemptOutcome::cancelled : AttemptOutcome::failed))
        co_return;
    // Unlike the password path, a cancelled Google attempt still shows an error, using the
    // cancellation message.
    setError(cancelled ? AuthServiceError::oauthCancelled(OAuthProviderKind::google).description()
                       : failure.description);
}

QCoro::Task<void> LoginViewModel::runWatchdog(QUuid id, std::chrono::milliseconds delay, CancellationToken token)
{
    // sleepFor can return early when the token is cancelled. The check that follows keeps a
    // cancelled watchdog from firing.
    co_await m_scope.guard(sleepFor(delay, token));
    if (!token.isCancelled())
        watchdogFired(id);
}

void LoginViewModel::watchdogFired(const QUuid &id)
{
    // This call records the timedOut outcome and clears the attempt id.
    if (!finishAttempt(id, AttemptOutcome::timedOut))
        return;
    m_watchdog.reset();
    // The browser attempt ends; its late failure finds the attempt finished and changes nothing.
    if (const auto attempt = std::exchange(m_googleTask, std::nullopt))
        attempt->cancel();
    setError(AuthServiceError::oauthFailed(OAuthProviderKind::google,
                                           localized("auth.oauth.timed_out", {}, "Google sign-in timed out"))
                 .description());
}

} // namespace tindrel
