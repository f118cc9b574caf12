/*
 * Implements the workspace model. start, tick and stop keep a fixed-length history of 0…1 levels
 * plus a clock that grows by tickSeconds per tick. The static helpers turn decibel readings,
 * elapsed time, state flags and text into what the view shows. stop resets only the clock, so the
 * last history stays drawn until the next start.
 */
#include "ui/HomeViewModel.h"

#include <QTextBoundaryFinder>

#include <cmath>

namespace tindrel {

// The history starts full of zeros, so the waveform always has historyLength values.
HomeViewModel::HomeViewModel() : m_levels(historyLength, 0.0) {}

void HomeViewModel::start()
{
    m_recordingDuration = 0;
    m_levels = QList<double>(historyLength, 0.0);
}

void HomeViewModel::stop() { m_recordingDuration = 0; }

void HomeViewModel::tick(std::optional<float> decibels)
{
    m_recordingDuration += tickSeconds;
    // Appending and then trimming from the front keeps the newest 96 levels, dropping one per tick
    // once full.
    m_levels.append(level(decibels));
    if (m_levels.size() > historyLength)
        m_levels.remove(0, m_levels.size() - historyLength);
}

double HomeViewModel::level(std::optional<float> decibels)
{
    double value = decibels ? double(*decibels) : floorDecibels;
    // This check must come before std::max, because std::max(NaN, floor) returns NaN.
    if (std::isnan(value))
        value = floorDecibels;
    value = std::max(value, floorDecibels);
    // -60 dB gives 5 × 0.001 = 0.005 and -20 dB gives 0.5; anything above about -14 dB clamps to
    // 1.
    return std::min(gain * std::pow(10.0, value / 20.0), 1.0);
}

std::optional<int> HomeViewModel::remainingWarningSeconds(double elapsed)
{
    const double remaining = limitSeconds - elapsed;
    // The clock adds 0.05 per tick, so 100 s arrives as 99.99999…; a micro-second of slack
    // keeps the warning on the tick it belongs to.
    constexpr double slack = 1e-6;
    if (remaining > warningSeconds + slack)
        return std::nullopt;
    // At 100.5 s elapsed, 19.5 s remain and the result is 20; past the limit it stays at 0.
    return std::max(0, int(std::ceil(remaining - slack)));
}

double HomeViewModel::progress(double elapsed) { return std::clamp(elapsed / limitSeconds, 0.0, 1.0); }

QString HomeViewModel::formatTime(double seconds)
{
    // The negated comparison also sends NaN to 0.
    if (!(seconds > 0))
        seconds = 0;
    // 59.5 s rounds to 60 and shows as "01:00".
    const auto whole = static_cast<qint64>(std::round(seconds));
    return QString::asprintf("%02lld:%02lld", whole / 60, whole % 60);
}

HomeViewModel::Pill HomeViewModel::statePill(bool isRecording, bool isTranscribing)
{
    if (isRecording)
        return {QStringLiteral("Recording"), Tint::recording};
    if (isTranscribing)
        return {QStringLiteral("Transcribing"), Tint::transcribing};
    return {QStringLiteral("Ready"), Tint::ready};
}

HomeViewModel::Pill HomeViewModel::autoPastePill(bool enabled)
{
    return enabled ? Pill{QStringLiteral("Auto-Paste On"), Tint::accent}
                   : Pill{QStringLiteral("Auto-Paste Off"), Tint::neutral};
}

HomeViewModel::StatusIcon HomeViewModel::statusIcon(bool isRecording, bool isTranscribing, StatusMessageKind kind)
{
    if (isRecording)
        return {QStringLiteral("waveform"), Tint::recording};
    if (isTranscribing)
        return {QStringLiteral("arrow.triangle.2.circlepath"), Tint::transcribing};
    switch (kind) {
    case StatusMessageKind::info:
        return {QStringLiteral("info.circle.fill"), Tint::accent};
    case StatusMessageKind::success:
        return {QStringLiteral("checkmark.circle.fill"), Tint::success};
    case StatusMessageKind::warning:
        return {QStringLiteral("exclamationmark.triangle.fill"), Tint::warning};
    case StatusMessageKind::error:
        return {QStringLiteral("xmark.octagon.fill"), Tint::error};
    }
    // This is reached only for a kind outside the listed enumerators.
    return {QStringLiteral("info.circle.fill"), Tint::accent};
}

bool HomeViewModel::isRetryVisible(bool canRetry, bool isTranscribing) { return canRetry && !isTranscribing; }

QString HomeViewModel::previewLine(const QUrl &url, double duration, qint64 fileSize)
{
    const QString name = url.fileName();
    // A non-finite duration shows as 0, and fractions are dropped, so 12.9 becomes 12.
    const auto seconds = static_cast<qint64>(std::trunc(std::isfinite(duration) ? duration : 0));
    return QStringLiteral("%1 • %2s • %3 bytes").arg(name).arg(seconds).arg(fileSize);
}

qint64 HomeViewModel::characterCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qint64 count = 0;
    // Each boundary after the start ends one grapheme, so "ab" finds boundaries 1 and 2 and counts
    // 2.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool HomeViewModel::hasLongUnbrokenRun(const QString &text, qsizetype limit)
{
    qsizetype run = 0;
    for (const QChar c : text) {
        // This counts UTF-16 units, not graphemes, and any whitespace resets the run.
        run = c.isSpace() ? 0 : run + 1;
        if (run > limit)
            return true;
    }
    return false;
}

} // namespace tindrel
