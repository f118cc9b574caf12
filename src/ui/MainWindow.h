#pragma once

#include "ui/CaptureActions.h"
#include "ui/LoginViewModel.h"
#include "ui/MainTabView.h"
#include "ui/SupportMail.h"

#include <QMainWindow>
#include <QPointer>

class QAction;

namespace tindrel {

class AppState;

// What the window needs from the rest of the application.
struct RootDependencies {
    CaptureActions capture;
    std::function<void()> signOut;
    LoginViewModel::Dependencies login;
    LoginViewModel::SignedIn signIn;
    UrlOpener openUrl = desktopUrlOpener();
    // The intake of URLs opened in the application (the OAuth callback).
    std::function<void(const QUrl &url)> routeIncomingUrl;
    MainTabView::WorkspaceFactory workspaces;
    // The settings workspace's billing page; unset: the real one.
    SettingsScreen::SubscriptionPageFactory subscriptionPage;
    bool uiTesting = false;
};

// The application's single window: its own menu bar ("Transcribe", "Account") and the root
// content, chosen again whenever the access token changes: the history workspace alone in
// UI-testing mode, the workspace with its sidebar when signed in, else the sign-in screen.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    enum class Content { historyOnly, workspace, signIn };
    static Content contentFor(bool uiTesting, const QString &accessToken);

    static constexpr QSize workspaceMinimumSize{1180, 780};
    static constexpr QSize signInMinimumSize{1040, 720};

    MainWindow(AppState &state, RootDependencies dependencies, QWidget *parent = nullptr);

    Content content() const { return m_content; }
    QWidget *contentWidget() const { return m_contentWidget; }
    QAction *startRecordingAction() const { return m_startAction; }
    QAction *stopRecordingAction() const { return m_stopAction; }
    QAction *signOutAction() const { return m_signOutAction; }

    // A URL opened in the application (from the single-instance intake or the command line).
    void handleIncomingUrl(const QUrl &url);

private:
    void buildMenus();
    void refreshContent();

    AppState &m_state;
    RootDependencies m_dependencies;
    Content m_content = Content::signIn;
    bool m_hasContent = false;
    QPointer<QWidget> m_contentWidget;
    QAction *m_startAction = nullptr;
    QAction *m_stopAction = nullptr;
    QAction *m_signOutAction = nullptr;
};

} // namespace tindrel
