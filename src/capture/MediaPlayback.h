#pragma once

#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <functional>

namespace tindrel {

// A media player for one source (a local file or a streamed link) on the sound server's
// default output. Made by the media module (MediaBackend), so that the app itself does not
// link Qt Multimedia. Main thread only.
class MediaPlayback {
public:
    enum class Status { noMedia, loading, loaded, stalled, buffering, buffered, endOfMedia, invalidMedia };

    struct Listener {
        std::function<void(Status status)> statusChanged;
        // `error` is the player's error number (for the log; the text may quote the link).
        std::function<void(int error)> failed;
    };

    MediaPlayback() = default;
    virtual ~MediaPlayback() = default;
    MediaPlayback(const MediaPlayback &) = delete;
    MediaPlayback &operator=(const MediaPlayback &) = delete;

    // Replaces the listener; an empty one silences the player (before it is dropped, say).
    virtual void setListener(Listener listener) = 0;
    // An empty URL unloads.
    virtual void setSource(const QUrl &url) = 0;
    virtual QUrl source() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void setPosition(qint64 milliseconds) = 0;
    virtual qint64 position() const = 0;
    // 0 while unknown.
    virtual qint64 duration() const = 0;
    virtual Status status() const = 0;
    virtual bool isPlaying() const = 0;
    // 0 while there is none.
    virtual int error() const = 0;
    virtual QString errorString() const = 0;
};

} // namespace tindrel
