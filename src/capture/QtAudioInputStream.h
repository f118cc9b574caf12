#pragma once

#include "capture/AudioInputStream.h"

#include <QObject>

#include <memory>

class QAudioSource;
class QIODevice;

namespace tindrel {

// Part of the media module: the default source through Qt's PulseAudio QAudioSource.
class QtAudioInputStream final : public AudioInputStream {
public:
    QtAudioInputStream();
    ~QtAudioInputStream() override;

    std::optional<QString> start(int sampleRate, qsizetype bufferBytes, Listener listener) override;
    QByteArray readAll() override;
    void stop() override;

private:
    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_input = nullptr;
    Listener m_listener;
    // Receives the source's signals; disconnected by stop().
    QObject m_context;
};

} // namespace tindrel
