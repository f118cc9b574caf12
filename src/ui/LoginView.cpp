/*
 * Builds the sign-in screen: a stretching marketing column beside a fixed-width card holding a
 * tinted status panel, the e-mail and password fields, the two sign-in buttons and two mail links.
 * The view holds no sign-in state of its own. Field edits go to the model's setters, button clicks
 * call the model's signIn and signInWithGoogle, and the model's changed signal runs refresh, which
 * rewrites the panel, the button states and the button texts from the model. The constructor must
 * build the card before it connects and calls refresh, because refresh dereferences the member
 * pointers that buildSignInCard fills in.
 */
#include "ui/LoginView.h"

#include "core/Localizer.h"
#include "ui/GoogleIconView.h"
#include "ui/components/Palette.h"
#include "ui/components/SorvelMacButton.h"
#include "ui/components/SorvelMacCard.h"
#include "ui/components/SorvelMacInfoPill.h"
#include "ui/components/SorvelMacSectionLabel.h"
#include "ui/components/SymbolIcons.h"
#include "ui/components/TextLabel.h"
#include "ui/components/Typography.h"
#include "ui/components/WrappingLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace tindrel {

namespace {

// The trailing return gives the accent colour for a value outside the three enumerators, which the
// switch does not cover.
QColor toneColor(LoginViewModel::PanelTone tone)
{
    switch (tone) {
    case LoginViewModel::PanelTone::failed:
        return Palette::warning();
    case LoginViewModel::PanelTone::busy:
        return Palette::accent();
    case LoginViewModel::PanelTone::ready:
        return Palette::success();
    }
    return Palette::accent();
}

// A rounded panel tinted by the status tone.
class TintedPanel : public QWidget {
public:
    using QWidget::QWidget;
    void setTint(const QColor &tint)
    {
        m_tint = tint;
        update();
    }

protected:
    // The same hue is drawn twice: an 8% alpha fill and a 25% alpha one-pixel border. The
    // half-pixel inset puts the stroke on pixel centres, so the border is not cut off at the
    // widget's edge.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_tint;
        fill.setAlphaF(0.08);
        QColor border = m_tint;
        border.setAlphaF(0.25);
        painter.setPen(QPen(border, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Palette::controlRadius,
                                Palette::controlRadius);
    }

private:
    // The success colour is used until refresh first calls setTint.
    QColor m_tint = Palette::success();
};

// One marketing bullet: the symbol in a small rounded tile beside the title and the detail.
QWidget *marketingBullet(const QString &symbol, const QString &title, const QString &detail)
{
    // The widget is created without a parent, and the layout that receives it takes ownership.
    auto *bullet = new QWidget;
    bullet->setAccessibleName(title);
    auto *row = new QHBoxLayout(bullet);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    auto *tile = new QLabel;
    tile->setFixedSize(38, 38);
    tile->setAlignment(Qt::AlignCenter);
    // The tile's icon is rendered at a fixed ratio of 2.0, while refresh renders the status icon
    // at the widget's devicePixelRatioF.
    tile->setPixmap(SymbolIcons::pixmap(symbol, Palette::accent(), 18, 2.0));
    // HexArgb keeps the selection colour's alpha in the stylesheet, which the plain #RRGGBB form
    // would drop.
    tile->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 10px;").arg(Palette::selection().name(QColor::HexArgb)));
    // AlignTop keeps the tile beside the title when the detail wraps onto several lines.
    row->addWidget(tile, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *titleLabel = new TextLabel(title);
    Typography::style(titleLabel, 15, QFont::DemiBold, Palette::text());
    auto *detailLabel = new WrappingLabel(detail);
    Typography::style(detailLabel, 13, QFont::Normal, Palette::secondaryText());
    texts->addWidget(titleLabel);
    texts->addWidget(detailLabel);
    // Stretch 1 gives the text column all the width the tile leaves, which is the width the
    // WrappingLabel wraps to.
    row->addLayout(texts, 1);
    return bullet;
}

QLabel *fieldLabel(const QString &text)
{
    auto *label = new TextLabel(text);
    Typography::style(label, 12, QFont::DemiBold, Palette::secondaryText());
    return label;
}

// Only the border colour is written with HexArgb, so it is the only colour in the stylesheet that
// keeps its alpha.
QLineEdit *field(const QString &objectName, const QString &placeholder, const QString &accessibleName)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(objectName);
    edit->setAccessibleName(accessibleName);
    edit->setPlaceholderText(placeholder);
    edit->setFont(Typography::font(14));
    edit->setMinimumHeight(38);
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 9px;"
                                       " padding: 0 10px; color: %3; }"
                                       "QLineEdit:focus { border: 1px solid %4; }")
                            .arg(Palette::surface().name(), Palette::border().name(QColor::HexArgb),
                                 Palette::text().name(), Palette::accent().name()));
    return edit;
}

} // namespace

// The model is parented to this view, so it is deleted with the view, and its destructor then
// cancels any pending watchdog.
LoginView::LoginView(LoginViewModel::Dependencies dependencies, LoginViewModel::SignedIn onSignedIn, UrlOpener openUrl,
                     QWidget *parent)
    : QWidget(parent), m_model(new LoginViewModel(std::move(dependencies), std::move(onSignedIn), this)),
      m_openUrl(std::move(openUrl))
{
    setObjectName(QStringLiteral("loginView"));
    setAccessibleName(localized("login.title"));
    // With autoFillBackground on, Qt paints the palette's Window role, so the view shows
    // Palette::window behind both columns.
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Palette::window());
    setPalette(background);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(28);
    // The marketing panel takes all spare width with stretch 1. The card, at stretch 0, keeps its
    // fixed width and is centred vertically.
    layout->addWidget(buildMarketingPanel(), 1);
    layout->addWidget(buildSignInCard(), 0, Qt::AlignVCenter);
    // The connection comes first and refresh runs once by hand, so the first frame already shows
    // the model's current panel and button states.
    connect(m_model, &LoginViewModel::changed, this, &LoginView::refresh);
    refresh();
}

// The equal stretches above and below the content centre the heading, the bullets and the pills
// vertically. These texts are literals and do not go through localized.
QWidget *LoginView::buildMarketingPanel()
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("marketingPanel"));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(26);
    layout->addStretch(1);
    auto *heading = new SorvelMacSectionLabel(
        QStringLiteral("Native macOS"), QStringLiteral("Tindrel"),
        QStringLiteral("Record, transcribe, edit, copy, and auto-paste without leaving your desktop workflow."));
    heading->setMaximumWidth(520);
    layout->addWidget(heading);
    layout->addWidget(marketingBullet(
        QStringLiteral("mic.circle.fill"), QStringLiteral("Fast capture"),
        QStringLiteral("One clear recording action with live waveform and automatic transcription on stop.")));
    layout->addWidget(marketingBullet(
        QStringLiteral("doc.text.fill"), QStringLiteral("Editable output"),
        QStringLiteral("Review and edit the transcript before copying or sending it back into your current app.")));
    layout->addWidget(marketingBullet(
        QStringLiteral("clock.arrow.circlepath"), QStringLiteral("Persistent history"),
        QStringLiteral("Search, play back, and manage past transcripts from the same desktop workspace.")));
    auto *pills = new QHBoxLayout;
    pills->setSpacing(8);
    pills->addWidget(new SorvelMacInfoPill(QStringLiteral("macOS desktop workflow"), Palette::accent()));
    pills->addWidget(new SorvelMacInfoPill(QStringLiteral("Supabase auth"), Palette::success()));
    pills->addStretch(1);
    layout->addLayout(pills);
    layout->addStretch(1);
    return panel;
}

QWidget *LoginView::buildSignInCard()
{
    auto *card = new SorvelMacCard(28);
    card->setObjectName(QStringLiteral("signInCard"));
    // The outer width is cardWidth (420) plus SorvelMacCard::outset on each side.
    card->setFixedWidth(cardWidth + 2 * SorvelMacCard::outset);
    auto *content = card->contentLayout();
    content->setSpacing(14);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto *title = new WrappingLabel(localized("login.title"));
    title->setObjectName(QStringLiteral("loginTitle"));
    // The accessible name is copied from the text once, here.
    title->setAccessibleName(title->text());
    Typography::style(title, 26, QFont::DemiBold, Palette::text());
    auto *subtitle = new WrappingLabel(localized("Sign in to enter the Tindrel workspace."));
    subtitle->setObjectName(QStringLiteral("loginSubtitle"));
    subtitle->setAccessibleName(subtitle->text());
    Typography::style(subtitle, 13, QFont::Normal, Palette::secondaryText());
    titles->addWidget(title);
    titles->addWidget(subtitle);
    content->addLayout(titles);

    // The panel is kept as a plain QWidget pointer, and refresh casts it back to TintedPanel,
    // which is correct only because of this assignment.
    auto *panel = new TintedPanel;
    m_statusPanel = panel;
    m_statusPanel->setObjectName(QStringLiteral("loginStatusPanel"));
    auto *panelRow = new QHBoxLayout(m_statusPanel);
    panelRow->setContentsMargins(14, 12, 14, 12);
    panelRow->setSpacing(10);
    m_statusIcon = new QLabel;
    m_statusIcon->setFixedSize(18, 18);
    panelRow->addWidget(m_statusIcon, 0, Qt::AlignTop);
    auto *panelTexts = new QVBoxLayout;
    panelTexts->setSpacing(2);
    m_statusTitle = new TextLabel;
    m_statusTitle->setObjectName(QStringLiteral("loginStatusTitle"));
    Typography::style(m_statusTitle, 14, QFont::DemiBold, Palette::text());
    m_statusDetail = new WrappingLabel;
    m_statusDetail->setObjectName(QStringLiteral("loginStatusDetail"));
    // Plain text format stops a failure description from the model from being read as rich text.
    // Mouse selection lets the user copy it.
    m_statusDetail->setTextFormat(Qt::PlainText);
    m_statusDetail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Typography::style(m_statusDetail, 12, QFont::Normal, Palette::secondaryText());
    panelTexts->addWidget(m_statusTitle);
    panelTexts->addWidget(m_statusDetail);
    panelRow->addLayout(panelTexts, 1);
    content->addWidget(m_statusPanel);

    auto *fields = new QVBoxLayout;
    fields->setSpacing(6);
    fields->addWidget(fieldLabel(localized("login.email_label")));
    m_email = field(QStringLiteral("emailField"), localized("login.email_placeholder"), localized("login.email_label"));
    // Each field accepts at most 1024 characters.
    m_email->setMaxLength(1024);
    fields->addWidget(m_email);
    fields->addSpacing(6);
    fields->addWidget(fieldLabel(localized("login.password_label")));
    m_password = field(QStringLiteral("passwordField"), localized("login.password_placeholder"),
                       localized("login.password_label"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setMaxLength(1024);
    fields->addWidget(m_password);
    content->addLayout(fields);
    // textChanged fires on every keystroke. The model's setters emit changed only when the value
    // really differs.
    connect(m_email, &QLineEdit::textChanged, m_model, &LoginViewModel::setEmail);
    connect(m_password, &QLineEdit::textChanged, m_model, &LoginViewModel::setPassword);

    m_signIn = new SorvelMacButton(SorvelMacButton::Style::primary, localized("login.button.signin"));
    m_signIn->setObjectName(QStringLiteral("signInButton"));
    m_signIn->setFullWidth(true);
    // The button's enabled state mirrors isSignInEnabled, and signIn checks that condition again
    // itself.
    connect(m_signIn, &QAbstractButton::clicked, m_model, &LoginViewModel::signIn);
    content->addWidget(m_signIn);

    m_google = new SorvelMacButton(SorvelMacButton::Style::secondary, localized("login.button.google"));
    m_google->setObjectName(QStringLiteral("googleSignInButton"));
    m_google->setFullWidth(true);
    m_google->setLeadingPixmap(GoogleIconView::pixmap(2.0));
    connect(m_google, &QAbstractButton::clicked, m_model, &LoginViewModel::signInWithGoogle);
    content->addWidget(m_google);

    auto *links = new QHBoxLayout;
    auto *forgot = new SorvelMacButton(SorvelMacButton::Style::link, localized("Forgot password?"));
    forgot->setObjectName(QStringLiteral("forgotPasswordButton"));
    // The click does nothing when the support mail URL is invalid or no opener was injected.
    connect(forgot, &QAbstractButton::clicked, this, [this] {
        const QUrl url = SupportMail::url(SupportMail::passwordRecoverySubject);
        if (url.isValid() && m_openUrl)
            m_openUrl(url);
    });
    auto *account = new SorvelMacButton(SorvelMacButton::Style::link, localized("Need an account?"));
    account->setObjectName(QStringLiteral("needAccountButton"));
    connect(account, &QAbstractButton::clicked, this, [this] {
        const QUrl url = SupportMail::url(SupportMail::accountRequestSubject);
        if (url.isValid() && m_openUrl)
            m_openUrl(url);
    });
    links->addWidget(forgot);
    links->addStretch(1);
    links->addWidget(account);
    content->addLayout(links);
    return card;
}

// Each call rebuilds every dynamic part from the model, whatever changed, so calling it repeatedly
// has no extra effect.
void LoginView::refresh()
{
    const auto panel = m_model->statusPanel();
    const QColor tint = toneColor(panel.tone);
    static_cast<TintedPanel *>(m_statusPanel)->setTint(tint);
    // The icon is tinted with the same colour as the panel and rendered at this widget's
    // devicePixelRatioF.
    m_statusIcon->setPixmap(SymbolIcons::pixmap(panel.symbol, tint, 18, devicePixelRatioF()));
    m_statusTitle->setText(panel.title);
    m_statusDetail->setText(panel.detail);
    m_statusPanel->setAccessibleName(panel.title);
    m_statusPanel->setAccessibleDescription(panel.detail);

    // isSignInEnabled is false while a password sign-in or a Google attempt runs, or while either
    // field is empty.
    m_signIn->setEnabled(m_model->isSignInEnabled());
    m_signIn->setBusy(m_model->isLoading());
    // Only a password sign-in switches this text to "Signing In…". During a Google attempt the
    // button is disabled but keeps its normal label.
    const QString signInText = m_model->isLoading() ? localized("Signing In…") : localized("login.button.signin");
    m_signIn->setText(signInText);
    m_signIn->setAccessibleName(signInText);

    m_google->setEnabled(m_model->isGoogleEnabled());
    // Only a running Google attempt changes this text. During a password sign-in the button is
    // disabled by isGoogleEnabled but keeps its label.
    const QString googleText =
        m_model->isGoogleAttemptInProgress() ? localized("Connecting…") : localized("login.button.google");
    m_google->setText(googleText);
    m_google->setAccessibleName(googleText);
}

} // namespace tindrel
