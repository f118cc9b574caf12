#pragma once

#include "auth/AuthTokens.h"
#include "auth/BackendSession.h"
#include "core/CancellationToken.h"
#include "core/TaskScope.h"
#include "supabase/AuthChangeEvent.h"
#include "supabase/EventStream.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace tindrel {

class AppState;
class AuthService;
class HotkeyManager;
class MacOAuthExternalBrowserFlow;

// The application's lifecycle around the one AppState: the work of the window's first
// appearance (restore the stored session, then let the backend client refresh it; mirror
// the client's session events into the state and the keychain; the global hot keys; the
// processing-mode repair), the sign-in and sign-out operations, and the intake of URLs
// opened in the application. Nothing of it runs in UI-testing mode. Main thread only.
class AppLifecycle : public QObject {
    Q_OBJECT

public:
    // What the global hot keys do; the recorder's operations live with the capture controller.
    struct HotkeyActions {
        HotkeyManager *hotkeys = nullptr;
        std::function<void()> start;
        std::function<void()> stop;
        std::function<bool()> isRecording;
    };

    // The authentication service is the state's (AppState::authService()).
    AppLifecycle(AppState &state, const QStringList &arguments, QObject *parent = nullptr);
    ~AppLifecycle() override;

    bool isUITesting() const { return m_uiTesting; }

    void setHotkeyActions(HotkeyActions actions) { m_hotkeyActions = std::move(actions); }
    // The browser flow that takes opened URLs; MacOAuthExternalBrowserFlow::shared() unless set.
    void setBrowserFlow(MacOAuthExternalBrowserFlow *flow) { m_flow = flow; }

    // Runs once, when the window first appears; later calls do nothing.
    void firstAppearance();
    // Stops following the session events (before the event loop ends, so the listener can
    // finish instead of staying suspended).
    void shutdown();

    // A URL opened in the application (the OAuth callback): the waiting browser attempt takes
    // it, else the backend client's callback handling does.
    void openURL(const QUrl &url);

    // The sign-in screen's operations.
    void signIn(const QString &email, const AuthTokens &tokens);
    void signOut();
    // Google in the browser, back through our redirect URI; signs the state in on success.
    QCoro::Task<BackendSession> signInWithGoogle(CancellationToken token = {});

signals:
    // The stored session was put back at launch (for logs and tests).
    void sessionRestored();

private:
    QCoro::Task<void> restoreSession();
    QCoro::Task<void> followSessionEvents(supabase::EventStream<supabase::AuthStateChange> events);
    void applySessionChange(const supabase::AuthStateChange &change);
    void installHotkeys();

    AuthService &auth() const;
    MacOAuthExternalBrowserFlow &flow() const;

    AppState &m_state;
    MacOAuthExternalBrowserFlow *m_flow = nullptr;
    bool m_uiTesting = false;
    bool m_appeared = false;
    HotkeyActions m_hotkeyActions;
    std::optional<supabase::EventStream<supabase::AuthStateChange>> m_events;
    TaskScope m_scope{QStringLiteral("SorvelMacApp")};
};

} // namespace tindrel
