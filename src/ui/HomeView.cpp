/*
 * Builds the recording workspace as three cards in a scroll area (capture controls, the editable
 * transcript and a preview player for the last recording) and keeps them in step with AppState
 * through signal connections that call refresh methods. Clicks go out through the CaptureActions
 * callbacks, and an empty callback is skipped. While recording and visible, a precise timer ticks
 * the HomeViewModel with meter readings and redraws the waveform, elapsed time, progress and the
 * limit warning; hiding the view stops it. A PlaybackService owned by the view plays the preview,
 * and its signals drive the player row.
 */
#include "ui/HomeView.h"

#include "app/AppState.h"
#include "capture/PlaybackService.h"
#include "core/AsyncSupport.h"
#include "core/Localizer.h"
#include "ui/CapsuleProgressBar.h"
#include "ui/RecordButton.h"
#include "ui/SummaryTile.h"
#include "ui/WaveformView.h"
#include "ui/components/ActivityIndicator.h"
#include "ui/components/Palette.h"
#include "ui/components/SorvelMacButton.h"
#include "ui/components/SorvelMacCard.h"
#include "ui/components/SorvelMacInfoPill.h"
#include "ui/components/SorvelMacPageHeader.h"
#include "ui/components/SorvelMacSectionLabel.h"
#include "ui/components/SymbolIcons.h"
#include "ui/components/TextLabel.h"
#include "ui/components/ToggleSwitch.h"
#include "ui/components/Typography.h"
#include "ui/components/WrappingLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tindrel {

namespace {

// Picks the wrap mode before pasted text is laid out: a long run without spaces laid out with
// word-boundary wrapping would hold the window for half a second first.
class TranscriptEditor : public QPlainTextEdit {
protected:
    // Switches only to WrapAnywhere; refreshTranscript later sets the mode from the whole text
    // once AppState echoes the edit back.
    void insertFromMimeData(const QMimeData *source) override
    {
        if (source && source->hasText() && HomeViewModel::hasLongUnbrokenRun(source->text()))
            setWordWrapMode(QTextOption::WrapAnywhere);
        QPlainTextEdit::insertFromMimeData(source);
    }
};

QColor tintColor(HomeViewModel::Tint tint)
{
    // Ready and success share one colour; the final return covers values outside the listed cases.
    switch (tint) {
    case HomeViewModel::Tint::accent:
        return Palette::accent();
    case HomeViewModel::Tint::recording:
        return Palette::recording();
    case HomeViewModel::Tint::transcribing:
        return Palette::accentSecondary();
    case HomeViewModel::Tint::ready:
    case HomeViewModel::Tint::success:
        return Palette::success();
    case HomeViewModel::Tint::warning:
        return Palette::warning();
    case HomeViewModel::Tint::error:
        return Palette::error();
    case HomeViewModel::Tint::neutral:
        return Palette::neutral();
    }
    return Palette::accent();
}

QLabel *iconLabel(const QString &symbol, const QColor &color, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFixedSize(size, size);
    // The icon is drawn at the parent's device pixel ratio, or 1.0 without a parent, and the label
    // is fixed to the icon's size.
    label->setPixmap(SymbolIcons::pixmap(symbol, color, size, parent ? parent->devicePixelRatioF() : 1.0));
    return label;
}

QLabel *textLabel(const QString &text, qreal size, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    auto *label = new WrappingLabel(text, parent);
    // Plain text, so a transcript or status message containing markup is shown as typed rather
    // than rendered.
    label->setTextFormat(Qt::PlainText);
    Typography::style(label, size, weight, color);
    return label;
}

// Names a control for tests and screen readers in one step.
template<typename W>
W *named(W *widget, const QString &objectName, const QString &accessibleName)
{
    widget->setObjectName(objectName);
    widget->setAccessibleName(accessibleName);
    return widget;
}

constexpr int pagePadding = 28;
// Twice the card outset is taken off, so that spacing plus the outsets of two neighbouring cards
// comes to 24.
constexpr int blockSpacing = 24 - 2 * SorvelMacCard::outset;

} // namespace

HomeView::HomeView(AppState &state, CaptureActions actions, QWidget *parent)
    : QWidget(parent), m_state(state), m_actions(std::move(actions)), m_player(new PlaybackService(this))
{
    setObjectName(QStringLiteral("homeView"));
    setAccessibleName(localized("tab.recording"));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("homeScroll"));
    // A resizable scroll widget lets the page follow the viewport's width and scroll only
    // vertically.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);

    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("homePage"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(pagePadding, pagePadding, pagePadding, pagePadding);
    layout->setSpacing(blockSpacing);

    // Header with the two state pills.
    auto *pills = new QWidget;
    auto *pillRow = new QHBoxLayout(pills);
    pillRow->setContentsMargins(0, 4, 0, 0);
    pillRow->setSpacing(8);
    m_statePill = named(new SorvelMacInfoPill(QString(), Palette::success()), QStringLiteral("statePill"), {});
    m_autoPastePill = named(new SorvelMacInfoPill(QString(), Palette::accent()), QStringLiteral("autoPastePill"), {});
    pillRow->addWidget(m_statePill);
    pillRow->addWidget(m_autoPastePill);
    auto *header = new SorvelMacPageHeader(
        localized("tab.recording"),
        QStringLiteral("Capture audio, stop once, and let Tindrel transcribe and return clean text."), pills);
    header->setObjectName(QStringLiteral("homeHeader"));
    // Insets the header horizontally by the same outset the cards use.
    header->setContentsMargins(SorvelMacCard::outset, 0, SorvelMacCard::outset, 0);
    layout->addWidget(header);

    layout->addWidget(buildRecordingCard());
    layout->addWidget(buildTranscriptCard());
    layout->addWidget(buildPreviewCard());
    layout->addStretch(1);
    scroll->setWidget(page);

    // The interval comes from the model's tick length in seconds; a precise timer keeps the ticks
    // even for the waveform.
    m_levelTimer.setInterval(int(HomeViewModel::tickSeconds * 1000));
    m_levelTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_levelTimer, &QTimer::timeout, this, &HomeView::levelTick);

    connect(&state, &AppState::isRecordingChanged, this, [this] {
        // Recording starts the timer only while the view is visible, and showEvent covers the
        // hidden case; the end of a recording always stops it.
        if (m_state.isRecording() && isVisible())
            startLevelTimer();
        else if (!m_state.isRecording())
            stopLevelTimer();
        refreshCaptureState();
    });
    connect(&state, &AppState::isTranscribingChanged, this, &HomeView::refreshCaptureState);
    connect(&state, &AppState::statusMessageChanged, this, &HomeView::refreshStatusLine);
    connect(&state, &AppState::statusMessageKindChanged, this, &HomeView::refreshStatusLine);
    connect(&state, &AppState::autoPasteEnabledChanged, this, &HomeView::refreshCaptureState);
    connect(&state, &AppState::canRetryLastTranscriptionChanged, this, &HomeView::refreshCaptureState);
    connect(&state, &AppState::transcriptionTextChanged, this, &HomeView::refreshTranscript);
    connect(&state, &AppState::transcriptionFontSizeChanged, this, &HomeView::refreshTranscript);
    connect(&state, &AppState::lastRecordingURLChanged, this, [this] {
        // A new last recording refreshes the line and loads into the player without playing.
        refreshPreview();
        loadLatestRecording(false);
    });
    connect(&state, &AppState::lastRecordingDurationChanged, this, &HomeView::refreshPreview);
    connect(&state, &AppState::lastRecordingFileSizeChanged, this, &HomeView::refreshPreview);
    connect(m_player, &PlaybackService::isLoadedChanged, this, &HomeView::refreshPlayer);
    connect(m_player, &PlaybackService::isPlayingChanged, this, &HomeView::refreshPlayer);
    connect(m_player, &PlaybackService::durationChanged, this, &HomeView::refreshPlayer);
    connect(m_player, &PlaybackService::currentTimeChanged, this, &HomeView::refreshPlayer);

    // Brings every section up to date with the current state before the first signal arrives.
    refreshCaptureState();
    refreshTranscript();
    refreshPreview();
    refreshPlayer();
}

HomeView::~HomeView() = default;

QWidget *HomeView::buildRecordingCard()
{
    auto *card = new SorvelMacCard(20);
    card->setObjectName(QStringLiteral("recordingCard"));
    card->setAccessibleName(QStringLiteral("Recording session"));
    auto *columns = new QHBoxLayout;
    columns->setSpacing(20);
    card->addContent(columns);

    auto *left = new QVBoxLayout;
    left->setSpacing(18);
    m_sessionLabel = new SorvelMacSectionLabel(QStringLiteral("Recording session"), QString(), QString());
    m_sessionLabel->setObjectName(QStringLiteral("recordingSessionLabel"));
    left->addWidget(m_sessionLabel);

    m_statusLine = new QWidget;
    m_statusLine->setObjectName(QStringLiteral("statusLine"));
    auto *statusRow = new QHBoxLayout(m_statusLine);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(8);
    m_statusIcon = new QLabel;
    m_statusIcon->setFixedSize(16, 16);
    m_statusText = named(textLabel(QString(), 13, QFont::Medium, Palette::text(), nullptr),
                         QStringLiteral("statusMessage"), QString());
    m_statusText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusRow->addWidget(m_statusIcon, 0, Qt::AlignTop);
    statusRow->addWidget(m_statusText, 1);
    left->addWidget(m_statusLine);

    // One page per capture state (recording, transcribing, idle tiles), switched by
    // refreshCaptureState.
    m_activity = new QStackedWidget;
    m_activity->setObjectName(QStringLiteral("captureActivity"));

    // While recording: waveform, timing, progress and the limit warning.
    m_recordingBlock = new QWidget;
    auto *recording = new QVBoxLayout(m_recordingBlock);
    recording->setContentsMargins(0, 0, 0, 0);
    recording->setSpacing(10);
    // The waveform holds as many levels as the model keeps.
    m_waveform = new WaveformView(HomeViewModel::historyLength);
    recording->addWidget(m_waveform);
    auto *timing = new QHBoxLayout;
    m_elapsed = named(new TextLabel, QStringLiteral("elapsedTime"), QString());
    m_limit = named(new TextLabel, QStringLiteral("limitTime"), QString());
    // Monospaced digits keep the time labels from shifting width as the seconds change.
    for (QLabel *label : {m_elapsed, m_limit}) {
        label->setFont(Typography::monospacedDigits(13, QFont::Medium));
        label->setStyleSheet(QStringLiteral("color: %1").arg(Palette::secondaryText().name()));
    }
    timing->addWidget(m_elapsed);
    timing->addStretch(1);
    timing->addWidget(m_limit);
    recording->addLayout(timing);
    m_progress = new CapsuleProgressBar;
    recording->addWidget(m_progress);
    m_warning = new QWidget;
    m_warning->setObjectName(QStringLiteral("limitWarning"));
    auto *warningRow = new QHBoxLayout(m_warning);
    warningRow->setContentsMargins(0, 0, 0, 0);
    warningRow->setSpacing(6);
    // This view is passed as parent for the pixel ratio; the layout then takes the label over.
    warningRow->addWidget(iconLabel(QStringLiteral("exclamationmark.triangle.fill"), Palette::warning(), 14, this));
    m_warningText = named(textLabel(QString(), 13, QFont::DemiBold, Palette::warning(), nullptr),
                          QStringLiteral("limitWarningText"), QString());
    warningRow->addWidget(m_warningText, 1);
    recording->addWidget(m_warning);
    recording->addStretch(1);
    m_activity->addWidget(m_recordingBlock);

    // While transcribing.
    m_transcribingBlock = new QWidget;
    auto *transcribingColumn = new QVBoxLayout(m_transcribingBlock);
    transcribingColumn->setContentsMargins(0, 0, 0, 0);
    auto *transcribing = new QHBoxLayout;
    transcribing->setSpacing(10);
    const QString transcribingText = localized("Tindrel is uploading and transcribing the latest recording.");
    auto *transcribingNote = named(textLabel(transcribingText, 13, QFont::Normal, Palette::secondaryText(), nullptr),
                                   QStringLiteral("transcribingNote"), transcribingText);
    transcribing->addWidget(new ActivityIndicator(Palette::accentSecondary(), 16), 0, Qt::AlignVCenter);
    transcribing->addWidget(transcribingNote, 1, Qt::AlignVCenter);
    transcribingColumn->addLayout(transcribing);
    transcribingColumn->addStretch(1);
    m_activity->addWidget(m_transcribingBlock);

    // Otherwise: what the workspace does, in three tiles.
    m_tilesBlock = new QWidget;
    m_tilesBlock->setObjectName(QStringLiteral("summaryTiles"));
    auto *tiles = new QHBoxLayout(m_tilesBlock);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(10);
    tiles->addWidget(
        new SummaryTile(QStringLiteral("Primary action"), QStringLiteral("Start / Stop"), Palette::accent()), 1,
        Qt::AlignTop);
    tiles->addWidget(new SummaryTile(QStringLiteral("Auto pipeline"), QStringLiteral("Stop -> Transcribe"),
                                     Palette::accentSecondary()),
                     1, Qt::AlignTop);
    // The third tile shows the recording cap formatted as a time.
    tiles->addWidget(new SummaryTile(QStringLiteral("Recording cap"),
                                     HomeViewModel::formatTime(HomeViewModel::limitSeconds), Palette::success()),
                     1, Qt::AlignTop);
    m_activity->addWidget(m_tilesBlock);
    left->addWidget(m_activity);
    left->addStretch(1);
    columns->addLayout(left, 1);

    // The record control.
    auto *rightColumn = new QWidget;
    rightColumn->setFixedWidth(260);
    auto *right = new QVBoxLayout(rightColumn);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(14);
    m_recordButton = new RecordButton;
    m_recordButton->setObjectName(QStringLiteral("recordButton"));
    // The action is chosen from isRecording at click time; the button's own look changes only
    // later, through isRecordingChanged.
    connect(m_recordButton, &QAbstractButton::clicked, this, [this] {
        if (m_state.isRecording()) {
            if (m_actions.stop)
                m_actions.stop();
        } else if (m_actions.start) {
            m_actions.start();
        }
    });
    right->addWidget(m_recordButton, 0, Qt::AlignHCenter);
    m_recordCaption = named(textLabel(QString(), 12, QFont::Normal, Palette::secondaryText(), nullptr),
                            QStringLiteral("recordCaption"), QString());
    m_recordCaption->setAlignment(Qt::AlignHCenter);
    right->addWidget(m_recordCaption);
    const QString note =
        localized("Global shortcuts and menu commands continue to work while this workspace is active.");
    auto *noteLabel = named(textLabel(note, 11, QFont::Normal, Palette::secondaryText(), nullptr),
                            QStringLiteral("shortcutNote"), note);
    noteLabel->setAlignment(Qt::AlignHCenter);
    noteLabel->setFixedWidth(220);
    // Centred in its column, the label gets its plain size hint: reserve the wrapped height.
    noteLabel->setMinimumHeight(noteLabel->heightForWidth(220));
    right->addWidget(noteLabel, 0, Qt::AlignHCenter);
    right->addStretch(1);
    columns->addWidget(rightColumn);
    return card;
}

QWidget *HomeView::buildTranscriptCard()
{
    auto *card = new SorvelMacCard(20);
    card->setObjectName(QStringLiteral("transcriptCard"));
    card->setAccessibleName(QStringLiteral("Transcript"));
    auto *top = new QHBoxLayout;
    top->addWidget(
        new SorvelMacSectionLabel(QStringLiteral("Transcript"), QStringLiteral("Editable result"),
                                  QStringLiteral("Copy, paste, or auto-paste the transcript after each recording.")),
        1);
    m_autoPasteSwitch =
        named(new ToggleSwitch(localized("Auto-Paste")), QStringLiteral("autoPasteToggle"), localized("Auto-Paste"));
    // Fires only on user changes: refreshCaptureState sets the switch under a signal blocker.
    connect(m_autoPasteSwitch, &QAbstractButton::toggled, this, [this](bool on) { m_state.setAutoPasteEnabled(on); });
    top->addWidget(m_autoPasteSwitch, 0, Qt::AlignTop);
    card->addContent(top);

    m_editor = named(new TranscriptEditor, QStringLiteral("transcriptEditor"), QStringLiteral("Transcript"));
    m_editor->setMinimumHeight(260);
    m_editor->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 10px;"
                       " padding: 8px; color: %3; }")
            .arg(Palette::secondarySurface().name(), Palette::border().name(QColor::HexArgb), Palette::text().name()));
    // Writing back only when the text differs ends the loop editor, state, refreshTranscript,
    // editor; refreshTranscript also blocks the editor's signals while it sets text.
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_editor->toPlainText();
        if (text != m_state.transcriptionText())
            m_state.setTranscriptionText(text);
    });
    card->addContent(m_editor);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(10);
    m_characterCount = named(textLabel(QString(), 12, QFont::Normal, Palette::secondaryText(), nullptr),
                             QStringLiteral("characterCount"), QString());
    // One line, so the count never wraps beside the buttons.
    m_characterCount->setWordWrap(false);
    footer->addWidget(m_characterCount, 1);
    auto *copy = named(new SorvelMacButton(SorvelMacButton::Style::secondary, localized("home.button.copy")),
                       QStringLiteral("copyButton"), localized("home.button.copy"));
    copy->setSymbol(QStringLiteral("doc.on.doc"));
    // Copy and paste send the state's text, which follows the editor because every edit is written
    // back.
    connect(copy, &QAbstractButton::clicked, this, [this] {
        if (m_actions.copy)
            m_actions.copy(m_state.transcriptionText());
    });
    auto *paste = named(new SorvelMacButton(SorvelMacButton::Style::primary, localized("home.button.paste")),
                        QStringLiteral("pasteButton"), localized("home.button.paste"));
    paste->setSymbol(QStringLiteral("arrow.down.doc"));
    connect(paste, &QAbstractButton::clicked, this, [this] {
        if (m_actions.paste)
            m_actions.paste(m_state.transcriptionText());
    });
    m_retryButton = named(new SorvelMacButton(SorvelMacButton::Style::secondary, localized("home.button.retry")),
                          QStringLiteral("retryButton"), localized("home.button.retry"));
    m_retryButton->setSymbol(QStringLiteral("arrow.clockwise"));
    connect(m_retryButton, &QAbstractButton::clicked, this, [this] {
        if (m_actions.retry)
            m_actions.retry();
    });
    footer->addWidget(copy);
    footer->addWidget(paste);
    footer->addWidget(m_retryButton);
    card->addContent(footer);
    return card;
}

QWidget *HomeView::buildPreviewCard()
{
    auto *card = new SorvelMacCard(20);
    card->setObjectName(QStringLiteral("previewCard"));
    card->setAccessibleName(QStringLiteral("Recent audio"));
    card->addContent(new SorvelMacSectionLabel(QStringLiteral("Recent audio"),
                                               QStringLiteral("Latest recording preview"),
                                               QStringLiteral("Load the latest local recording preview.")));
    m_previewLine = named(textLabel(QString(), 13, QFont::Normal, Palette::secondaryText(), nullptr),
                          QStringLiteral("previewLine"), QString());
    m_previewLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    card->addContent(m_previewLine);

    m_playerRow = new QWidget;
    m_playerRow->setObjectName(QStringLiteral("previewPlayer"));
    auto *row = new QHBoxLayout(m_playerRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_playPauseButton = named(new SorvelMacButton(SorvelMacButton::Style::secondary, QString()),
                              QStringLiteral("playPauseButton"), QStringLiteral("Play"));
    connect(m_playPauseButton, &QAbstractButton::clicked, m_player, &PlaybackService::togglePlayback);
    m_positionSlider =
        named(new QSlider(Qt::Horizontal), QStringLiteral("previewPosition"), QStringLiteral("Position"));
    // The slider works in thousandths of the duration.
    m_positionSlider->setRange(0, 1000);
    // sliderMoved fires only while the user drags, e.g. 250 on a 40 s file seeks to 10 s; with no
    // known duration the length is taken as 1, so the seek lands between 0 and 1 second.
    connect(m_positionSlider, &QSlider::sliderMoved, this, [this](int value) {
        const double length = m_player->duration() > 0 ? m_player->duration() : 1.0;
        m_player->seek(value / 1000.0 * length);
    });
    m_playerTime = named(new TextLabel, QStringLiteral("previewTime"), QString());
    m_playerTime->setFont(Typography::monospacedDigits(12, QFont::Normal));
    row->addWidget(m_playPauseButton);
    row->addWidget(m_positionSlider, 1);
    row->addWidget(m_playerTime);
    card->addContent(m_playerRow);

    m_loadPreviewButton = named(new SorvelMacButton(SorvelMacButton::Style::secondary, localized("Load Preview")),
                                QStringLiteral("loadPreviewButton"), localized("Load Preview"));
    m_loadPreviewButton->setSymbol(QStringLiteral("play.fill"));
    connect(m_loadPreviewButton, &QAbstractButton::clicked, this, [this] { loadLatestRecording(true); });
    card->addContent(m_loadPreviewButton, Qt::AlignLeft);
    return card;
}

void HomeView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Picks up a recording that began while the view was hidden; an active timer is left running.
    if (m_state.isRecording() && !m_levelTimer.isActive())
        startLevelTimer();
}

void HomeView::hideEvent(QHideEvent *event)
{
    // The timer and model stop before the base handler runs, so no tick arrives while hidden.
    stopLevelTimer();
    QWidget::hideEvent(event);
}

void HomeView::startLevelTimer()
{
    // The model is started afresh each time the timer starts, including when the view returns
    // during a recording.
    m_levelTimer.stop();
    m_model.start();
    m_levelTimer.start();
    refreshTiming();
}

void HomeView::stopLevelTimer()
{
    m_levelTimer.stop();
    m_model.stop();
    refreshTiming();
}

void HomeView::levelTick()
{
    // Without a meter provider the model gets no reading for this tick.
    m_model.tick(m_actions.meterProvider ? m_actions.meterProvider() : std::nullopt);
    refreshTiming();
}

void HomeView::refreshTiming()
{
    // Everything shown comes from the model's duration: the progress fraction, the bar colour and
    // the warning.
    const double elapsed = m_model.recordingDuration();
    m_waveform->setLevels(m_model.levels());
    m_elapsed->setText(localized("Elapsed") + u' ' + HomeViewModel::formatTime(elapsed));
    m_limit->setText(localized("Limit") + u' ' + HomeViewModel::formatTime(HomeViewModel::limitSeconds));
    m_elapsed->setAccessibleName(m_elapsed->text());
    m_limit->setAccessibleName(m_limit->text());
    m_progress->setProgress(HomeViewModel::progress(elapsed));
    // A value only in the warning stretch near the limit; then the bar turns to the warning colour
    // and the line shows the remaining seconds.
    const auto remaining = HomeViewModel::remainingWarningSeconds(elapsed);
    m_progress->setFillColor(remaining ? Palette::warning() : Palette::accent());
    m_warning->setVisible(remaining.has_value());
    if (remaining) {
        m_warningText->setText(
            localizedFormat("recorder.warning.remaining", {}, "Remaining recording time warning", {*remaining}));
        m_warningText->setAccessibleName(m_warningText->text());
    }
}

void HomeView::refreshCaptureState()
{
    const bool recording = m_state.isRecording();
    const bool transcribing = m_state.isTranscribing();
    // The state pill's title and tint come from the model, from the recording and transcribing
    // flags.
    const auto pill = HomeViewModel::statePill(recording, transcribing);
    m_statePill->setTitle(pill.title);
    m_statePill->setTint(tintColor(pill.tint));
    const auto autoPaste = HomeViewModel::autoPastePill(m_state.autoPasteEnabled());
    m_autoPastePill->setTitle(autoPaste.title);
    m_autoPastePill->setTint(tintColor(autoPaste.tint));

    if (recording) {
        m_sessionLabel->setTitle(QStringLiteral("Stop when you're ready to transcribe"));
        m_sessionLabel->setDetail(QStringLiteral("Tindrel is actively capturing audio. Stop recording to immediately "
                                                 "enter the transcription pipeline."));
        m_activity->setCurrentWidget(m_recordingBlock);
    } else {
        m_sessionLabel->setTitle(QStringLiteral("Start a new recording"));
        m_sessionLabel->setDetail(
            transcribing ? QStringLiteral("The last capture is being processed. You can keep editing the previous "
                                          "result while the new transcript is prepared.")
                         : QStringLiteral("Recording is the primary workspace. This screen keeps the dominant CTA, "
                                          "live waveform, timing, transcript editing, and preview loop in one place."));
        m_activity->setCurrentWidget(transcribing ? m_transcribingBlock : m_tilesBlock);
    }
    // Each page of the stack takes only its own height.
    for (int i = 0; i < m_activity->count(); ++i)
        m_activity->widget(i)->setSizePolicy(
            QSizePolicy::Preferred,
            m_activity->widget(i) == m_activity->currentWidget() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    // With the hidden pages ignored, the stack shrinks to the current page's height.
    m_activity->adjustSize();

    const QString title = recording ? localized("Stop Recording") : localized("Start Recording");
    m_recordButton->setText(title);
    m_recordButton->setAccessibleName(title);
    m_recordButton->setRecording(recording);
    m_recordCaption->setText(recording ? localized("Stopping triggers transcription immediately.")
                                       : localized("The main capture action for the entire app."));
    m_recordCaption->setAccessibleName(m_recordCaption->text());

    {
        // Blocks toggled so that setting the switch from state does not write the same value back.
        const QSignalBlocker blocker(m_autoPasteSwitch);
        m_autoPasteSwitch->setChecked(m_state.autoPasteEnabled());
    }
    // Retry shows only when the model allows it from the retry flag and whether a transcription is
    // running.
    m_retryButton->setVisible(HomeViewModel::isRetryVisible(m_state.canRetryLastTranscription(), transcribing));
    refreshStatusLine();
}

void HomeView::refreshStatusLine()
{
    const QString message = m_state.statusMessageText();
    // An empty status message hides the whole line, icon included.
    m_statusLine->setVisible(!message.isEmpty());
    if (message.isEmpty())
        return;
    const auto icon =
        HomeViewModel::statusIcon(m_state.isRecording(), m_state.isTranscribing(), m_state.statusMessageKind());
    // The icon tint also colours the message text.
    const QColor tint = tintColor(icon.tint);
    m_statusIcon->setPixmap(SymbolIcons::pixmap(icon.symbol, tint, 16, devicePixelRatioF()));
    m_statusText->setText(message);
    m_statusText->setAccessibleName(message);
    m_statusText->setStyleSheet(QStringLiteral("color: %1").arg(tint.name()));
}

void HomeView::refreshTranscript()
{
    const QString &text = m_state.transcriptionText();
    // The wrap mode comes from the whole text and is set only on change, since setting it lays the
    // text out again.
    const auto wrap =
        HomeViewModel::hasLongUnbrokenRun(text) ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (m_editor->wordWrapMode() != wrap)
        m_editor->setWordWrapMode(wrap);
    // Set only when different, so text that came from typing here does not reset the cursor or the
    // undo history; blocked signals keep it from being written back.
    if (m_editor->toPlainText() != text) {
        const QSignalBlocker blocker(m_editor);
        m_editor->setPlainText(text);
    }
    QFont font = Typography::font(m_state.transcriptionFontSize());
    // Set only on change, because a new font lays out the whole text again.
    if (m_editor->font() != font)
        m_editor->setFont(font);
    const QString count = text.isEmpty()
                              ? localized("No transcript yet")
                              : localizedFormat("%lld characters", {}, {}, {HomeViewModel::characterCount(text)});
    m_characterCount->setText(count);
    m_characterCount->setAccessibleName(count);
}

void HomeView::refreshPreview()
{
    const auto &url = m_state.lastRecordingURL();
    // Without a last recording the line is hidden and its old text is left as it was.
    m_previewLine->setVisible(url.has_value());
    if (url) {
        m_previewLine->setText(
            HomeViewModel::previewLine(*url, m_state.lastRecordingDuration(), m_state.lastRecordingFileSize()));
        m_previewLine->setAccessibleName(m_previewLine->text());
    }
}

void HomeView::refreshPlayer()
{
    const bool loaded = m_player->isLoaded();
    // Exactly one of the player row and the load button is visible.
    m_playerRow->setVisible(loaded);
    m_loadPreviewButton->setVisible(!loaded);
    if (!loaded)
        return;
    const bool playing = m_player->isPlaying();
    m_playPauseButton->setSymbol(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    m_playPauseButton->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    const double length = m_player->duration() > 0 ? m_player->duration() : 1.0;
    // While the user holds the slider it is not moved under them; otherwise the position goes in
    // as thousandths, e.g. 12 s of 48 s gives 250.
    if (!m_positionSlider->isSliderDown()) {
        const QSignalBlocker blocker(m_positionSlider);
        m_positionSlider->setValue(int(std::round(m_player->currentTime() / length * 1000)));
    }
    // The time reads current position over duration, both formatted by the model.
    m_playerTime->setText(HomeViewModel::formatTime(m_player->currentTime()) + QStringLiteral(" / ")
                          + HomeViewModel::formatTime(m_player->duration()));
    m_playerTime->setAccessibleName(m_playerTime->text());
}

namespace {
// The player is held as a QPointer and checked after the await, since the view and its player may
// be gone by then; a playback error ends the task quietly.
QCoro::Task<void> loadIntoPlayer(QPointer<PlaybackService> player, QUrl url, bool play)
{
    try {
        co_await player->load(url);
    } catch (const PlaybackError &) {
        co_return; // the preview stays empty; nothing to tell the user
    }
    if (player && play)
        player->play();
}
} // namespace

void HomeView::loadLatestRecording(bool play)
{
    const auto &url = m_state.lastRecordingURL();
    // With no last recording nothing loads.
    if (!url)
        return;
    // Detached: the view neither waits for nor cancels the load; play is false when the URL
    // changes and true from the button.
    detachTask(u"HomeView", loadIntoPlayer(m_player, *url, play));
}

} // namespace tindrel
