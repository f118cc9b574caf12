/*
 * Coordinates start-up and sign-in around one AppState. On the window's first appearance it
 * installs a warning for sessions that cannot be kept, then starts two tasks in m_scope: one
 * restores the stored session and the other follows the auth client's state-change stream. It also
 * registers the hot keys. Each session event copies the token and e-mail into AppState and stores
 * the tokens again. shutdown, which the destructor also calls, finishes the event stream. Sign-in,
 * sign-out and opened URLs are passed on to AppState or the browser flow.
 */
#include "app/AppLifecycle.h"

#include "app/AppState.h"
#include "auth/AuthService.h"
#include "auth/MacOAuthExternalBrowserFlow.h"
#include "capture/HotkeyManager.h"
#include "core/Localizer.h"
#include "core/Log.h"

#include <QPointer>
#include <QTimer>

namespace tindrel {
namespace {

constexpr auto component = u"SorvelMacApp";

} // namespace

// UI-testing mode is on only when the arguments contain the exact switch. In that mode
// firstAppearance returns at once.
AppLifecycle::AppLifecycle(AppState &state, const QStringList &arguments, QObject *parent)
    : QObject(parent), m_state(state), m_uiTesting(arguments.contains(QLatin1String(AppState::uiTestingSwitch)))
{}

AuthService &AppLifecycle::auth() const { return m_state.authService(); }

MacOAuthExternalBrowserFlow &AppLifecycle::flow() const
{
    // A flow set with setBrowserFlow takes precedence. The shared flow is looked up on each call,
    // so setting a flow after construction still takes effect.
    return m_flow ? *m_flow : MacOAuthExternalBrowserFlow::shared();
}

AppLifecycle::~AppLifecycle() { shutdown(); }

void AppLifecycle::shutdown()
{
    // m_events stays empty until firstAppearance has run, so calling shutdown earlier, or twice,
    // does nothing more.
    if (m_events)
        m_events->finish();
}

void AppLifecycle::firstAppearance()
{
    // m_appeared is set before any work starts, so a second call returns here.
    if (m_appeared || m_uiTesting)
        return;
    m_appeared = true;
    // A session the key ring cannot keep still works until the app quits; the user learns
    // once that the next launch will ask to sign in again.
    auth().setSessionNotRememberedHandler([self = QPointer<AppLifecycle>(this)] {
        // The QPointer turns a callback that arrives after this object is destroyed into a no-op.
        if (!self)
            return;
        self->m_state.setStatusMessageKind(StatusMessageKind::warning);
        self->m_state.setStatusMessage(localized(
            "status.session_not_remembered",
            "Signed in, but the sign-in could not be saved on this computer: you will need to sign in again next time.",
            "Status line when the session cannot be written to the key ring or the data folder"));
    });
    // The restore task is started before the event stream is subscribed.
    m_scope.start(restoreSession());
    // The stream is kept as a member so that shutdown can finish it later.
    m_events = auth().client().authStateChanges();
    m_scope.start(followSessionEvents(*m_events));
    installHotkeys();
    // Repairs a stored processing mode the catalogue no longer knows.
    m_state.resolvedProcessingMode();
}

QCoro::Task<void> AppLifecycle::restoreSession()
{
    // The restored value pairs the e-mail (first) with the stored tokens (second). An empty result
    // leaves the state signed out.
    const auto restored = co_await m_scope.guard(auth().restoreSession());
    if (restored) {
        m_state.setAccessToken(restored->second.accessToken);
        m_state.setUserEmail(restored->first);
        logLine(component, QStringLiteral("Restored the stored session"));
        emit sessionRestored();
    }
    // Also without a stored session: a sign-in later is refreshed the same way.
    auth().client().startAutoRefresh();
}

QCoro::Task<void> AppLifecycle::followSessionEvents(supabase::EventStream<supabase::AuthStateChange> events)
{
    // The loop ends as soon as next() yields an empty value.
    while (const auto change = co_await m_scope.guard(events.next()))
        applySessionChange(*change);
}

void AppLifecycle::applySessionChange(const supabase::AuthStateChange &change)
{
    using supabase::AuthChangeEvent;
    switch (change.event) {
    case AuthChangeEvent::InitialSession:
    case AuthChangeEvent::SignedIn:
    case AuthChangeEvent::TokenRefreshed: {
        // An event of these kinds that carries no session changes nothing.
        if (!change.session)
            return;
        const supabase::Session &session = *change.session;
        const QString email = session.user.email;
        m_state.setAccessToken(session.accessToken);
        // An empty e-mail becomes nullopt rather than an empty string.
        m_state.setUserEmail(email.isEmpty() ? std::nullopt : std::optional<QString>(email));
        // Keeps the copy for the next launch current after every automatic refresh.
        auth().storeTokens(email, session.accessToken, session.refreshToken);
        return;
    }
    case AuthChangeEvent::SignedOut:
        m_state.setAccessToken(QString());
        m_state.setUserEmail(std::nullopt);
        return;
    // Any other event kind leaves the state untouched.
    default:
        return;
    }
}

void AppLifecycle::installHotkeys()
{
    // The actions are copied, so the installed callbacks keep these actions even if
    // setHotkeyActions is called later.
    HotkeyActions actions = m_hotkeyActions;
    if (!actions.hotkeys)
        return;
    // Each press runs its action as a new main-thread task, outside the key event.
    const auto later = [this](std::function<void()> action) {
        // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks): the copied std::function owns its target
        return [this, action] {
            // Because the timer is parented to this object, Qt drops the queued call if this
            // object is destroyed first.
            if (action)
                QTimer::singleShot(0, this, action);
        };
    };
    actions.hotkeys->onStart = later(actions.start);
    actions.hotkeys->onStop = later(actions.stop);
    // If isRecording is not set, the toggle treats the recorder as idle and starts.
    actions.hotkeys->onToggle = later([actions] {
        if (actions.isRecording && actions.isRecording()) {
            if (actions.stop)
                actions.stop();
        } else if (actions.start) {
            actions.start();
        }
    });
    actions.hotkeys->registerHotkeys();
}

void AppLifecycle::openURL(const QUrl &url) { flow().handleIncomingURL(url); }

void AppLifecycle::signIn(const QString &email, const AuthTokens &tokens) { m_state.signIn(email, tokens); }

void AppLifecycle::signOut() { m_state.signOut(); }

QCoro::Task<BackendSession> AppLifecycle::signInWithGoogle(CancellationToken token)
{
    const QUrl redirect(m_state.supabaseRedirectURI());
    const BackendSession session =
        co_await m_scope.guard(auth().signInWithGoogle(redirect, std::nullopt, {}, std::move(token)));
    // A session without an e-mail signs in with an empty e-mail string.
    m_state.signIn(session.user.email.value_or(QString()), AuthTokens{session.accessToken, session.refreshToken});
    co_return session;
}

} // namespace tindrel
