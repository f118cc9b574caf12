/*
 * Plays a history record's remote audio. load resets the player and keeps only an http or https
 * URL. togglePlayback pauses or resumes an existing player, or starts startPlayback. startPlayback
 * can renew the link through m_resolver, checks it again, creates the player and plays it. A
 * generation counter is bumped by reset and by destruction, so a coroutine still waiting sees that
 * it is stale. The ticker polls position and duration, and fail records a message and stops
 * playback. Every visible change emits changed.
 */
#include "ui/HistoryAudioPlayer.h"

#include "backend/ErrorReport.h"
#include "capture/MediaModule.h"
#include "core/Localizer.h"
#include "core/Log.h"

#include <cmath>

namespace tindrel {

HistoryAudioPlayer::HistoryAudioPlayer(QObject *parent) : QObject(parent)
{
    m_ticker.setInterval(tickMilliseconds);
    connect(&m_ticker, &QTimer::timeout, this, &HistoryAudioPlayer::tick);
}

HistoryAudioPlayer::~HistoryAudioPlayer()
{
    // Bumping the generation makes a startPlayback still awaiting the resolver return without
    // touching this object. Clearing the listener stops callbacks into it.
    ++m_generation;
    m_ticker.stop();
    if (m_player) {
        m_player->setListener({});
        m_player->stop();
    }
}

QUrl HistoryAudioPlayer::playingUrl() const { return m_player ? m_player->source() : QUrl(); }

void HistoryAudioPlayer::reset()
{
    // Same guard as in destruction, but the player is also released, so the next playback creates
    // a new one.
    ++m_generation;
    m_ticker.stop();
    if (m_player) {
        m_player->setListener({});
        m_player->stop();
        m_player.reset();
    }
    m_url.clear();
    m_isPlaying = false;
    m_preparing = false;
    m_currentTime = 0;
    m_duration = 0;
    m_failure.reset();
    emit changed();
}

void HistoryAudioPlayer::load(const QString &urlString)
{
    reset();
    const QUrl url(urlString, QUrl::StrictMode);
    // Only links we can stream: no relative or file URLs from the network.
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https"))
        return;
    m_url = url;
    emit changed();
}

void HistoryAudioPlayer::togglePlayback()
{
    // Taps are ignored while a link is being prepared, so a second coroutine never starts.
    if (!isReady() || m_preparing)
        return;
    if (m_isPlaying) {
        if (m_player)
            m_player->pause();
        m_isPlaying = false;
        emit changed();
        return;
    }
    // The flag is set before any player exists, so startPlayback can start the player once it has
    // created it.
    m_isPlaying = true;
    m_failure.reset();
    if (m_player) {
        m_player->play();
        emit changed();
        return;
    }
    m_preparing = true;
    emit changed();
    // The current generation is passed so the task can tell whether reset ran while it waited.
    m_scope.start(startPlayback(m_generation));
}

QCoro::Task<void> HistoryAudioPlayer::startPlayback(quint64 generation)
{
    QUrl source = m_url;
    if (m_resolver) {
        // outcome hands back a failure as a value instead of throwing it, so the checks below can
        // inspect it.
        const Outcome<QString> link = co_await m_scope.outcome(m_resolver(m_url.toString()));
        // A stale generation or a cancellation returns silently, leaving the state set by the
        // newer call or by reset.
        if (generation != m_generation || ErrorReport::of(link.failure).isCancellation())
            co_return;
        if (!link.value) {
            fail(localized("history.audio.link_failed", QStringLiteral("The audio link could not be renewed."),
                           QStringLiteral("Shown on a history record when its audio link cannot be made")));
            co_return;
        }
        // The renewed link is checked below by the same scheme and host test as an unresolved one.
        source = QUrl(*link.value, QUrl::StrictMode);
    }
    m_preparing = false;
    // The media player opens whatever it is given, a file or a device (a FIFO blocks it for
    // good): only a web link reaches it.
    const QString scheme = source.scheme().toLower();
    // The host test rejects links such as "https:relative", which have the right scheme but no
    // host.
    if (!source.isValid() || source.host().isEmpty() || (scheme != u"http" && scheme != u"https")) {
        fail(localized("history.audio.failed", QStringLiteral("This recording could not be played."),
                       QStringLiteral("Shown on a history record when its audio does not load or decode")));
        co_return;
    }
    if (!createPlayer(source))
        co_return;
    if (m_isPlaying)
        m_player->play();
    emit changed();
}

bool HistoryAudioPlayer::createPlayer(const QUrl &source)
{
    const auto failure = [] {
        return localized("history.audio.failed", QStringLiteral("This recording could not be played."),
                         QStringLiteral("Shown on a history record when its audio does not load or decode"));
    };
    // The module says why in the log.
    MediaBackend *media = MediaModule::load().backend;
    if (!media) {
        fail(failure());
        return false;
    }
    m_player = media->createPlayback();
    // At the end of the media, playing stops and one last tick shows the final position.
    m_player->setListener({[this, failure](MediaPlayback::Status status) {
                               if (status == MediaPlayback::Status::endOfMedia) {
                                   m_isPlaying = false;
                                   tick();
                                   emit changed();
                               } else if (status == MediaPlayback::Status::invalidMedia) {
                                   fail(failure());
                               }
                           },
                           [this, failure](int error) {
                               // Never log the message: it can quote the presigned link.
                               logLine(u"HistoryAudioPlayer", QStringLiteral("Playback failed (error %1)").arg(error));
                               fail(failure());
                           }});
    m_player->setSource(source);
    // Polling starts only once a player exists; tick returns early without one.
    m_ticker.start();
    return true;
}

void HistoryAudioPlayer::fail(const QString &text)
{
    // Both flags are cleared so togglePlayback can try again. A kept player is then resumed with
    // play instead of being rebuilt.
    m_preparing = false;
    m_isPlaying = false;
    if (m_player)
        m_player->pause();
    m_failure = text;
    emit changed();
}

void HistoryAudioPlayer::tick()
{
    if (!m_player)
        return;
    // The player reports milliseconds, so 83500 becomes 83.5 seconds.
    const double position = double(m_player->position()) / 1000.0;
    const qint64 length = m_player->duration();
    bool moved = position != m_currentTime;
    m_currentTime = position;
    // A length of zero or less keeps the last known duration.
    if (length > 0 && double(length) / 1000.0 != m_duration) {
        m_duration = double(length) / 1000.0;
        moved = true;
    }
    if (moved)
        emit changed();
}

void HistoryAudioPlayer::seek(double seconds)
{
    if (!m_player)
        return;
    // Negative input is clamped to 0. Then 2.3456 s becomes 2346 ms.
    m_player->setPosition(qint64(std::llround(std::max(seconds, 0.0) * 1000.0)));
}

QString HistoryAudioPlayer::timeText(double seconds)
{
    // NaN and infinite values show "00:00".
    if (!std::isfinite(seconds))
        return QStringLiteral("00:00");
    // The value is rounded to whole seconds and minutes never wrap into hours: 83.5 gives 84,
    // shown as "01:24", and 3700 is shown as "61:40".
    const long long whole = std::llround(std::max(seconds, 0.0));
    return QString::asprintf("%02lld:%02lld", whole / 60, whole % 60);
}

} // namespace tindrel
