#pragma once

#include "ui/CaptureActions.h"
#include "ui/SettingsScreen.h"
#include "ui/SupportMail.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;

namespace tindrel {

class AppState;
class SidebarRow;
class TextLabel;

// The signed-in window: a fixed sidebar (brand, "New Recording", the four workspace tabs,
// support and sign-out) and the selected workspace, built afresh on every selection.
class MainTabView : public QWidget {
    Q_OBJECT
public:
    enum class Tab { home, history, statistics, settings };
    static constexpr int sidebarWidth = 240;

    // Builds a workspace other than the recording one; null means the placeholder.
    using WorkspaceFactory = std::function<QWidget *(Tab tab, QWidget *parent)>;

    MainTabView(AppState &state, CaptureActions actions, std::function<void()> signOut, UrlOpener openUrl,
                WorkspaceFactory workspaces = {}, QWidget *parent = nullptr);

    // The billing page the settings workspace opens; unset: the real one over the shared service.
    void setSubscriptionPageFactory(SettingsScreen::SubscriptionPageFactory factory)
    {
        m_subscriptionPage = std::move(factory);
    }

    Tab selectedTab() const { return m_selectedTab; }
    void select(Tab tab);
    QWidget *currentWorkspace() const { return m_workspace; }

    static QList<Tab> tabs();
    static QString title(Tab tab);
    static QString symbol(Tab tab);
    // The brand block's second line.
    static QString brandSubtitle(const std::optional<QString> &email);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildSidebar();
    QWidget *buildSettings();
    void refreshBrand();

    AppState &m_state;
    CaptureActions m_actions;
    std::function<void()> m_signOut;
    UrlOpener m_openUrl;
    WorkspaceFactory m_workspaces;
    SettingsScreen::SubscriptionPageFactory m_subscriptionPage;
    Tab m_selectedTab = Tab::home;
    QList<SidebarRow *> m_rows;
    TextLabel *m_brandSubtitle = nullptr;
    QWidget *m_workspaceArea = nullptr;
    QPointer<QWidget> m_workspace;
};

} // namespace tindrel
