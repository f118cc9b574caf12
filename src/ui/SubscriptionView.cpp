/*
 * Builds the subscription page's widgets once, then rewrites their texts, visibility and enabled
 * states from SubscriptionViewModel each time the model emits changed. The constructor wraps the
 * page from buildPage in a scroll area, connects changed to refresh and calls refresh once, so the
 * first frame already matches the model. showEvent tells the model the page appeared and the
 * destructor tells it the page disappeared. buildPage and the card builders store every widget
 * that refresh later rewrites in member pointers, so refresh must not run before buildPage.
 * Buttons call model methods directly (checkout, portal, refresh), and their results come back
 * only through changed.
 */
#include "ui/SubscriptionView.h"

#include "core/Localizer.h"
#include "ui/CapsuleProgressBar.h"
#include "ui/components/ActivityIndicator.h"
#include "ui/components/Palette.h"
#include "ui/components/SorvelMacButton.h"
#include "ui/components/SorvelMacCard.h"
#include "ui/components/SorvelMacInfoPill.h"
#include "ui/components/SorvelMacPageHeader.h"
#include "ui/components/SorvelMacSectionLabel.h"
#include "ui/components/SymbolIcons.h"
#include "ui/components/Typography.h"
#include "ui/components/WrappingLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tindrel {
namespace {

// Texts whose whole sentence is the lookup key: kept on one line each.
// clang-format off
QString pageSubtitle() { return localized("A Settings extension page for plan status, credit usage, portal management, and invoice guidance."); }
QString creditsDetail() { return localized("Current backend exposes credit totals and usage, which remain the source of truth for this page."); }
QString paymentDetail() { return localized("Payment details, supported methods, and receipts are shown by the LemonSqueezy billing portal."); }
QString paymentLine() { return localized("Payment method details remain in the provider portal and are not mirrored here."); }
QString historyDetail() { return localized("The macOS client does not yet receive invoice line items directly, so invoice downloads route through the billing portal."); }
// clang-format on

QLabel *textLabel(const QString &text, qreal size, QFont::Weight weight, const QColor &color,
                  const QString &objectName = {})
{
    // Every text goes through WrappingLabel in plain-text format, so strings from the model, such
    // as error descriptions, are shown literally and never read as rich text; the accessible name
    // starts as the same text so a screen reader reads what is shown.
    auto *label = new WrappingLabel(text);
    Typography::style(label, size, weight, color);
    label->setTextFormat(Qt::PlainText);
    label->setAccessibleName(text);
    // An empty objectName leaves the label unnamed; fixed captions are created this way.
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    return label;
}

// Text and accessible name are always set together, so they stay the same after refresh rewrites a
// label.
void setLabelText(QLabel *label, const QString &text)
{
    label->setText(text);
    label->setAccessibleName(text);
}

// Buttons follow the same pairing: the visible text is also the accessible name, and setButtonText
// keeps the two in step when refresh swaps between idle and running wording.
SorvelMacButton *button(SorvelMacButton::Style style, const QString &text, const QString &objectName)
{
    auto *result = new SorvelMacButton(style, text);
    result->setObjectName(objectName);
    result->setAccessibleName(text);
    return result;
}

void setButtonText(SorvelMacButton *button, const QString &text)
{
    button->setText(text);
    button->setAccessibleName(text);
}

// The fixed size keeps the symbol exactly size by size pixels (16 in a StatusLine, 18 or 22 in the
// cards), so the layout never stretches it and it sits beside the first line of text.
QLabel *symbolLabel(const QString &symbol, const QColor &color, int size)
{
    auto *label = new QLabel;
    label->setPixmap(SymbolIcons::pixmap(symbol, color, size, 2.0));
    label->setFixedSize(size, size);
    return label;
}

} // namespace

// Hidden until display is given a text; the single tint colours the symbol, the text and the faint
// band painted behind both.
class SubscriptionView::StatusLine : public QWidget {
public:
    StatusLine(const QString &symbol, const QColor &color, qreal size, QFont::Weight weight, const QString &objectName)
        : m_tint(color)
    {
        setObjectName(objectName);
        auto *layout = new QHBoxLayout(this);
        // The inner margins keep the symbol and text clear of the rounded band's edges.
        layout->setContentsMargins(12, 9, 12, 9);
        layout->setSpacing(8);
        layout->addWidget(symbolLabel(symbol, color, 16), 0, Qt::AlignTop);
        // The text label is named after the line with a "Text" suffix, so "staleWarningLine"
        // yields "staleWarningLineText".
        m_text = textLabel(QString(), size, weight, color, objectName + QStringLiteral("Text"));
        layout->addWidget(m_text, 1);
    }

    // Visibility follows has_value, not emptiness: nullopt blanks and hides the line, while an
    // empty string still shows an empty band.
    void display(const std::optional<QString> &text)
    {
        setLabelText(m_text, text.value_or(QString()));
        setAccessibleName(text.value_or(QString()));
        setVisible(text.has_value());
    }

protected:
    // A soft band of its own colour, so the line reads as a notice about the whole page.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor band = m_tint;
        // The band uses the same colour as the symbol and text at alpha 0.09, so it shows only
        // faintly behind them.
        band.setAlphaF(0.09);
        painter.setPen(Qt::NoPen);
        painter.setBrush(band);
        painter.drawRoundedRect(QRectF(rect()), Palette::controlRadius, Palette::controlRadius);
    }

private:
    QColor m_tint;
    QLabel *m_text;
};

// Two stacked texts beside one secondary button; the click handler is connected once and calls
// whatever action the latest setRow stored, so rows can be swapped without reconnecting.
class SubscriptionView::HistoryRowPanel : public QWidget {
public:
    explicit HistoryRowPanel(const QString &objectName)
    {
        setObjectName(objectName);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(14, 14, 14, 14);
        layout->setSpacing(16);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        m_title = textLabel(QString(), 13, QFont::DemiBold, Palette::text(), objectName + QStringLiteral("Title"));
        m_subtitle =
            textLabel(QString(), 12, QFont::Normal, Palette::secondaryText(), objectName + QStringLiteral("Subtitle"));
        texts->addWidget(m_title);
        texts->addWidget(m_subtitle);
        layout->addLayout(texts, 1);
        m_button = button(SorvelMacButton::Style::secondary, QString(), objectName + QStringLiteral("Button"));
        layout->addWidget(m_button, 0, Qt::AlignVCenter);
        // Before the first setRow, m_action is empty and a click does nothing.
        connect(m_button, &QAbstractButton::clicked, this, [this] {
            if (m_action)
                m_action();
        });
    }

    // Replaces every text, the enabled state and the action on each call, so the panel always
    // reflects and runs the most recent row; isDisabled greys out only the button.
    void setRow(const BillingHistoryRow &row)
    {
        setLabelText(m_title, row.title);
        setLabelText(m_subtitle, row.subtitle);
        setButtonText(m_button, row.actionTitle);
        m_button->setEnabled(!row.isDisabled);
        m_action = row.action;
        setAccessibleName(row.title);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::secondarySurface());
        // The corner radius is two more than controlRadius, a little rounder than the StatusLine
        // band.
        painter.drawRoundedRect(QRectF(rect()), Palette::controlRadius + 2, Palette::controlRadius + 2);
    }

private:
    QLabel *m_title;
    QLabel *m_subtitle;
    SorvelMacButton *m_button;
    std::function<void()> m_action;
};

// The model is created as a QObject child of this view, so it is still alive in the destructor
// body and is deleted only afterwards by QObject.
SubscriptionView::SubscriptionView(std::function<void()> onBack, SubscriptionViewModel::Dependencies dependencies,
                                   QWidget *parent)
    : QWidget(parent), m_model(new SubscriptionViewModel(std::move(dependencies), this)), m_onBack(std::move(onBack))
{
    setObjectName(QStringLiteral("subscriptionView"));
    setAccessibleName(localized("Subscription & Billing"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("subscriptionScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // buildPage has to run before the connect and the first refresh below, because refresh
    // dereferences the member pointers that buildPage fills in.
    scroll->setWidget(buildPage());
    // Both the viewport and the page stop filling their own background, so the window's background
    // shows through the scroll area.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->widget()->setAutoFillBackground(false);
    layout->addWidget(scroll);
    // Connected before the first refresh, so every later model change repaints the page; the
    // direct call covers the state the model had at construction.
    connect(m_model, &SubscriptionViewModel::changed, this, &SubscriptionView::refresh);
    refresh();
}

// At this point the model still exists as a child, so cancelling its running tasks here prevents
// replies from reaching widgets that are about to be destroyed.
SubscriptionView::~SubscriptionView()
{
    // Nothing still running may touch the page from here on.
    m_model->disappeared();
}

// Called on every show; the model's appeared starts a refresh only the first time and ignores
// later shows.
void SubscriptionView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_model->appeared();
}

QWidget *SubscriptionView::buildPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("subscriptionPage"));
    auto *column = new QVBoxLayout(page);
    // The horizontal margins are 28 minus the card outset and the spacing is 18 minus twice it.
    // The header adds the outset back as its own side margins and twice the outset below itself,
    // so its text starts 28 from the edge and the gap under it works out to 18.
    column->setContentsMargins(28 - SorvelMacCard::outset, 24, 28 - SorvelMacCard::outset, 24);
    column->setSpacing(18 - 2 * SorvelMacCard::outset);

    auto *trailing = new QWidget;
    auto *trailingLayout = new QHBoxLayout(trailing);
    trailingLayout->setContentsMargins(0, 0, 0, 0);
    trailingLayout->setSpacing(10);
    auto *back = button(SorvelMacButton::Style::secondary, localized("Back to Settings"),
                        QStringLiteral("subscriptionBackButton"));
    // An empty onBack leaves the button without effect.
    connect(back, &QAbstractButton::clicked, this, [this] {
        if (m_onBack)
            m_onBack();
    });
    // Created empty and neutral; refresh sets its title and tint from the entitlement.
    m_entitlementPill = new SorvelMacInfoPill(QString(), Palette::neutral());
    m_entitlementPill->setObjectName(QStringLiteral("entitlementPill"));
    trailingLayout->addWidget(back, 0, Qt::AlignVCenter);
    trailingLayout->addWidget(m_entitlementPill, 0, Qt::AlignVCenter);
    auto *header = new SorvelMacPageHeader(localized("Subscription & Billing"), pageSubtitle(), trailing);
    header->setContentsMargins(SorvelMacCard::outset, 0, SorvelMacCard::outset, 2 * SorvelMacCard::outset);
    column->addWidget(header);

    // Shown only while the model reports isLoading.
    auto *loading = new SorvelMacCard;
    loading->setObjectName(QStringLiteral("subscriptionLoadingCard"));
    auto *loadingRow = new QHBoxLayout;
    loadingRow->setSpacing(10);
    auto *spinner = new ActivityIndicator(Palette::accent(), 18);
    spinner->setAccessibleName(localized("Loading subscription…"));
    loadingRow->addWidget(spinner);
    loadingRow->addWidget(textLabel(localized("Loading subscription…"), 13, QFont::Normal, Palette::secondaryText(),
                                    QStringLiteral("subscriptionLoadingText")),
                          1);
    loading->addContent(loadingRow);
    m_loadingCard = loading;
    column->addWidget(loading);

    // Shown only once loading has finished and the model holds an error message, which happens
    // only when no subscription was ever loaded.
    auto *error = new SorvelMacCard;
    error->setObjectName(QStringLiteral("subscriptionErrorCard"));
    auto *errorRow = new QHBoxLayout;
    errorRow->setSpacing(10);
    errorRow->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), Palette::error(), 18), 0,
                        Qt::AlignTop);
    m_errorText = textLabel(QString(), 13, QFont::Medium, Palette::error(), QStringLiteral("subscriptionErrorText"));
    errorRow->addWidget(m_errorText, 1);
    error->addContent(errorRow);
    auto *retry =
        button(SorvelMacButton::Style::primary, localized("Retry"), QStringLiteral("subscriptionRetryButton"));
    // Retry calls refresh(true). With no subscription loaded, this clears the error and sets
    // loading again, so the loading card replaces the error card. Using m_model as the context
    // drops the connection if the model goes away.
    connect(retry, &QAbstractButton::clicked, m_model, [this] { m_model->refresh(true); });
    error->addContent(retry, Qt::AlignLeft);
    m_errorCard = error;
    column->addWidget(error);

    // Holds everything shown after a successful load; it copies the column's spacing so the cards
    // inside keep the same gaps as the header above.
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("subscriptionContent"));
    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(column->spacing());
    auto *lines = new QVBoxLayout;
    // The lines get the outset as side margins, as the header does, so their bands start at the
    // same 28 from the edge.
    lines->setContentsMargins(SorvelMacCard::outset, 0, SorvelMacCard::outset, 0);
    lines->setSpacing(8);
    // Three notices, each hidden until refresh hands it a text.
    m_staleLine = new StatusLine(QStringLiteral("clock.arrow.circlepath"), Palette::warning(), 13, QFont::Medium,
                                 QStringLiteral("staleWarningLine"));
    m_actionErrorLine = new StatusLine(QStringLiteral("exclamationmark.triangle.fill"), Palette::error(), 13,
                                       QFont::Medium, QStringLiteral("actionErrorLine"));
    m_actionNoticeLine = new StatusLine(QStringLiteral("arrow.up.right.square.fill"), Palette::success(), 13,
                                        QFont::Medium, QStringLiteral("actionNoticeLine"));
    lines->addWidget(m_staleLine);
    lines->addWidget(m_actionErrorLine);
    lines->addWidget(m_actionNoticeLine);
    content->addLayout(lines);
    content->addWidget(planCard());
    // Credits and payment share one row with equal stretch, so each gets half the width.
    auto *pair = new QHBoxLayout;
    pair->setSpacing(column->spacing());
    pair->addWidget(creditsCard(), 1);
    pair->addWidget(paymentCard(), 1);
    content->addLayout(pair);
    content->addWidget(historyCard());
    column->addWidget(m_content);
    // The stretch keeps the cards at the top when the page is taller than its contents.
    column->addStretch(1);
    return page;
}

QWidget *SubscriptionView::planCard()
{
    auto *card = new SorvelMacCard;
    card->setObjectName(QStringLiteral("planCard"));
    auto *top = new QHBoxLayout;
    top->setSpacing(16);
    // The title and detail start empty and are set by refresh from planTitle and planDetail.
    m_planLabel = new SorvelMacSectionLabel(localized("Settings > Subscription & Billing"), QString(), QString());
    m_planLabel->setObjectName(QStringLiteral("planLabel"));
    top->addWidget(m_planLabel, 1);
    m_statusPill = new SorvelMacInfoPill(QString(), Palette::neutral());
    m_statusPill->setObjectName(QStringLiteral("subscriptionStatusPill"));
    top->addWidget(m_statusPill, 0, Qt::AlignTop);
    card->addContent(top);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    m_lifetimePill = new SorvelMacInfoPill(localized("Lifetime Access"), Palette::success());
    m_lifetimePill->setObjectName(QStringLiteral("lifetimeAccessPill"));
    // These buttons are created without text; refresh fills it in with either idle or running
    // wording.
    m_manage = button(SorvelMacButton::Style::primary, QString(), QStringLiteral("manageSubscriptionButton"));
    connect(m_manage, &QAbstractButton::clicked, m_model, &SubscriptionViewModel::portal);
    m_monthly = button(SorvelMacButton::Style::primary, QString(), QStringLiteral("upgradeMonthlyButton"));
    // The model ignores checkout while the account is entitled or another action is running, so
    // stray clicks do nothing.
    connect(m_monthly, &QAbstractButton::clicked, m_model, [this] { m_model->checkout(BillingPlan::monthly); });
    m_yearly = button(SorvelMacButton::Style::secondary, QString(), QStringLiteral("upgradeYearlyButton"));
    connect(m_yearly, &QAbstractButton::clicked, m_model, [this] { m_model->checkout(BillingPlan::yearly); });
    // refresh(false) marks a refresh action as active, so this button shows "Refreshing…" and all
    // plan buttons are disabled until the reply is applied.
    m_refreshStatus = button(SorvelMacButton::Style::link, QString(), QStringLiteral("refreshStatusButton"));
    m_refreshStatus->setSymbol(QStringLiteral("arrow.clockwise"));
    connect(m_refreshStatus, &QAbstractButton::clicked, m_model, [this] { m_model->refresh(false); });
    // All four sit in one row; refresh shows only the set that fits the plan: the lifetime pill
    // when unlimited, Manage when entitled but not unlimited, and both upgrade buttons when not
    // entitled.
    for (QWidget *widget : std::initializer_list<QWidget *>{m_lifetimePill, m_manage, m_monthly, m_yearly})
        actions->addWidget(widget, 0, Qt::AlignVCenter);
    actions->addWidget(m_refreshStatus, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    card->addContent(actions);
    return card;
}

QWidget *SubscriptionView::creditsCard()
{
    auto *card = new SorvelMacCard;
    card->setObjectName(QStringLiteral("creditsCard"));
    card->addContent(
        new SorvelMacSectionLabel(localized("Usage"), localized("Transcription credits"), creditsDetail()));
    // The "Unlimited" figure and the credits block are alternatives, and refresh shows exactly one
    // of them.
    m_unlimitedFigure =
        textLabel(localized("Unlimited"), 30, QFont::DemiBold, Palette::text(), QStringLiteral("unlimitedCredits"));
    card->addContent(m_unlimitedFigure);

    m_creditsBlock = new QWidget;
    auto *block = new QVBoxLayout(m_creditsBlock);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(10);
    auto *figure = new QHBoxLayout;
    figure->setSpacing(8);
    m_remaining = textLabel(QString(), 30, QFont::DemiBold, Palette::text(), QStringLiteral("remainingCredits"));
    // Wrapping is turned off so the large number stays on one line, sharing a baseline with its
    // caption.
    m_remaining->setWordWrap(false);
    figure->addWidget(m_remaining, 0, Qt::AlignBaseline);
    figure->addWidget(textLabel(localized("credits remaining"), 13, QFont::Normal, Palette::secondaryText()), 1,
                      Qt::AlignBaseline);
    block->addLayout(figure);
    m_creditsBar = new CapsuleProgressBar;
    m_creditsBar->setObjectName(QStringLiteral("creditsProgress"));
    m_creditsBar->setAccessibleName(localized("Transcription credits"));
    m_creditsBar->setFixedHeight(8);
    block->addWidget(m_creditsBar);
    auto *figures = new QHBoxLayout;
    m_used = textLabel(QString(), 12, QFont::Normal, Palette::secondaryText(), QStringLiteral("creditsUsed"));
    m_total = textLabel(QString(), 12, QFont::Normal, Palette::secondaryText(), QStringLiteral("creditsTotal"));
    m_total->setAlignment(Qt::AlignRight);
    figures->addWidget(m_used, 1);
    figures->addWidget(m_total, 1);
    block->addLayout(figures);
    card->addContent(m_creditsBlock);
    // The trailing stretch keeps the contents at the top when this card is stretched to the height
    // of the payment card beside it.
    card->contentLayout()->addStretch(1);
    return card;
}

QWidget *SubscriptionView::paymentCard()
{
    auto *card = new SorvelMacCard;
    card->setObjectName(QStringLiteral("paymentCard"));
    card->addContent(new SorvelMacSectionLabel(localized("Payment Method"), localized("Managed in customer portal"),
                                               paymentDetail()));
    auto *method = new QHBoxLayout;
    method->setSpacing(12);
    method->addWidget(symbolLabel(QStringLiteral("creditcard"), Palette::accent(), 22), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_paymentTitle = textLabel(QString(), 13, QFont::DemiBold, Palette::text(), QStringLiteral("paymentTitle"));
    texts->addWidget(m_paymentTitle);
    texts->addWidget(textLabel(paymentLine(), 12, QFont::Normal, Palette::secondaryText()));
    method->addLayout(texts, 1);
    card->addContent(method);
    // Opens the portal; refresh enables it only when the account is entitled, not unlimited, and
    // no action is running.
    m_paymentButton = button(SorvelMacButton::Style::secondary, QString(), QStringLiteral("openBillingPortalButton"));
    connect(m_paymentButton, &QAbstractButton::clicked, m_model, &SubscriptionViewModel::portal);
    card->addContent(m_paymentButton, Qt::AlignLeft);
    card->contentLayout()->addStretch(1);
    return card;
}

QWidget *SubscriptionView::historyCard()
{
    auto *card = new SorvelMacCard;
    card->setObjectName(QStringLiteral("billingHistoryCard"));
    card->addContent(
        new SorvelMacSectionLabel(localized("Billing History"), localized("Invoices and receipts"), historyDetail()));
    auto *rows = new QVBoxLayout;
    rows->setSpacing(10);
    // Exactly two panels, filled in order by refresh from historyRows, which returns two rows.
    for (const QString &name : {QStringLiteral("invoiceArchiveRow"), QStringLiteral("legacySupportRow")}) {
        auto *row = new HistoryRowPanel(name);
        rows->addWidget(row);
        m_historyRows.append(row);
    }
    card->addContent(rows);
    return card;
}

// Reads the model and rewrites every dynamic widget; no widget is created or removed here, so it
// can run on every changed signal.
void SubscriptionView::refresh()
{
    const SubscriptionViewModel &model = *m_model;
    const bool entitled = model.isEntitled();
    const bool unlimited = model.isUnlimited();
    const bool busy = model.activeAction().has_value();

    m_entitlementPill->setTitle(entitled ? localized("Entitled") : localized("Free"));
    m_entitlementPill->setTint(entitled ? Palette::success() : Palette::neutral());
    m_entitlementPill->setAccessibleName(m_entitlementPill->title());

    const bool loading = model.isLoading();
    // Loading wins over an error, and the content shows only when neither applies, so exactly one
    // of the three areas is visible.
    const bool failed = !loading && model.errorMessage().has_value();
    m_loadingCard->setVisible(loading);
    m_errorCard->setVisible(failed);
    m_content->setVisible(!loading && !failed);
    // The error text is written even when the card is hidden, and is blank when there is no error.
    setLabelText(m_errorText, model.errorMessage().value_or(QString()));

    m_staleLine->display(model.staleWarningMessage());
    m_actionErrorLine->display(model.actionErrorMessage());
    // The notice is suppressed while an action error is shown, so at most one of the two action
    // lines is visible.
    m_actionNoticeLine->display(model.actionErrorMessage() ? std::nullopt : model.actionNotice());

    m_planLabel->setTitle(model.planTitle());
    m_planLabel->setDetail(model.planDetail());
    m_statusPill->setTitle(model.statusText());
    // The status pill uses the same success-or-neutral tint rule as the entitlement pill in the
    // header.
    m_statusPill->setTint(entitled ? Palette::success() : Palette::neutral());
    m_statusPill->setAccessibleName(model.statusText());
    m_lifetimePill->setVisible(unlimited);
    m_lifetimePill->setAccessibleName(m_lifetimePill->title());
    m_manage->setVisible(entitled && !unlimited);
    m_monthly->setVisible(!entitled);
    m_yearly->setVisible(!entitled);
    // Chooses between running and idle wording for an action button.
    const auto actionText = [](bool running, const QString &runningText, const QString &idle) {
        return running ? runningText : idle;
    };
    setButtonText(m_manage, actionText(model.isActive(SubscriptionViewModel::ActionKind::portal),
                                       localized("Opening Portal…"), localized("Manage Subscription")));
    setButtonText(m_monthly, actionText(model.isCheckingOut(BillingPlan::monthly), localized("Opening Checkout…"),
                                        localized("Upgrade Monthly · $5/mo")));
    setButtonText(m_yearly, actionText(model.isCheckingOut(BillingPlan::yearly), localized("Opening Checkout…"),
                                       localized("Upgrade Yearly · $50/yr")));
    setButtonText(m_refreshStatus, actionText(model.isActive(SubscriptionViewModel::ActionKind::refresh),
                                              localized("Refreshing…"), localized("Refresh Status")));
    m_manage->setBusy(model.isActive(SubscriptionViewModel::ActionKind::portal));
    m_monthly->setBusy(model.isCheckingOut(BillingPlan::monthly));
    m_yearly->setBusy(model.isCheckingOut(BillingPlan::yearly));
    // Any running action disables all four plan buttons, including the one whose action is
    // running.
    for (SorvelMacButton *planButton : {m_manage, m_monthly, m_yearly, m_refreshStatus})
        planButton->setEnabled(!busy);

    m_unlimitedFigure->setVisible(unlimited);
    m_creditsBlock->setVisible(!unlimited);
    const std::optional<UserSubscription> &subscription = model.subscription();
    // Without a subscription, both figures read 0. The remaining count and the progress come from
    // the model, which clamps them: for example, total 100 and used 130 shows 0 remaining and a
    // full bar.
    const qint64 used = subscription ? subscription->creditsUsed : 0;
    const qint64 total = subscription ? subscription->creditsTotal : 0;
    setLabelText(m_remaining, QString::number(model.remainingCredits()));
    m_creditsBar->setProgress(model.creditsProgress());
    // The count is passed in the last argument list to fill the %lld placeholder.
    setLabelText(m_used, localizedFormat("Used %lld", {}, {}, {used}));
    setLabelText(m_total, localizedFormat("Total %lld", {}, {}, {total}));

    // Unlimited accounts also read "No active paid entitlement", because they have no portal
    // billing.
    setLabelText(m_paymentTitle, !entitled || unlimited ? localized("No active paid entitlement")
                                                        : localized("Billing details available in portal"));
    // An unlimited account still gets the "Open Billing Portal" wording, but the next line keeps
    // that button disabled.
    setButtonText(m_paymentButton, entitled ? localized("Open Billing Portal") : localized("Available with Pro"));
    m_paymentButton->setEnabled(entitled && !unlimited && !busy);

    // The loop stops at the shorter of the model's rows and the panels, so extra rows are ignored
    // and extra panels keep their previous content.
    const QList<BillingHistoryRow> rows = m_model->historyRows();
    for (qsizetype i = 0; i < rows.size() && i < m_historyRows.size(); ++i)
        m_historyRows[i]->setRow(rows[i]);
}

} // namespace tindrel
