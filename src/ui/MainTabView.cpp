/*
 * Builds the signed-in window: a fixed-width sidebar with the brand, a New Recording button, one
 * row per tab, Support and Sign Out, beside a workspace area. select marks the chosen row, deletes
 * the current workspace and builds a new one. Home is always a HomeView, and other tabs come from
 * the injected workspace factory. Settings falls back to a built-in SettingsScreen and any other
 * tab to a placeholder. The brand subtitle follows AppState's user e-mail, and paintEvent paints
 * the two backgrounds and the divider between them.
 */
#include "ui/MainTabView.h"

#include "app/AppState.h"
#include "core/BundleInfo.h"
#include "core/Localizer.h"
#include "ui/HomeView.h"
#include "ui/SettingsScreen.h"
#include "ui/SidebarRow.h"
#include "ui/SubscriptionView.h"
#include "ui/WorkspacePlaceholderView.h"
#include "ui/components/Palette.h"
#include "ui/components/SorvelMacButton.h"
#include "ui/components/SymbolIcons.h"
#include "ui/components/TextLabel.h"
#include "ui/components/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tindrel {

namespace {

// The brand tile: a rounded square with a diagonal two-colour gradient and a white waveform.
class BrandTile : public QWidget {
public:
    // The tile is 34 by 34 and paintEvent draws an 18-pixel icon at (8, 8). That leaves 8 pixels
    // on each side (8 + 18 + 8 = 34), so the icon is centred.
    explicit BrandTile(QWidget *parent) : QWidget(parent) { setFixedSize(34, 34); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The gradient runs from the top-left corner to the bottom-right corner.
        QLinearGradient gradient(QPointF(0, 0), QPointF(width(), height()));
        gradient.setColorAt(0, Palette::accent());
        gradient.setColorAt(1, Palette::accentSecondary());
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawRoundedRect(QRectF(rect()), Palette::tileRadius, Palette::tileRadius);
        painter.drawPixmap(QPointF(8, 8),
                           SymbolIcons::pixmap(QStringLiteral("waveform"), Qt::white, 18, devicePixelRatioF()));
    }
};

// These object names identify each navigation row. An unknown tab gets an empty name.
QString rowObjectName(MainTabView::Tab tab)
{
    switch (tab) {
    case MainTabView::Tab::home:
        return QStringLiteral("home_nav_button");
    case MainTabView::Tab::history:
        return QStringLiteral("history_nav_button");
    case MainTabView::Tab::statistics:
        return QStringLiteral("statistics_nav_button");
    case MainTabView::Tab::settings:
        return QStringLiteral("settings_nav_button");
    }
    return {};
}

} // namespace

// The order here is also the order of m_rows, and select pairs the two lists by index.
QList<MainTabView::Tab> MainTabView::tabs() { return {Tab::home, Tab::history, Tab::statistics, Tab::settings}; }

QString MainTabView::title(Tab tab)
{
    switch (tab) {
    case Tab::home:
        return localized("tab.recording");
    case Tab::history:
        return localized("tab.history");
    case Tab::statistics:
        return localized("tab.statistics");
    case Tab::settings:
        return localized("tab.settings");
    }
    return {};
}

QString MainTabView::symbol(Tab tab)
{
    switch (tab) {
    case Tab::home:
        return QStringLiteral("mic");
    case Tab::history:
        return QStringLiteral("clock.arrow.circlepath");
    case Tab::statistics:
        return QStringLiteral("chart.bar.xaxis");
    case Tab::settings:
        return QStringLiteral("gearshape");
    }
    return {};
}

// Only a missing e-mail shows the "Pro Workspace" text. An empty e-mail that is present is shown
// as empty.
QString MainTabView::brandSubtitle(const std::optional<QString> &email)
{
    return email ? *email : localized("Pro Workspace");
}

// m_workspaceArea has to exist before select, which parents each workspace to it, and buildSidebar
// has to run before refreshBrand, which writes m_brandSubtitle.
MainTabView::MainTabView(AppState &state, CaptureActions actions, std::function<void()> signOut, UrlOpener openUrl,
                         WorkspaceFactory workspaces, QWidget *parent)
    : QWidget(parent), m_state(state), m_actions(std::move(actions)), m_signOut(std::move(signOut)),
      m_openUrl(std::move(openUrl)), m_workspaces(std::move(workspaces))
{
    setObjectName(QStringLiteral("mainTabView"));
    setAccessibleName(QStringLiteral("Tindrel"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildSidebar());
    m_workspaceArea = new QWidget;
    m_workspaceArea->setObjectName(QStringLiteral("workspaceArea"));
    auto *area = new QVBoxLayout(m_workspaceArea);
    area->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_workspaceArea, 1);
    connect(&state, &AppState::userEmailChanged, this, &MainTabView::refreshBrand);
    refreshBrand();
    select(Tab::home);
}

QWidget *MainTabView::buildSidebar()
{
    auto *sidebar = new QWidget;
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(sidebarWidth);
    auto *layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(20);

    auto *brand = new QHBoxLayout;
    brand->setSpacing(10);
    brand->addWidget(new BrandTile(sidebar), 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setSpacing(1);
    auto *product = new TextLabel(QStringLiteral("Tindrel"));
    product->setObjectName(QStringLiteral("brandName"));
    product->setAccessibleName(QStringLiteral("Tindrel"));
    Typography::style(product, 16, QFont::DemiBold, Palette::text());
    m_brandSubtitle = new TextLabel;
    m_brandSubtitle->setObjectName(QStringLiteral("brandSubtitle"));
    Typography::style(m_brandSubtitle, 12, QFont::Normal, Palette::secondaryText());
    m_brandSubtitle->setMinimumWidth(0);
    // The Ignored horizontal policy lets a long e-mail be clipped instead of widening the sidebar
    // past its fixed width.
    m_brandSubtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    names->addWidget(product);
    names->addWidget(m_brandSubtitle);
    brand->addLayout(names, 1);
    layout->addLayout(brand);

    auto *newRecording = new SorvelMacButton(SorvelMacButton::Style::primary, localized("New Recording"));
    newRecording->setObjectName(QStringLiteral("newRecordingButton"));
    newRecording->setSymbol(QStringLiteral("plus"));
    newRecording->setFullWidth(true);
    // This goes through select, so it rebuilds HomeView even when Home is already shown.
    connect(newRecording, &QAbstractButton::clicked, this, [this] { select(Tab::home); });
    layout->addWidget(newRecording);

    auto *navigation = new QVBoxLayout;
    navigation->setSpacing(6);
    // Rows are appended in tabs() order, which is the index match select depends on.
    for (const Tab tab : tabs()) {
        auto *row = new SidebarRow(title(tab), symbol(tab));
        row->setObjectName(rowObjectName(tab));
        connect(row, &QAbstractButton::clicked, this, [this, tab] { select(tab); });
        navigation->addWidget(row);
        m_rows.append(row);
    }
    layout->addLayout(navigation);
    layout->addStretch(1);

    auto *footer = new QVBoxLayout;
    footer->setSpacing(6);
    auto *support = new SidebarRow(localized("Support"), QStringLiteral("questionmark.circle"));
    support->setObjectName(QStringLiteral("supportButton"));
    connect(support, &QAbstractButton::clicked, this, [this] {
        const QUrl url = SupportMail::url(SupportMail::supportSubject);
        if (url.isValid() && m_openUrl)
            m_openUrl(url);
    });
    auto *signOut = new SidebarRow(localized("Sign Out"), QStringLiteral("rectangle.portrait.and.arrow.right"));
    signOut->setObjectName(QStringLiteral("sidebarSignOutButton"));
    connect(signOut, &QAbstractButton::clicked, this, [this] {
        if (m_signOut)
            m_signOut();
    });
    footer->addWidget(support);
    footer->addWidget(signOut);
    layout->addLayout(footer);
    return sidebar;
}

void MainTabView::refreshBrand()
{
    const QString text = brandSubtitle(m_state.userEmail());
    m_brandSubtitle->setText(text);
    m_brandSubtitle->setPlainToolTip(text);
    m_brandSubtitle->setAccessibleName(text);
}

// Choosing the tab that is already selected still destroys and rebuilds its workspace.
void MainTabView::select(Tab tab)
{
    m_selectedTab = tab;
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows[i]->setSelected(tabs()[i] == tab);
    // Each selection builds its workspace afresh: view-local state does not survive a switch.
    if (m_workspace)
        delete m_workspace.data();
    QWidget *workspace = nullptr;
    if (tab == Tab::home)
        workspace = new HomeView(m_state, m_actions, m_workspaceArea);
    else if (m_workspaces)
        workspace = m_workspaces(tab, m_workspaceArea);
    // A factory that returns null for Settings gets the built-in screen. Any other tab it cannot
    // build gets the placeholder.
    if (!workspace && tab == Tab::settings)
        workspace = buildSettings();
    if (!workspace)
        workspace = new WorkspacePlaceholderView(title(tab), symbol(tab), m_workspaceArea);
    m_workspace = workspace;
    m_workspaceArea->layout()->addWidget(workspace);
    // The workspace is added after the area is already visible, so it must be shown explicitly.
    workspace->show();
}

// Builds the built-in Settings screen from this view's sign-out, URL opener and paste action.
// Without an injected subscription page factory it uses a SubscriptionView that opens links
// through the same opener.
QWidget *MainTabView::buildSettings()
{
    SettingsViewModel::Dependencies dependencies;
    dependencies.signOut = m_signOut;
    dependencies.openUrl = m_openUrl;
    // The paste acts on what the clipboard holds.
    dependencies.testPaste = [paste = m_actions.paste] {
        if (paste)
            paste(QString());
    };
    dependencies.bundleInfo = BundleInfo::main();
    SettingsScreen::SubscriptionPageFactory subscriptionPage = m_subscriptionPage;
    if (!subscriptionPage) {
        subscriptionPage = [openUrl = m_openUrl](std::function<void()> onBack, QWidget *parent) -> QWidget * {
            SubscriptionViewModel::Dependencies billing;
            billing.openUrl = openUrl;
            return new SubscriptionView(std::move(onBack), std::move(billing), parent);
        };
    }
    return new SettingsScreen(m_state, std::move(dependencies), std::move(subscriptionPage), m_workspaceArea);
}

// The sidebar and the workspace are each filled with their own colour. The one-pixel separator is
// drawn last, over the sidebar's rightmost column.
void MainTabView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, sidebarWidth, height()), Palette::sidebar());
    painter.fillRect(QRect(sidebarWidth, 0, width() - sidebarWidth, height()), Palette::window());
    painter.fillRect(QRect(sidebarWidth - 1, 0, 1, height()), Palette::separator());
}

} // namespace tindrel
