#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace tindrel {

// The sound server's default source as the recorder sees it: 16-bit mono samples at the rate
// asked for. Made by the media module (MediaBackend), so that the app itself links neither Qt
// Multimedia nor libpulse. Main thread only; the module reports failures as values.
class AudioInputStream {
public:
    struct Listener {
        // New bytes wait in readAll().
        std::function<void()> readyRead;
        // The device stopped with an error after a successful start (the text is for the log).
        std::function<void(const QString &detail)> failed;
    };

    AudioInputStream() = default;
    virtual ~AudioInputStream() = default;
    AudioInputStream(const AudioInputStream &) = delete;
    AudioInputStream &operator=(const AudioInputStream &) = delete;

    // Opens the default source and starts it, delivering in chunks of about `bufferBytes`.
    // Returns what went wrong (no device, the server refused); then nothing stays open and the
    // listener is never called.
    virtual std::optional<QString> start(int sampleRate, qsizetype bufferBytes, Listener listener) = 0;
    // What the device holds now.
    virtual QByteArray readAll() = 0;
    // Stops the device; the listener is not called afterwards. Idempotent. Destroying a stream
    // stops it too.
    virtual void stop() = 0;
};

} // namespace tindrel
