/*
 * Builds the settings workspace as a stacked widget. Its first page is a scrolling column of
 * cards, and its optional second page is the subscription page. A SettingsViewModel created by the
 * screen holds the state, and controls either write to AppState directly or call the model. Two
 * refresh paths write values back. refreshPreferences runs on AppState's preference signals with
 * the controls' signals blocked. refresh runs on the model's changed signal and also drives the
 * retention form, the subscription page and the modal overlays, which are backdrops over the whole
 * window created and dismissed from the model's flags and the screen's visibility.
 */
#include "ui/SettingsScreen.h"

#include "app/AppLanguage.h"
#include "app/AppState.h"
#include "backend/ProcessingModeService.h"
#include "core/AsyncSupport.h"
#include "core/Localizer.h"
#include "ui/components/ActivityIndicator.h"
#include "ui/components/Palette.h"
#include "ui/components/SorvelMacButton.h"
#include "ui/components/SorvelMacCard.h"
#include "ui/components/SorvelMacInfoPill.h"
#include "ui/components/SorvelMacModalBackdrop.h"
#include "ui/components/SorvelMacModalCard.h"
#include "ui/components/SorvelMacPageHeader.h"
#include "ui/components/SorvelMacSectionLabel.h"
#include "ui/components/SymbolIcons.h"
#include "ui/components/TextLabel.h"
#include "ui/components/ToggleSwitch.h"
#include "ui/components/Typography.h"
#include "ui/components/WrappingLabel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tindrel {
namespace {

// Texts whose whole sentence is the lookup key: kept on one line each.
// clang-format off
QString pageSubtitle() { return localized("Preferences, language, subscription, retention, and account controls stay grouped inside the same desktop workspace."); }
// This is the body of the delete-account confirmation built in refreshOverlays.
QString deletionMessage() { return localized("Are you sure you want to delete your Tindrel account and all associated data? This action is permanent and cannot be undone."); }
// clang-format on

QLabel *textLabel(const QString &text, qreal size, QFont::Weight weight, const QColor &color,
                  const QString &objectName = {})
{
    auto *label = new WrappingLabel(text);
    Typography::style(label, size, weight, color);
    // The accessible name comes from the initial text only; a label whose text is set later keeps
    // an empty one unless it is updated, as m_userEmail is in refresh.
    label->setAccessibleName(text);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    return label;
}

SorvelMacCard *sectionCard(const QString &eyebrow, const QString &title, const QString &detail)
{
    // Each card starts with its eyebrow, title and detail, and the builders below append rows
    // under it.
    auto *card = new SorvelMacCard;
    card->addContent(new SorvelMacSectionLabel(eyebrow, title, detail));
    return card;
}

// A title over a secondary detail on the left, the control on the right.
QWidget *row(const QString &title, const QString &detail, QWidget *control)
{
    auto *widget = new QWidget;
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(textLabel(title, 14, QFont::DemiBold, Palette::text()));
    if (!detail.isEmpty())
        texts->addWidget(textLabel(detail, 12, QFont::Normal, Palette::secondaryText()));
    // The text column takes the stretch, so the control is pushed to the right edge and centered
    // vertically; an empty detail adds no second line.
    layout->addLayout(texts, 1);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    return widget;
}

ToggleSwitch *switchControl(const QString &objectName, const QString &accessibleName)
{
    auto *toggle = new ToggleSwitch(QString());
    toggle->setObjectName(objectName);
    toggle->setAccessibleName(accessibleName);
    // The switch is checkable so toggled fires; its text is empty because the row beside it
    // carries the title.
    toggle->setCheckable(true);
    return toggle;
}

// "Title ........ value" above a control.
QHBoxLayout *headerRow(const QString &title, QLabel *value)
{
    auto *layout = new QHBoxLayout;
    layout->setSpacing(8);
    auto *titleLabel = textLabel(title, 13, QFont::Medium, Palette::text());
    // The title is kept on one line so the value label stays at the right end of the row.
    titleLabel->setWordWrap(false);
    layout->addWidget(titleLabel, 1);
    Typography::style(value, 13, QFont::Normal, Palette::secondaryText());
    layout->addWidget(value);
    return layout;
}

QSpinBox *stepper(const QString &objectName, const QString &accessibleName)
{
    // The range is left to the caller: the page-size stepper sets it at once and the retention
    // steppers set it in each refreshRetention. Until then, QSpinBox's default range of 0 to 99
    // applies.
    auto *box = new QSpinBox;
    box->setObjectName(objectName);
    box->setAccessibleName(accessibleName);
    box->setFont(Typography::font(13));
    box->setMinimumWidth(84);
    box->setMinimumHeight(30);
    return box;
}

QSlider *slider(const QString &objectName, const QString &accessibleName, int minimum, int maximum)
{
    auto *control = new QSlider(Qt::Horizontal);
    control->setObjectName(objectName);
    control->setAccessibleName(accessibleName);
    control->setRange(minimum, maximum);
    control->setSingleStep(1);
    // Single and page steps of 1 make arrow keys and clicks on the groove move one point at a
    // time.
    control->setPageStep(1);
    return control;
}

QComboBox *picker(const QString &objectName, const QString &accessibleName)
{
    auto *box = new QComboBox;
    box->setObjectName(objectName);
    box->setAccessibleName(accessibleName);
    box->setFont(Typography::font(13));
    box->setMinimumHeight(32);
    box->setMinimumWidth(240);
    return box;
}

SorvelMacButton *button(SorvelMacButton::Style style, const QString &text, const QString &objectName)
{
    auto *result = new SorvelMacButton(style, text);
    result->setObjectName(objectName);
    result->setAccessibleName(text);
    return result;
}

// The pictogram above a modal card's title.
QLabel *modalSymbol(const QString &symbol, const QColor &color)
{
    auto *label = new QLabel;
    // The pixmap is drawn at a fixed device pixel ratio of 2, not the screen's.
    label->setPixmap(SymbolIcons::pixmap(symbol, color, 30, 2.0));
    label->setAlignment(Qt::AlignLeft);
    return label;
}

} // namespace

SettingsScreen::SettingsScreen(AppState &state, SettingsViewModel::Dependencies dependencies,
                               SubscriptionPageFactory subscriptionPage, QWidget *parent)
    : QWidget(parent), m_model(new SettingsViewModel(state, std::move(dependencies), this)),
      m_subscriptionFactory(std::move(subscriptionPage))
{
    setObjectName(QStringLiteral("settingsScreen"));
    setAccessibleName(localized("tab.settings"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget;
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The vertical bar is always shown, so the viewport width does not change when the retention
    // form or its messages appear and the page grows taller.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // buildPage assigns every control pointer that refreshPreferences and refresh dereference, so
    // it must run before them.
    scroll->setWidget(buildPage());
    scroll->viewport()->setAutoFillBackground(false);
    // Both layers are transparent, so the window's background shows behind the cards.
    scroll->widget()->setAutoFillBackground(false);
    m_stack->addWidget(scroll);
    layout->addWidget(m_stack);

    connect(m_model, &SettingsViewModel::changed, this, &SettingsScreen::refresh);
    // Each entry is a member-function pointer to an AppState signal, and each is connected to
    // refreshPreferences. A new preference shown on this screen needs its signal added here.
    const auto preferences = {&AppState::autoPasteEnabledChanged,      &AppState::alwaysOnTopChanged,
                              &AppState::appLanguageChanged,           &AppState::historyPageSizeChanged,
                              &AppState::historyFontSizeChanged,       &AppState::processingModeChanged,
                              &AppState::transcriptionFontSizeChanged, &AppState::showDeletedRecordsChanged};
    for (const auto signal : preferences)
        connect(&state, signal, this, &SettingsScreen::refreshPreferences);
    // These calls fill the controls and the status once, since no signal has fired yet.
    refreshPreferences();
    refresh();
}

SettingsScreen::~SettingsScreen()
{
    // The overlays belong to the window, not to this screen.
    delete m_restartPrompt.data();
    // Deleting through a QPointer that already went null deletes nothing, so overlays dismissed
    // earlier are skipped.
    delete m_deleteConfirmation.data();
}

void SettingsScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The model lives as long as the screen, so a reply after the screen is gone goes nowhere.
    m_model->appeared();
    // Overlays held back while the screen was hidden are created now.
    refreshOverlays();
}

QWidget *SettingsScreen::buildPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("settingsPage"));
    auto *column = new QVBoxLayout(page);
    // With a card outset o, margins of 28 − o and spacing of 18 − 2o give back 28 and 18 once each
    // card's o on either side is added.
    column->setContentsMargins(28 - SorvelMacCard::outset, 24, 28 - SorvelMacCard::outset, 24);
    column->setSpacing(18 - 2 * SorvelMacCard::outset);

    m_signedInPill = new SorvelMacInfoPill(QString(), Palette::neutral());
    m_signedInPill->setObjectName(QStringLiteral("signedInPill"));
    auto *header = new SorvelMacPageHeader(localized("tab.settings"), pageSubtitle(), m_signedInPill);
    // The header gets the outset as side margins so it lines up with the cards.
    header->setContentsMargins(SorvelMacCard::outset, 0, SorvelMacCard::outset, 2 * SorvelMacCard::outset);
    column->addWidget(header);
    // The list order is the page order; each builder also assigns the member controls its card
    // holds.
    for (QWidget *card : {generalCard(), languageCard(), historyCard(), transcriptionCard(), retentionCard(),
                          displayCard(), subscriptionCard(), accountCard(), dangerCard(), footerCard()})
        column->addWidget(card);
    column->addStretch(1);
    return page;
}

QWidget *SettingsScreen::generalCard()
{
    auto *card = sectionCard(localized("General"), localized("Core app behaviors"),
                             localized("Keep the most-used workflow toggles near the top of Settings."));
    AppState &state = m_model->state();
    m_autoPaste = switchControl(QStringLiteral("autoPasteSwitch"), QStringLiteral("Auto-Paste"));
    // The switch writes to AppState directly. AppState's change signal then runs
    // refreshPreferences, which sets the switch back under a blocker.
    connect(m_autoPaste, &QAbstractButton::toggled, this, [&state](bool on) { state.setAutoPasteEnabled(on); });
    card->addContent(
        row(QStringLiteral("Auto-Paste"),
            QStringLiteral("Automatically paste the transcript into the previously active app after copying."),
            m_autoPaste));
    m_alwaysOnTop = switchControl(QStringLiteral("alwaysOnTopSwitch"), QStringLiteral("Always on Top"));
    connect(m_alwaysOnTop, &QAbstractButton::toggled, this, [&state](bool on) { state.setAlwaysOnTop(on); });
    card->addContent(row(QStringLiteral("Always on Top"),
                         QStringLiteral("Keep the Tindrel window floating above other windows."), m_alwaysOnTop));
    auto *testPaste =
        button(SorvelMacButton::Style::secondary, localized("Run Test Paste"), QStringLiteral("testPasteButton"));
    connect(testPaste, &QAbstractButton::clicked, m_model, &SettingsViewModel::runTestPaste);
    card->addContent(row(localized("settings.button.test_paste"),
                         localized("Quickly verify that the desktop paste bridge still works."), testPaste));
    return card;
}

QWidget *SettingsScreen::languageCard()
{
    auto *card = sectionCard(
        localized("Localization"), localized("Language"),
        localized("Changing the display language shows a restart reminder instead of silently applying it."));
    m_language = picker(QStringLiteral("languagePicker"), localized("App Language"));
    for (const AppLanguage language : allAppLanguages())
        m_language->addItem(displayName(language), int(language));
    AppState &state = m_model->state();
    // activated fires only on a user choice, not on the setCurrentIndex in refreshPreferences, so
    // showing the stored value never writes it back.
    connect(m_language, &QComboBox::activated, this,
            [this, &state](int index) { state.setAppLanguage(AppLanguage(m_language->itemData(index).toInt())); });
    card->addContent(row(localized("App Language"), QString(), m_language));
    return card;
}

QWidget *SettingsScreen::historyCard()
{
    auto *card = sectionCard(localized("History"), localized("History workspace preferences"),
                             localized("These settings influence how dense the history list feels in the new layout."));
    m_pageSizeValue = new TextLabel;
    m_pageSizeValue->setObjectName(QStringLiteral("pageSizeValue"));
    card->addContent(headerRow(localized("Page Size"), m_pageSizeValue));
    m_pageSize = stepper(QStringLiteral("pageSizeStepper"), localized("Page Size"));
    // The stepper's bounds are the model's page-size limits.
    m_pageSize->setRange(int(SettingsViewModel::minimumPageSize), int(SettingsViewModel::maximumPageSize));
    // Page size goes through the model, not straight to AppState like the switches.
    connect(m_pageSize, &QSpinBox::valueChanged, m_model, [this](int value) { m_model->setHistoryPageSize(value); });
    m_pageSizeLabel = textLabel(QString(), 13, QFont::Normal, Palette::text(), QStringLiteral("pageSizeLabel"));
    auto *stepperRow = new QHBoxLayout;
    stepperRow->addWidget(m_pageSizeLabel, 1);
    stepperRow->addWidget(m_pageSize);
    card->addContent(stepperRow);

    m_historyFontValue = new QLabel;
    m_historyFontValue->setObjectName(QStringLiteral("historyFontValue"));
    card->addContent(headerRow(localized("settings.history_font_size"), m_historyFontValue));
    m_historyFont =
        slider(QStringLiteral("historyFontSlider"), localized("settings.history_font_size"),
               int(SettingsViewModel::minimumHistoryFontSize), int(SettingsViewModel::maximumHistoryFontSize));
    connect(m_historyFont, &QSlider::valueChanged, m_model, [this](int value) { m_model->setHistoryFontSize(value); });
    card->addContent(m_historyFont);
    m_historySample = textLabel(localized("settings.history_font_size_sample"), 13, QFont::Normal, Palette::text(),
                                QStringLiteral("historyFontSample"));
    card->addContent(m_historySample);
    return card;
}

QWidget *SettingsScreen::transcriptionCard()
{
    auto *card = sectionCard(
        localized("Transcription"),
        localized("settings_transcription_mode_section", "Transcription Mode", "Processing mode settings section"),
        localized("settings_transcription_mode_detail", "Choose a processing mode. Credit use is shown by mode.",
                  "Processing mode settings detail"));
    const QString modeLabel = localized("settings_select_mode", "Mode", "Processing mode picker label");
    m_mode = picker(QStringLiteral("modePicker"), modeLabel);
    const ProcessingModeService &modes = ProcessingModeService::shared();
    // Items are keyed by the mode definition's id. If the stored mode is not among them, findData
    // in refreshPreferences gives -1 and the picker shows no selection.
    for (const ProcessingModeDefinition &definition : modes.models())
        m_mode->addItem(modes.optionLabel(definition), definition.id);
    AppState &state = m_model->state();
    connect(m_mode, &QComboBox::activated, this,
            [this, &state](int index) { state.setProcessingMode(m_mode->itemData(index).toString()); });
    card->addContent(row(modeLabel, QString(), m_mode));

    m_transcriptFontValue = new QLabel;
    m_transcriptFontValue->setObjectName(QStringLiteral("transcriptFontValue"));
    card->addContent(headerRow(localized("Transcript Font Size"), m_transcriptFontValue));
    m_transcriptFont =
        slider(QStringLiteral("transcriptFontSlider"), localized("Transcript Font Size"),
               int(SettingsViewModel::minimumTranscriptFontSize), int(SettingsViewModel::maximumTranscriptFontSize));
    connect(m_transcriptFont, &QSlider::valueChanged, m_model,
            [this](int value) { m_model->setTranscriptionFontSize(value); });
    card->addContent(m_transcriptFont);
    m_transcriptSample = textLabel(localized("settings.font_size_sample"), 16, QFont::Normal, Palette::text(),
                                   QStringLiteral("transcriptFontSample"));
    m_transcriptSample->setContentsMargins(12, 10, 12, 10);
    // The sample sits on a rounded patch of the secondary surface color, set by a stylesheet.
    m_transcriptSample->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 10px;").arg(Palette::secondarySurface().name()));
    card->addContent(m_transcriptSample);
    return card;
}

QWidget *SettingsScreen::retentionCard()
{
    auto *card = sectionCard(localized("Data"), localized("Retention"),
                             localized("Retention limits continue to be saved through the existing service layer."));
    // The indicator is shown only while the retention model loads.
    m_retentionLoading = new ActivityIndicator(Palette::accent(), 20);
    m_retentionLoading->setObjectName(QStringLiteral("retentionProgress"));
    m_retentionLoading->setAccessibleName(localized("Retention"));
    card->addContent(m_retentionLoading);
    // This footnote is shown instead of the form when the retention model needs sign-in.
    m_retentionNeedsAuth = textLabel(
        localized("settings_retention_requires_login", "请先登录以调整保留策略。", "Retention requires login"), 12,
        QFont::Normal, Palette::secondaryText(), QStringLiteral("retentionSignInFootnote"));
    card->addContent(m_retentionNeedsAuth);

    m_retentionForm = new QWidget;
    auto *form = new QVBoxLayout(m_retentionForm);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(6);
    // The helper assigns the caller's member pointers through references and wires the stepper to
    // the given setter, so both retention rows are built the same way.
    const auto addStepper = [this, form](QLabel *&label, QSpinBox *&box, QLabel *&range, const QString &name,
                                         const QString &accessible, void (SettingsViewModel::*set)(qint64)) {
        label = textLabel(QString(), 13, QFont::Medium, Palette::text(), name + QStringLiteral("Label"));
        box = stepper(name + QStringLiteral("Stepper"), accessible);
        // The spin box's int widens to the setter's qint64.
        connect(box, &QSpinBox::valueChanged, m_model, [this, set](int value) { (m_model->*set)(value); });
        auto *line = new QHBoxLayout;
        line->addWidget(label, 1);
        line->addWidget(box);
        form->addLayout(line);
        range = textLabel(QString(), 12, QFont::Normal, Palette::secondaryText(), name + QStringLiteral("Range"));
        form->addWidget(range);
        form->addSpacing(6);
    };
    addStepper(m_audioLabel, m_audioDays, m_audioRange, QStringLiteral("audioRetention"),
               localized("settings_retention_audio_label", "音频保留天数", "Audio retention"),
               &SettingsViewModel::setAudioDays);
    addStepper(m_textLabel, m_textDays, m_textRange, QStringLiteral("textRetention"),
               localized("settings_retention_text_label", "文本保留天数", "Text retention"),
               &SettingsViewModel::setTextDays);
    m_retentionSave = button(SorvelMacButton::Style::primary,
                             localized("settings_retention_save", "保存保留设置", "Save retention settings"),
                             QStringLiteral("retentionSaveButton"));
    // The save is handed to detachTask, so the click handler returns at once; the button's text
    // and enabled state follow the model through refreshRetention.
    connect(m_retentionSave, &QAbstractButton::clicked, this,
            [this] { detachTask(u"SettingsScreen", m_model->retention().save()); });
    form->addWidget(m_retentionSave, 0, Qt::AlignLeft);
    m_retentionSuccess =
        textLabel(QString(), 12, QFont::Medium, Palette::success(), QStringLiteral("retentionSuccessMessage"));
    m_retentionError =
        textLabel(QString(), 12, QFont::Medium, Palette::error(), QStringLiteral("retentionErrorMessage"));
    // Both messages start empty, and refreshRetention shows each one only when the model holds
    // that message.
    form->addWidget(m_retentionSuccess);
    form->addWidget(m_retentionError);
    card->addContent(m_retentionForm);
    return card;
}

QWidget *SettingsScreen::displayCard()
{
    auto *card = sectionCard(localized("Display"), localized("Window and density"),
                             localized("These settings influence how the redesigned workspace reads at a glance."));
    // The same text serves as the row title and the switch's accessible name.
    const QString title = localized("Show deleted records in History");
    m_showDeleted = switchControl(QStringLiteral("showDeletedSwitch"), title);
    AppState &state = m_model->state();
    connect(m_showDeleted, &QAbstractButton::toggled, this, [&state](bool on) { state.setShowDeletedRecords(on); });
    card->addContent(row(title, QString(), m_showDeleted));
    return card;
}

QWidget *SettingsScreen::subscriptionCard()
{
    auto *card = sectionCard(localized("Subscription"), localized("Subscription & Billing"),
                             localized("This remains an extension page inside Settings, not a top-level workspace."));
    card->addContent(textLabel(localized("Manage plan, usage, invoices, and payment method."), 13, QFont::Normal,
                               Palette::secondaryText()));
    auto *open = button(SorvelMacButton::Style::primary, localized("Open Subscription & Billing"),
                        QStringLiteral("openSubscriptionButton"));
    // Only the flag is set here; refreshSubscriptionPage swaps the page in.
    connect(open, &QAbstractButton::clicked, this, [this] { m_model->setShowingSubscription(true); });
    card->addContent(open, Qt::AlignLeft);
    return card;
}

QWidget *SettingsScreen::accountCard()
{
    auto *card = sectionCard(localized("Account"), localized("Session and support"),
                             localized("Account identity stays visible from inside Settings."));
    // This row and m_notSignedIn are shown alternately by refresh.
    m_signedInRow = new QWidget;
    auto *signedIn = new QHBoxLayout(m_signedInRow);
    signedIn->setContentsMargins(0, 0, 0, 0);
    auto *identity = new QVBoxLayout;
    identity->setSpacing(3);
    identity->addWidget(textLabel(localized("Current User"), 12, QFont::Normal, Palette::secondaryText()));
    m_userEmail = textLabel(QString(), 14, QFont::DemiBold, Palette::text(), QStringLiteral("currentUserEmail"));
    identity->addWidget(m_userEmail);
    signedIn->addLayout(identity, 1);
    auto *logOut = button(SorvelMacButton::Style::secondary, localized("Log Out"), QStringLiteral("logOutButton"));
    connect(logOut, &QAbstractButton::clicked, m_model, &SettingsViewModel::logOut);
    signedIn->addWidget(logOut, 0, Qt::AlignVCenter);
    card->addContent(m_signedInRow);
    m_notSignedIn = textLabel(localized("settings.not_logged_in"), 13, QFont::Normal, Palette::secondaryText(),
                              QStringLiteral("notSignedInLabel"));
    card->addContent(m_notSignedIn);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto *support =
        button(SorvelMacButton::Style::secondary, localized("Contact Support"), QStringLiteral("contactSupportButton"));
    connect(support, &QAbstractButton::clicked, m_model, &SettingsViewModel::contactSupport);
    auto *restore = button(SorvelMacButton::Style::secondary, localized("Restore Default Settings"),
                           QStringLiteral("restoreDefaultsButton"));
    connect(restore, &QAbstractButton::clicked, m_model, &SettingsViewModel::restoreDefaults);
    buttons->addWidget(support);
    buttons->addWidget(restore);
    buttons->addStretch(1);
    card->addContent(buttons);
    return card;
}

QWidget *SettingsScreen::dangerCard()
{
    auto *card = sectionCard(localized("Danger Zone"), localized("Irreversible account actions"),
                             localized("Keep destructive actions visually separated from routine preferences."));
    m_deleteError = textLabel(QString(), 13, QFont::Medium, Palette::error(), QStringLiteral("deleteAccountError"));
    card->addContent(m_deleteError);
    m_deleteButton =
        button(SorvelMacButton::Style::danger, localized("Delete Account"), QStringLiteral("deleteAccountButton"));
    connect(m_deleteButton, &QAbstractButton::clicked, m_model, &SettingsViewModel::requestAccountDeletion);
    card->addContent(row(localized("Delete Account"),
                         localized("Permanently remove your account and all associated data."), m_deleteButton));
    return card;
}

QWidget *SettingsScreen::footerCard()
{
    auto *card = new SorvelMacCard(14);
    auto *version =
        textLabel(m_model->versionText(), 12, QFont::Normal, Palette::secondaryText(), QStringLiteral("versionLabel"));
    version->setAlignment(Qt::AlignCenter);
    card->addContent(version);
    return card;
}

void SettingsScreen::refreshPreferences()
{
    const AppState &state = m_model->state();
    // Blocking all eight controls keeps these programmatic updates from firing toggled or
    // valueChanged and writing the same values back to the state or the model.
    const QSignalBlocker b1(m_autoPaste), b2(m_alwaysOnTop), b3(m_language), b4(m_pageSize), b5(m_historyFont),
        b6(m_mode), b7(m_transcriptFont), b8(m_showDeleted);
    m_autoPaste->setChecked(state.autoPasteEnabled());
    m_alwaysOnTop->setChecked(state.alwaysOnTop());
    // findData matches the enum's int stored as item data by languageCard.
    m_language->setCurrentIndex(m_language->findData(int(state.appLanguage())));
    const qint64 pageSize = state.historyPageSize();
    m_pageSize->setValue(int(pageSize));
    m_pageSizeValue->setText(QString::number(pageSize));
    // With a page size of 25, the untranslated text reads "Show 25 items per page".
    m_pageSizeLabel->setText(localizedFormat("Show %lld items per page", {}, {}, {pageSize}));
    const int historyFont = int(state.historyFontSize());
    m_historyFont->setValue(historyFont);
    m_historyFontValue->setText(localizedFormat("%lld pt", {}, {}, {historyFont}));
    // The sample previews the stored size in its own font.
    m_historySample->setFont(Typography::font(state.historyFontSize()));
    m_mode->setCurrentIndex(m_mode->findData(state.processingMode()));
    const int transcriptFont = int(state.transcriptionFontSize());
    m_transcriptFont->setValue(transcriptFont);
    m_transcriptFontValue->setText(localizedFormat("%lld pt", {}, {}, {transcriptFont}));
    m_transcriptSample->setFont(Typography::font(state.transcriptionFontSize()));
    m_showDeleted->setChecked(state.showDeletedRecords());
}

// Mirrors the retention model into its card. Exactly one of the indicator, the sign-in footnote
// and the form is visible: loading shows the indicator, needsAuth without loading shows the
// footnote, and anything else shows the form.
void SettingsScreen::refreshRetention()
{
    const RetentionSettingsViewModel &retention = m_model->retention();
    m_retentionLoading->setVisible(retention.isLoading());
    m_retentionNeedsAuth->setVisible(!retention.isLoading() && retention.needsAuth());
    m_retentionForm->setVisible(!retention.isLoading() && !retention.needsAuth());
    const auto fill = [](QLabel *label, QSpinBox *box, QLabel *range, const QString &name,
                         const MacRetentionLimitDTO &limit, qint64 value) {
        // setRange can clamp the current value and emit valueChanged; the blocker keeps both that
        // and setValue from calling the model's setter.
        const QSignalBlocker blocker(box);
        // A range whose maximum lies below its minimum pins the stepper to the stored value
        // (the clamp's result), so the control stays usable and shows what is kept.
        if (limit.max >= limit.min)
            box->setRange(int(limit.min), int(limit.max));
        else
            box->setRange(int(value), int(value));
        box->setValue(int(value));
        // The row name and the days are the format's two arguments.
        label->setText(localizedFormat("settings_retention_value_format", "%@：%d 天", "Retention value with unit",
                                       {name, value}));
        // The range line prints the backend's minimum and maximum as they are, even when the
        // stepper was pinned to one value.
        range->setText(
            localizedFormat("settings_retention_range", "范围：%d-%d 天", "Retention range", {limit.min, limit.max}));
    };
    fill(m_audioLabel, m_audioDays, m_audioRange,
         localized("settings_retention_audio_label", "音频保留天数", "Audio retention"), retention.limits().audio,
         retention.audioDays());
    fill(m_textLabel, m_textDays, m_textRange,
         localized("settings_retention_text_label", "文本保留天数", "Text retention"), retention.limits().text,
         retention.textDays());
    m_retentionSave->setText(retention.isSaving()
                                 ? QStringLiteral("Saving…")
                                 : localized("settings_retention_save", "保存保留设置", "Save retention settings"));
    // The button is disabled while a save runs, before any baseline exists and while the values
    // equal the baseline.
    m_retentionSave->setEnabled(retention.isSaveEnabled());
    m_retentionSuccess->setText(retention.successMessage().value_or(QString()));
    // Each message label is visible exactly when the model holds that message, even an empty one.
    m_retentionSuccess->setVisible(retention.successMessage().has_value());
    m_retentionError->setText(retention.errorMessage().value_or(QString()));
    m_retentionError->setVisible(retention.errorMessage().has_value());
}

// Runs at construction and on every model change. It updates status, retention, overlays and the
// subscription page, and leaves the preference controls to refreshPreferences.
void SettingsScreen::refresh()
{
    const AppState &state = m_model->state();
    const bool signedIn = m_model->isSignedIn();
    m_signedInPill->setTitle(signedIn ? QStringLiteral("Signed In") : QStringLiteral("Signed Out"));
    m_signedInPill->setTint(signedIn ? Palette::success() : Palette::neutral());
    m_signedInRow->setVisible(signedIn);
    m_notSignedIn->setVisible(!signedIn);
    // Without an email, the row shows the text for the "settings.user_not_read" key.
    const QString email = state.userEmail().value_or(localized("settings.user_not_read"));
    m_userEmail->setText(email);
    // The accessible name is updated here because textLabel took it from the initial empty text.
    m_userEmail->setAccessibleName(email);
    m_deleteError->setText(m_model->deleteAccountError().value_or(QString()));
    m_deleteError->setVisible(m_model->deleteAccountError().has_value());
    m_deleteButton->setText(m_model->isDeletingAccount() ? localized("Deleting…") : localized("Delete Account"));
    // The button is disabled while a deletion runs, so this button cannot start a second one.
    m_deleteButton->setEnabled(!m_model->isDeletingAccount());
    refreshRetention();
    refreshOverlays();
    refreshSubscriptionPage();
}

void SettingsScreen::refreshSubscriptionPage()
{
    // Without a factory, the flag alone shows nothing and the stack stays on the settings page.
    const bool show = m_model->showingSubscription() && m_subscriptionFactory;
    if (show && !m_subscriptionPage) {
        // The page gets a close callback that clears the model's flag, and the stack as its
        // parent.
        m_subscriptionPage = m_subscriptionFactory([this] { m_model->setShowingSubscription(false); }, m_stack);
        // A factory may return null, which leaves the flag set but falls through to the settings
        // page.
        if (m_subscriptionPage)
            m_stack->addWidget(m_subscriptionPage);
    }
    if (show && m_subscriptionPage) {
        m_stack->setCurrentWidget(m_subscriptionPage);
        return;
    }
    // Index 0 is the scroll area added in the constructor.
    m_stack->setCurrentIndex(0);
    // The page starts afresh each time it is opened.
    if (m_subscriptionPage)
        m_subscriptionPage->deleteLater();
    // The pointer is cleared at once, so the next opening builds a new page even before the old
    // one is deleted.
    m_subscriptionPage = nullptr;
}

namespace {

// Hidden at once (a visible backdrop keeps claiming focus), deleted once its button's click is over.
void dismiss(QPointer<SorvelMacModalBackdrop> &overlay)
{
    overlay->hide();
    overlay->deleteLater();
    overlay = nullptr;
}

} // namespace

void SettingsScreen::refreshOverlays()
{
    // Overlays cover the window, so they wait until the screen is on one.
    const bool onScreen = isVisible();
    // While the screen is hidden, both overlays count as unwanted and are dismissed, and showEvent
    // builds them again.
    const bool wantsRestart = onScreen && m_model->state().showRestartAlert();
    // The prompt is built only when none is up; while it stays up, the last branch just refreshes
    // its message.
    if (wantsRestart && !m_restartPrompt) {
        auto *card = new SorvelMacModalCard;
        card->setObjectName(QStringLiteral("restartPromptCard"));
        // Both modal cards are fixed to the modal card's maximum width.
        card->setFixedWidth(SorvelMacModalCard::maximumCardWidth);
        card->addContent(modalSymbol(QStringLiteral("globe"), Palette::accent()));
        card->addContent(textLabel(localized("Restart required to apply language change"), 17, QFont::DemiBold,
                                   Palette::text(), QStringLiteral("restartPromptTitle")));
        card->addContent(textLabel(m_model->restartMessage(), 13, QFont::Normal, Palette::secondaryText(),
                                   QStringLiteral("restartPromptMessage")));
        auto *buttons = new QHBoxLayout;
        // The leading stretch right-aligns the two buttons.
        buttons->addStretch(1);
        auto *later =
            button(SorvelMacButton::Style::secondary, localized("Later"), QStringLiteral("restartLaterButton"));
        connect(later, &QAbstractButton::clicked, m_model, &SettingsViewModel::dismissRestartPrompt);
        auto *now =
            button(SorvelMacButton::Style::primary, localized("Restart Now"), QStringLiteral("restartNowButton"));
        connect(now, &QAbstractButton::clicked, m_model, &SettingsViewModel::restartNow);
        buttons->addWidget(later);
        buttons->addWidget(now);
        card->addContent(buttons);
        // The backdrop is parented to window(), so it covers the whole window rather than only
        // this screen.
        m_restartPrompt = new SorvelMacModalBackdrop(window(), card);
        m_restartPrompt->setObjectName(QStringLiteral("restartPrompt"));
        m_restartPrompt->present();
    } else if (!wantsRestart && m_restartPrompt) {
        dismiss(m_restartPrompt);
    } else if (m_restartPrompt) {
        // The label is found by the object name textLabel gave it, so a changed restart message
        // updates the open prompt in place.
        if (auto *message = m_restartPrompt->findChild<QLabel *>(QStringLiteral("restartPromptMessage")))
            message->setText(m_model->restartMessage());
    }

    const bool wantsConfirmation = onScreen && m_model->showingDeleteAccountConfirmation();
    if (wantsConfirmation && !m_deleteConfirmation) {
        auto *card = new SorvelMacModalCard;
        card->setObjectName(QStringLiteral("deleteAccountCard"));
        card->setFixedWidth(SorvelMacModalCard::maximumCardWidth);
        card->addContent(modalSymbol(QStringLiteral("exclamationmark.triangle.fill"), Palette::error()));
        card->addContent(textLabel(localized("Delete Account?"), 17, QFont::DemiBold, Palette::text(),
                                   QStringLiteral("deleteAccountTitle")));
        card->addContent(textLabel(deletionMessage(), 13, QFont::Normal, Palette::secondaryText()));
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *cancel =
            button(SorvelMacButton::Style::secondary, localized("Cancel"), QStringLiteral("cancelDeleteAccountButton"));
        connect(cancel, &QAbstractButton::clicked, m_model, &SettingsViewModel::cancelAccountDeletion);
        auto *confirm = button(SorvelMacButton::Style::danger, localized("Delete Account"),
                               QStringLiteral("confirmDeleteAccountButton"));
        // Confirmation is handed to detachTask, and refresh then tracks isDeletingAccount on the
        // danger card's button.
        connect(confirm, &QAbstractButton::clicked, this,
                [this] { detachTask(u"SettingsScreen", m_model->confirmAccountDeletion()); });
        buttons->addWidget(cancel);
        buttons->addWidget(confirm);
        card->addContent(buttons);
        m_deleteConfirmation = new SorvelMacModalBackdrop(window(), card);
        m_deleteConfirmation->setObjectName(QStringLiteral("deleteAccountConfirmation"));
        m_deleteConfirmation->present();
    } else if (!wantsConfirmation && m_deleteConfirmation) {
        dismiss(m_deleteConfirmation);
    }
}

} // namespace tindrel
