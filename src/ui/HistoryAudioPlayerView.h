#pragma once

#include "ui/HistoryAudioPlayer.h"

#include <QWidget>

class QAbstractButton;
class QLabel;
class QSlider;

namespace tindrel {

// The compact player of a history record: play/pause in an accent circle, the position
// slider and "elapsed / total", on a light rounded surface; a failure shows as one line
// below. Owns its model for as long as it lives.
class HistoryAudioPlayerView : public QWidget {
    Q_OBJECT
public:
    explicit HistoryAudioPlayerView(const QString &urlString, QWidget *parent = nullptr);

    HistoryAudioPlayer &model() { return *m_model; }
    QString urlString() const { return m_urlString; }
    // A renewed link: reloads (playback stops, the position returns to the start).
    void setUrlString(const QString &urlString);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    QString m_urlString;
    HistoryAudioPlayer *m_model;
    QAbstractButton *m_button = nullptr;
    QSlider *m_slider = nullptr;
    QLabel *m_time = nullptr;
    QLabel *m_failure = nullptr;
    bool m_dragging = false;
};

} // namespace tindrel
