#pragma once

#include "capture/MediaPlayback.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QObject>

namespace tindrel {

// Part of the media module: QMediaPlayer (GStreamer) into the default output.
class QtMediaPlayback final : public MediaPlayback {
public:
    QtMediaPlayback();
    ~QtMediaPlayback() override;

    void setListener(Listener listener) override { m_listener = std::move(listener); }
    void setSource(const QUrl &url) override { m_player.setSource(url); }
    QUrl source() const override { return m_player.source(); }
    void play() override { m_player.play(); }
    void pause() override { m_player.pause(); }
    void stop() override { m_player.stop(); }
    void setPosition(qint64 milliseconds) override { m_player.setPosition(milliseconds); }
    qint64 position() const override { return m_player.position(); }
    qint64 duration() const override { return m_player.duration(); }
    Status status() const override;
    bool isPlaying() const override { return m_player.playbackState() == QMediaPlayer::PlayingState; }
    int error() const override { return static_cast<int>(m_player.error()); }
    QString errorString() const override { return m_player.errorString(); }

private:
    // Declared before the player, which must go first.
    QAudioOutput m_output;
    QMediaPlayer m_player;
    Listener m_listener;
    // Receives the player's signals; destroyed first, so none reaches a listener mid-destruction.
    QObject m_context;
};

} // namespace tindrel
