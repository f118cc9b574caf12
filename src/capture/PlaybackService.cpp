/*
 * Drives one MediaPlayback from the media module for the preview card. load() sets the source and
 * polls until the length is known, woken early by the player's listener. After that, play, pause,
 * seek and a 200 ms timer keep the four published properties in step. A generation counter, bumped
 * by each load and reset, lets an older load notice it has been superseded and end quietly. The
 * setters emit their change signals only when the value changes.
 */
#include "capture/PlaybackService.h"

#include "capture/MediaModule.h"

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QFileInfo>

namespace tindrel {

namespace {

// Awaits one timeout of the timer, wrapped as a task so that m_scope.guard can take it.
QCoro::Task<void> timeout(QTimer &timer) { co_await timer; }

} // namespace

namespace {
// GStreamer knows the length of a local file after about 100 ms.
constexpr std::chrono::seconds loadTimeout{10};
} // namespace

PlaybackService::PlaybackService(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(progressInterval);
    connect(&m_timer, &QTimer::timeout, this, &PlaybackService::tick);
}

PlaybackService::~PlaybackService()
{
    m_timer.stop();
    if (m_player) {
        // The listener is dropped before stopping, so the status changes caused by the stop reach
        // no handler of a service being destroyed.
        m_player->setListener({});
        m_player->stop();
    }
}

QCoro::Task<void> PlaybackService::load(QUrl url)
{
    reset();
    // Taken after reset(), which already bumped the counter, so any older load sees a different
    // value.
    const quint64 generation = ++m_loadGeneration;
    if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isFile())
        throw PlaybackError(QStringLiteral("No such file: %1").arg(url.toString()));

    if (!m_player) {
        const MediaModule::Loaded &media = MediaModule::load();
        if (!media.backend)
            throw PlaybackError(QStringLiteral("Cannot play %1: %2").arg(url.toString(), media.error));
        m_player = media.backend->createPlayback();
        // Restarts the waiting load's timer at 0, so a status or error change ends the 50 ms sleep
        // at once. m_loadWake is a QPointer, so it is null once that load's local timer is gone.
        const auto wake = [this] {
            if (m_loadWake)
                m_loadWake->start(0);
        };
        m_player->setListener({[this, wake](MediaPlayback::Status status) {
                                   if (status == MediaPlayback::Status::endOfMedia)
                                       playbackFinished();
                                   wake();
                               },
                               [wake](int) { wake(); }});
    }
    m_player->setSource(url);

    QTimer wake;
    wake.setSingleShot(true);
    m_loadWake = &wake;
    const QDeadlineTimer deadline(loadTimeout);
    // Ready when the length is known; the status and the length arrive in either order.
    while (generation == m_loadGeneration && !deadline.hasExpired()) {
        const auto status = m_player->status();
        // Gives up on invalid media or any player error; this is checked before the readiness
        // test.
        if (status == MediaPlayback::Status::invalidMedia || m_player->error() != 0)
            break;
        if ((status == MediaPlayback::Status::loaded || status == MediaPlayback::Status::buffered)
            && m_player->duration() > 0)
            break;
        // Polls at most every 50 ms, so if nothing wakes it, the 10 s limit allows about 200
        // rounds.
        wake.start(std::chrono::milliseconds(50));
        co_await m_scope.guard(timeout(wake));
    }
    // A newer load or reset() ran during the wait, and that call now owns the state.
    if (generation != m_loadGeneration)
        co_return;
    // Also covers the timeout: no error, but a length that is still unknown, counts as unreadable
    // media.
    if (m_player->error() != 0 || m_player->duration() <= 0) {
        const QString reason = m_player->error() != 0 ? m_player->errorString() : QStringLiteral("unreadable media");
        reset();
        throw PlaybackError(QStringLiteral("Cannot play %1: %2").arg(url.toString(), reason));
    }
    setIsLoaded(true);
    // The player reports milliseconds; 83500 becomes 83.5 s.
    setDuration(static_cast<double>(m_player->duration()) / 1000.0);
    setCurrentTime(0);
}

void PlaybackService::play()
{
    if (!m_isLoaded || m_isPlaying)
        return;
    m_player->play();
    setIsPlaying(true);
    m_timer.start();
}

void PlaybackService::pause()
{
    if (!m_isLoaded || !m_isPlaying)
        return;
    m_player->pause();
    setIsPlaying(false);
    m_timer.stop();
}

void PlaybackService::togglePlayback()
{
    if (m_isPlaying)
        pause();
    else
        play();
}

void PlaybackService::seek(double seconds)
{
    if (!m_isLoaded)
        return;
    // On a 60 s file, seeking to -3 goes to 0 and seeking to 75 goes to 60.
    const double position = std::clamp(seconds, 0.0, m_duration);
    m_player->setPosition(static_cast<qint64>(position * 1000.0));
    setCurrentTime(position);
}

void PlaybackService::reset()
{
    // Ends any load in progress at its next wake.
    ++m_loadGeneration;
    m_timer.stop();
    if (m_player) {
        m_player->stop();
        m_player->setSource(QUrl());
    }
    setIsLoaded(false);
    setIsPlaying(false);
    setDuration(0);
    setCurrentTime(0);
}

void PlaybackService::tick()
{
    if (!m_isLoaded)
        return;
    setCurrentTime(static_cast<double>(m_player->position()) / 1000.0);
    // Playback that stopped without an endOfMedia status also ends the ticking here.
    if (!m_player->isPlaying()) {
        setIsPlaying(false);
        m_timer.stop();
    }
}

void PlaybackService::playbackFinished()
{
    setIsPlaying(false);
    m_timer.stop();
}

namespace {
// Assigns the value and emits the given signal only on a change, so bound views are not refreshed
// for nothing.
template<typename T>
void update(PlaybackService *service, T &field, T value, void (PlaybackService::*changed)())
{
    if (field != value) {
        field = value;
        emit(service->*changed)();
    }
}
} // namespace

void PlaybackService::setIsLoaded(bool value) { update(this, m_isLoaded, value, &PlaybackService::isLoadedChanged); }

void PlaybackService::setIsPlaying(bool value) { update(this, m_isPlaying, value, &PlaybackService::isPlayingChanged); }

void PlaybackService::setDuration(double value) { update(this, m_duration, value, &PlaybackService::durationChanged); }

void PlaybackService::setCurrentTime(double value)
{
    update(this, m_currentTime, value, &PlaybackService::currentTimeChanged);
}

} // namespace tindrel
