#pragma once

#include "billing/BillingPlan.h"
#include "billing/UserSubscription.h"
#include "core/CancellationToken.h"
#include "core/TaskScope.h"
#include "ui/BillingHistoryRow.h"
#include "ui/SupportMail.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace tindrel {

class OAuthDesktopIntegration;
class SubscriptionService;

// The billing page's state and actions: the last known plan, the refresh that may change it,
// and the checkout and portal links opened in the browser. Only the newest refresh changes the
// page (a generation number), one billing action runs at a time, and opening a link arms a
// refresh that runs when the application becomes active again. Main thread only.
class SubscriptionViewModel : public QObject {
    Q_OBJECT
public:
    enum class ActionKind { checkout, portal, refresh };
    struct BillingAction {
        ActionKind kind = ActionKind::refresh;
        BillingPlan plan = BillingPlan::monthly; // checkout only
        friend bool operator==(const BillingAction &, const BillingAction &) = default;
    };

    struct Dependencies {
        // Null: the process-wide service. Must outlive the model's running requests.
        SubscriptionService *service = nullptr;
        // Opens the provider's links; null: this desktop's default browser.
        std::shared_ptr<OAuthDesktopIntegration> desktop;
        // The invoice mail link.
        UrlOpener openUrl;
        QString supportAddress = SupportMail::defaultAddress();
    };

    static constexpr const char *invoiceSubject = "Tindrel%20Invoice%20Request";

    explicit SubscriptionViewModel(Dependencies dependencies, QObject *parent = nullptr);
    ~SubscriptionViewModel() override;

    const std::optional<UserSubscription> &subscription() const { return m_subscription; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<QString> &staleWarningMessage() const { return m_staleWarningMessage; }
    const std::optional<QString> &actionErrorMessage() const { return m_actionErrorMessage; }
    const std::optional<QString> &actionNotice() const { return m_actionNotice; }
    const std::optional<BillingAction> &activeAction() const { return m_activeAction; }
    bool isActive(ActionKind kind) const { return m_activeAction && m_activeAction->kind == kind; }
    bool isCheckingOut(BillingPlan plan) const { return m_activeAction == BillingAction{ActionKind::checkout, plan}; }
    bool refreshWhenActive() const { return m_refreshWhenActive; }
    quint64 refreshGeneration() const { return m_refreshGeneration; }

    // ---- Derived from the last status ----
    bool isEntitled() const;
    bool isUnlimited() const;
    QString statusText() const;
    qint64 remainingCredits() const;
    // Used credits over the total (at least 1), for the usage bar; 0…1.
    double creditsProgress() const;
    QString planTitle() const;
    QString planDetail() const;
    QList<BillingHistoryRow> historyRows();
    QUrl invoiceMailURL() const;

    // ---- Page lifecycle ----
    // The page is shown: the first load, once.
    void appeared();
    // The page goes away: nothing that is still running may change it.
    void disappeared();

    // ---- Actions ----
    // `initial`: the first load and Retry; otherwise "Refresh Status" and the return from
    // the browser, which show as the running action.
    void refresh(bool initial);
    void checkout(BillingPlan plan);
    void portal();
    void emailLegacySupport();
    // The application became the active one again (back from the browser).
    void applicationBecameActive();

    static QString staleWarningText();
    static QString checkoutNoticeText();
    static QString portalNoticeText();

signals:
    void changed();

private:
    QCoro::Task<void> runRefresh(quint64 generation, CancellationToken token);
    void startLinkAction(BillingAction action);
    QCoro::Task<void> runLinkAction(BillingAction action, CancellationToken token);

    Dependencies m_dependencies;
    SubscriptionService &m_service;
    std::shared_ptr<OAuthDesktopIntegration> m_desktop;

    std::optional<UserSubscription> m_subscription;
    bool m_isLoading = true;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_staleWarningMessage;
    std::optional<QString> m_actionErrorMessage;
    std::optional<QString> m_actionNotice;
    std::optional<BillingAction> m_activeAction;
    bool m_refreshWhenActive = false;
    quint64 m_refreshGeneration = 0;
    bool m_appeared = false;
    std::optional<CancellationToken> m_refreshTask;
    std::optional<CancellationToken> m_billingTask;
    TaskScope m_scope{QStringLiteral("SubscriptionView")};
};

} // namespace tindrel
