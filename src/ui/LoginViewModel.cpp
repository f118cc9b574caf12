#include "ui/LoginViewModel.h"

#include "auth/AuthServiceError.h"
#include "core/AsyncSupport.h"
#include "core/Localizer.h"
#include "supabase/AuthError.h"

#include <QPointer>

namespace tindrel {

namespace {

QString describe(const std::exception &error)
{
    if (const auto *auth = dynamic_cast<const supabase::AuthError *>(&error))
        return auth->message();
    if (const auto *service = dynamic_cast<const AuthServiceError *>(&error))
        return service->description();
    return QString::fromUtf8(error.what());
}

} // namespace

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

void LoginViewModel::setError(std::optional<QString> error)
{
    m_error = std::move(error);
    emit changed();
}

bool LoginViewModel::isSignInEnabled() const
{
    // No trimming: a password of one space is a password.
    return !m_isLoading && !isGoogleAttemptInProgress() && !m_email.isEmpty() && !m_password.isEmpty();
}

bool LoginViewModel::isGoogleEnabled() const { return !m_isLoading && !isGoogleAttemptInProgress(); }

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

void LoginViewModel::signIn()
{
    if (!isSignInEnabled())
        return;
    m_error.reset();
    m_isLoading = true;
    emit changed();
    detachTask(u"LoginView", runPasswordSignIn(this, m_email, m_password));
}

QCoro::Task<void> LoginViewModel::runPasswordSignIn(QPointer<LoginViewModel> self, QString email, QString password)
{
    std::optional<supabase::Session> session;
    QString failure;
    try {
        session = co_await self->m_dependencies.passwordSignIn(email, password);
    } catch (const CancelledError &) {
        failure.clear();
    } catch (const std::exception &error) {
        failure = describe(error);
    } catch (...) {
        failure = localized("Sign-in failed");
    }
    if (!self)
        co_return;
    self->m_isLoading = false;
    if (session) {
        const QString signedInEmail = session->user.email.isEmpty() ? email : session->user.email;
        // The screen may be replaced inside the callback: nothing of `self` is touched after it.
        emit self->changed();
        if (self->m_onSignedIn)
            self->m_onSignedIn(signedInEmail, AuthTokens{session->accessToken, session->refreshToken});
        co_return;
    }
    if (!failure.isEmpty())
        self->m_error = failure;
    emit self->changed();
}

std::optional<QUuid> LoginViewModel::beginAttempt(const QUuid &id)
{
    if (m_attemptId)
        return std::nullopt;
    m_attemptId = id;
    m_lastOutcome.reset();
    return id;
}

bool LoginViewModel::finishAttempt(const QUuid &id, AttemptOutcome outcome)
{
    if (!m_attemptId || *m_attemptId != id)
        return false;
    m_attemptId.reset();
    m_lastOutcome = outcome;
    return true;
}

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
    detachTask(u"LoginView", runGoogleAttempt(this, *id, attempt));
    detachTask(u"LoginView", runWatchdog(this, *id, m_dependencies.watchdogDelay, watchdog));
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

QCoro::Task<void> LoginViewModel::runGoogleAttempt(QPointer<LoginViewModel> self, QUuid id, CancellationToken token)
{
    std::optional<BackendSession> session;
    std::exception_ptr failure;
    const QUrl redirect(self->m_dependencies.redirectURI ? self->m_dependencies.redirectURI() : QString(),
                        QUrl::StrictMode);
    try {
        if (!redirect.isValid() || redirect.scheme().isEmpty())
            throw AuthServiceError::oauthFailed(OAuthProviderKind::google, QStringLiteral("缺少有效的回调地址"));
        session = co_await self->m_dependencies.googleSignIn(redirect, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (session) {
        if (!self->finishGoogle(id, AttemptOutcome::succeeded))
            co_return; // the watchdog won: the late session is dropped
        QString email = session->user.email.value_or(QString());
        if (email.isEmpty() && self->m_dependencies.currentUserEmail)
            email = self->m_dependencies.currentUserEmail().value_or(QString());
        emit self->changed();
        if (self->m_onSignedIn)
            self->m_onSignedIn(email, AuthTokens{session->accessToken, session->refreshToken});
        co_return;
    }
    AttemptOutcome outcome = AttemptOutcome::failed;
    QString text;
    try {
        std::rethrow_exception(failure);
    } catch (const AuthServiceError &error) {
        if (error.code() == AuthServiceError::Code::oauthCancelled)
            outcome = AttemptOutcome::cancelled;
        text = error.description();
    } catch (const CancelledError &) {
        outcome = AttemptOutcome::cancelled;
        text = AuthServiceError::oauthCancelled(OAuthProviderKind::google).description();
    } catch (const std::exception &error) {
        text = describe(error);
    } catch (...) {
        text = AuthServiceError::oauthFailed(OAuthProviderKind::google, QString()).description();
    }
    if (!self->finishGoogle(id, outcome))
        co_return;
    self->setError(text);
}

QCoro::Task<void> LoginViewModel::runWatchdog(QPointer<LoginViewModel> self, QUuid id, std::chrono::milliseconds delay,
                                              CancellationToken token)
{
    co_await sleepFor(delay, token);
    if (token.isCancelled() || !self)
        co_return;
    self->watchdogFired(id);
}

void LoginViewModel::watchdogFired(const QUuid &id)
{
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
