/*
 * Builds the application window's menu bar and root content, and keeps the content in step with
 * the access token. The constructor forces a light palette and creates the menu actions. It then
 * connects refreshContent to the token's change signal and runs it once, so every token change
 * goes through contentFor. The menu actions and content widgets only call into RootDependencies,
 * which leaves the window with no capture or sign-in logic of its own. refreshContent replaces the
 * central widget only when the chosen Content differs from the current one.
 */
#include "ui/MainWindow.h"

#include "app/AppState.h"
#include "core/Localizer.h"
#include "ui/LoginView.h"
#include "ui/WorkspacePlaceholderView.h"
#include "ui/components/Palette.h"

#include <QAction>
#include <QMenuBar>

namespace tindrel {

MainWindow::Content MainWindow::contentFor(bool uiTesting, const QString &accessToken)
{
    // UI testing wins over the token: (true, "abc") gives historyOnly, (false, "") gives signIn
    // and (false, "abc") gives workspace.
    if (uiTesting)
        return Content::historyOnly;
    return accessToken.isEmpty() ? Content::signIn : Content::workspace;
}

MainWindow::MainWindow(AppState &state, RootDependencies dependencies, QWidget *parent)
    : QMainWindow(parent), m_state(state), m_dependencies(std::move(dependencies))
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Tindrel"));
    setAccessibleName(QStringLiteral("Tindrel"));
    // A light appearance whatever the desktop's theme.
    QPalette light = palette();
    light.setColor(QPalette::Window, Palette::window());
    light.setColor(QPalette::WindowText, Palette::text());
    light.setColor(QPalette::Base, Palette::surface());
    light.setColor(QPalette::Text, Palette::text());
    light.setColor(QPalette::Button, Palette::surface());
    light.setColor(QPalette::ButtonText, Palette::text());
    light.setColor(QPalette::Highlight, Palette::accent());
    light.setColor(QPalette::PlaceholderText, Palette::secondaryText());
    setPalette(light);
    // buildMenus must run before the first refreshContent, which dereferences m_signOutAction.
    buildMenus();
    connect(&state, &AppState::accessTokenChanged, this, &MainWindow::refreshContent);
    refreshContent();
    // The window opens at the workspace size even when it starts on the sign-in screen, whose
    // minimum is smaller.
    resize(workspaceMinimumSize);
}

void MainWindow::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    // The menu bar is drawn inside the window rather than handed to a platform-wide menu bar.
    bar->setNativeMenuBar(false);
    QMenu *transcribe = bar->addMenu(localized("Transcribe"));
    transcribe->setObjectName(QStringLiteral("transcribeMenu"));
    m_startAction = transcribe->addAction(localized("Start Recording"));
    m_startAction->setObjectName(QStringLiteral("startRecordingMenuItem"));
    m_startAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    // An application-wide context lets the shortcut fire from any window of the application, not
    // only this one.
    m_startAction->setShortcutContext(Qt::ApplicationShortcut);
    connect(m_startAction, &QAction::triggered, this, [this] {
        // Each action checks its callback, since RootDependencies may leave it empty and calling
        // an empty std::function throws.
        if (m_dependencies.capture.start)
            m_dependencies.capture.start();
    });
    m_stopAction = transcribe->addAction(localized("Stop Recording"));
    m_stopAction->setObjectName(QStringLiteral("stopRecordingMenuItem"));
    m_stopAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    m_stopAction->setShortcutContext(Qt::ApplicationShortcut);
    connect(m_stopAction, &QAction::triggered, this, [this] {
        if (m_dependencies.capture.stop)
            m_dependencies.capture.stop();
    });
    QMenu *account = bar->addMenu(localized("Account"));
    account->setObjectName(QStringLiteral("accountMenu"));
    m_signOutAction = account->addAction(localized("Sign Out"));
    m_signOutAction->setObjectName(QStringLiteral("signOutMenuItem"));
    connect(m_signOutAction, &QAction::triggered, this, [this] {
        if (m_dependencies.signOut)
            m_dependencies.signOut();
    });
}

void MainWindow::refreshContent()
{
    // This is updated before the early return, so Sign Out follows the token even when the content
    // stays the same, as in UI-testing mode.
    m_signOutAction->setEnabled(!m_state.accessToken().isEmpty());
    const Content content = contentFor(m_dependencies.uiTesting, m_state.accessToken());
    // m_hasContent forces a build on the first call; otherwise the default m_content of signIn
    // would match a signed-out start and leave no central widget. A token that changes from one
    // non-empty value to another keeps the existing workspace.
    if (m_hasContent && content == m_content)
        return;
    m_hasContent = true;
    m_content = content;
    QWidget *widget = nullptr;
    switch (content) {
    case Content::historyOnly:
        if (m_dependencies.workspaces)
            widget = m_dependencies.workspaces(MainTabView::Tab::history, this);
        if (!widget)
            widget = new WorkspacePlaceholderView(MainTabView::title(MainTabView::Tab::history),
                                                  MainTabView::symbol(MainTabView::Tab::history), this);
        // The lone history workspace has no sidebar, so its minimum is 1180 − 240 = 940 wide by
        // 780 tall.
        widget->setMinimumSize(workspaceMinimumSize - QSize(MainTabView::sidebarWidth, 0));
        break;
    case Content::workspace: {
        auto *tabs = new MainTabView(m_state, m_dependencies.capture, m_dependencies.signOut, m_dependencies.openUrl,
                                     m_dependencies.workspaces, this);
        // The factory is set after construction; an unset factory is passed through as it stands.
        tabs->setSubscriptionPageFactory(m_dependencies.subscriptionPage);
        widget = tabs;
        widget->setMinimumSize(workspaceMinimumSize);
        break;
    }
    case Content::signIn:
        widget = new LoginView(m_dependencies.login, m_dependencies.signIn, m_dependencies.openUrl, this);
        widget->setMinimumSize(signInMinimumSize);
        break;
    }
    // QMainWindow deletes the old content later, which matters: it may be the sender of the
    // signal that got us here.
    m_contentWidget = widget;
    setCentralWidget(widget);
}

void MainWindow::handleIncomingUrl(const QUrl &url)
{
    if (m_dependencies.routeIncomingUrl)
        m_dependencies.routeIncomingUrl(url);
}

} // namespace tindrel
