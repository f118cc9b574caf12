#pragma once

#include "ui/CaptureActions.h"
#include "ui/HomeViewModel.h"

#include <QTimer>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QSlider;
class QStackedWidget;

namespace tindrel {

class AppState;
class PlaybackService;
class SorvelMacButton;
class SorvelMacInfoPill;
class SorvelMacSectionLabel;
class ToggleSwitch;
class WaveformView;
class CapsuleProgressBar;
class RecordButton;

// The recording workspace: the record control, the live level display with elapsed time and
// the limit, the controller's status line, the editable transcript with copy, paste and retry,
// and the preview of the latest recording. Every action goes to the state or the given actions.
class HomeView : public QWidget {
    Q_OBJECT
public:
    HomeView(AppState &state, CaptureActions actions, QWidget *parent = nullptr);
    ~HomeView() override;

    const HomeViewModel &model() const { return m_model; }
    bool isLevelTimerRunning() const { return m_levelTimer.isActive(); }
    PlaybackService &player() const { return *m_player; }
    // One tick of the level timer: reads the meter and advances the workspace's clock.
    void levelTick();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *buildRecordingCard();
    QWidget *buildTranscriptCard();
    QWidget *buildPreviewCard();
    void startLevelTimer();
    void stopLevelTimer();
    void refreshCaptureState();
    void refreshStatusLine();
    void refreshTiming();
    void refreshTranscript();
    void refreshPreview();
    void refreshPlayer();
    void loadLatestRecording(bool play);

    AppState &m_state;
    CaptureActions m_actions;
    HomeViewModel m_model;
    PlaybackService *m_player;
    QTimer m_levelTimer;

    SorvelMacInfoPill *m_statePill = nullptr;
    SorvelMacInfoPill *m_autoPastePill = nullptr;
    SorvelMacSectionLabel *m_sessionLabel = nullptr;
    QWidget *m_statusLine = nullptr;
    QLabel *m_statusIcon = nullptr;
    QLabel *m_statusText = nullptr;
    QStackedWidget *m_activity = nullptr;
    QWidget *m_recordingBlock = nullptr;
    QWidget *m_transcribingBlock = nullptr;
    QWidget *m_tilesBlock = nullptr;
    WaveformView *m_waveform = nullptr;
    QLabel *m_elapsed = nullptr;
    QLabel *m_limit = nullptr;
    CapsuleProgressBar *m_progress = nullptr;
    QWidget *m_warning = nullptr;
    QLabel *m_warningText = nullptr;
    RecordButton *m_recordButton = nullptr;
    QLabel *m_recordCaption = nullptr;
    ToggleSwitch *m_autoPasteSwitch = nullptr;
    QPlainTextEdit *m_editor = nullptr;
    QLabel *m_characterCount = nullptr;
    SorvelMacButton *m_retryButton = nullptr;
    QLabel *m_previewLine = nullptr;
    QWidget *m_playerRow = nullptr;
    SorvelMacButton *m_playPauseButton = nullptr;
    QSlider *m_positionSlider = nullptr;
    QLabel *m_playerTime = nullptr;
    SorvelMacButton *m_loadPreviewButton = nullptr;
};

} // namespace tindrel
