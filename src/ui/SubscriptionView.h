#pragma once

#include "ui/SubscriptionViewModel.h"

#include <QList>
#include <QWidget>

#include <functional>

class QLabel;

namespace tindrel {

class CapsuleProgressBar;
class SorvelMacButton;
class SorvelMacInfoPill;
class SorvelMacSectionLabel;

// The subscription and billing page inside Settings: plan, credits and payment status, the
// checkout and portal links, and the invoice guidance. It replaces the settings column while
// it is open; `onBack` returns to it.
class SubscriptionView : public QWidget {
    Q_OBJECT
public:
    SubscriptionView(std::function<void()> onBack, SubscriptionViewModel::Dependencies dependencies,
                     QWidget *parent = nullptr);
    ~SubscriptionView() override;

    SubscriptionViewModel &viewModel() const { return *m_model; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // A symbol beside one line of text, in one colour.
    class StatusLine;
    // A BillingHistoryRow drawn as a rounded panel.
    class HistoryRowPanel;

    QWidget *buildPage();
    QWidget *planCard();
    QWidget *creditsCard();
    QWidget *paymentCard();
    QWidget *historyCard();
    void refresh();

    SubscriptionViewModel *m_model;
    std::function<void()> m_onBack;

    SorvelMacInfoPill *m_entitlementPill = nullptr;
    QWidget *m_loadingCard = nullptr;
    QWidget *m_errorCard = nullptr;
    QLabel *m_errorText = nullptr;
    QWidget *m_content = nullptr;
    StatusLine *m_staleLine = nullptr;
    StatusLine *m_actionErrorLine = nullptr;
    StatusLine *m_actionNoticeLine = nullptr;

    SorvelMacSectionLabel *m_planLabel = nullptr;
    SorvelMacInfoPill *m_statusPill = nullptr;
    SorvelMacInfoPill *m_lifetimePill = nullptr;
    SorvelMacButton *m_manage = nullptr;
    SorvelMacButton *m_monthly = nullptr;
    SorvelMacButton *m_yearly = nullptr;
    SorvelMacButton *m_refreshStatus = nullptr;

    QLabel *m_unlimitedFigure = nullptr;
    QWidget *m_creditsBlock = nullptr;
    QLabel *m_remaining = nullptr;
    CapsuleProgressBar *m_creditsBar = nullptr;
    QLabel *m_used = nullptr;
    QLabel *m_total = nullptr;

    QLabel *m_paymentTitle = nullptr;
    SorvelMacButton *m_paymentButton = nullptr;

    QList<HistoryRowPanel *> m_historyRows;
};

} // namespace tindrel
