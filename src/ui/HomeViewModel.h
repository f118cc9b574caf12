#pragma once

#include "app/StatusMessageKind.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace tindrel {

// The decisions of the recording workspace, kept apart from painting: the level history the
// waveform draws, the workspace's own elapsed-time clock, the limit warning, time texts and
// which pill, icon and controls show in which state.
class HomeViewModel {
public:
    static constexpr double tickSeconds = 0.05;
    static constexpr int historyLength = 96;
    static constexpr double floorDecibels = -60;
    static constexpr double gain = 5;
    static constexpr double limitSeconds = 120;
    static constexpr double warningSeconds = 20;

    enum class Tint { accent, recording, transcribing, ready, success, warning, error, neutral };
    struct Pill {
        QString title;
        Tint tint;
    };
    struct StatusIcon {
        QString symbol;
        Tint tint;
    };

    HomeViewModel();

    // The level timer's life: start resets the clock and the history; stop resets the clock.
    void start();
    void stop();
    void tick(std::optional<float> decibels);
    const QList<double> &levels() const { return m_levels; }
    double recordingDuration() const { return m_recordingDuration; }

    // 0…1 for a reading in decibels; no reading counts as silence.
    static double level(std::optional<float> decibels);
    // Whole seconds left, rounded up, once `warningSeconds` or fewer remain; none before.
    static std::optional<int> remainingWarningSeconds(double elapsed);
    // Share of the limit used, 0…1.
    static double progress(double elapsed);
    // "%02d:%02d", seconds rounded half away from zero, negatives as 0.
    static QString formatTime(double seconds);

    static Pill statePill(bool isRecording, bool isTranscribing);
    static Pill autoPastePill(bool enabled);
    static StatusIcon statusIcon(bool isRecording, bool isTranscribing, StatusMessageKind kind);
    static bool isRetryVisible(bool canRetry, bool isTranscribing);
    // "recording-….m4a • 12s • 98304 bytes"
    static QString previewLine(const QUrl &url, double duration, qint64 fileSize);
    // User-perceived characters (a flag or an accented letter counts once).
    static qint64 characterCount(const QString &text);
    // Whether `text` holds a run of more than `limit` characters without a space. Wrapping at
    // word boundaries searches such a run again for every line it fills (Qt's line layout),
    // which at 100,000 characters costs hundreds of milliseconds per keystroke; the editor
    // wraps those anywhere instead.
    static bool hasLongUnbrokenRun(const QString &text, qsizetype limit = 400);

private:
    QList<double> m_levels;
    double m_recordingDuration = 0;
};

} // namespace tindrel
