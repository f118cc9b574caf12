#pragma once

#include "core/TaskScope.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace tindrel {

class MediaPlayback;

// One record's stored audio: play, pause, seek, and the position polled every 0.2 s while a
// player exists. The media player is made at the first play, so a page of records costs no
// downloads until the user asks for one; before that the first play turns the stored
// location into a playable link through `linkResolver` when one is set.
class HistoryAudioPlayer : public QObject {
    Q_OBJECT
public:
    static constexpr int tickMilliseconds = 200;
    // Turns the location it was loaded with into a link to stream (a fresh presigned link).
    using LinkResolver = std::function<QCoro::Task<QString>(QString)>;

    explicit HistoryAudioPlayer(QObject *parent = nullptr);
    ~HistoryAudioPlayer() override;

    bool isPlaying() const { return m_isPlaying; }
    double duration() const { return m_duration; }
    double currentTime() const { return m_currentTime; }
    // A URL was loaded and parsed (the "ready" state); the button does something.
    bool isReady() const { return m_url.isValid(); }
    // Resolving the link or starting the media.
    bool isPreparing() const { return m_preparing; }
    const std::optional<QString> &failure() const { return m_failure; }
    QUrl url() const { return m_url; }
    // The link the media player streams, once made.
    QUrl playingUrl() const;

    void setLinkResolver(LinkResolver resolver) { m_resolver = std::move(resolver); }

    void load(const QString &urlString);
    void reset();
    void togglePlayback();
    void seek(double seconds);

    // "mm:ss", seconds rounded half away from zero; minutes not capped.
    static QString timeText(double seconds);

signals:
    void changed();

private:
    QCoro::Task<void> startPlayback(quint64 generation);
    // False (with the failure shown) when the media module cannot be loaded.
    bool createPlayer(const QUrl &source);
    void tick();
    void fail(const QString &text);

    QUrl m_url;
    LinkResolver m_resolver;
    std::unique_ptr<MediaPlayback> m_player;
    QTimer m_ticker;
    bool m_isPlaying = false;
    bool m_preparing = false;
    double m_duration = 0;
    double m_currentTime = 0;
    std::optional<QString> m_failure;
    // Moves on with every load and reset, so a resolution that ends late leaves a newer URL alone.
    quint64 m_generation = 0;
    TaskScope m_scope{QStringLiteral("HistoryAudioPlayer")};
};

} // namespace tindrel
