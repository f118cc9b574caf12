/*
 * Adapts a QMediaPlayer, with its own audio output, to MediaPlayback. The player's status and
 * error signals are translated and passed to the current listener. The connections run through
 * m_context, so the destructor can cut them before it stops the player.
 */
#include "capture/QtMediaPlayback.h"

namespace tindrel {

namespace {

MediaPlayback::Status statusOf(QMediaPlayer::MediaStatus status)
{
    using Status = MediaPlayback::Status;
    switch (status) {
    case QMediaPlayer::NoMedia:
        return Status::noMedia;
    case QMediaPlayer::LoadingMedia:
        return Status::loading;
    case QMediaPlayer::LoadedMedia:
        return Status::loaded;
    case QMediaPlayer::StalledMedia:
        return Status::stalled;
    case QMediaPlayer::BufferingMedia:
        return Status::buffering;
    case QMediaPlayer::BufferedMedia:
        return Status::buffered;
    case QMediaPlayer::EndOfMedia:
        return Status::endOfMedia;
    case QMediaPlayer::InvalidMedia:
        return Status::invalidMedia;
    }
    // Reached only for a status value outside the enum, which is then treated as invalid media.
    return Status::invalidMedia;
}

} // namespace

QtMediaPlayback::QtMediaPlayback()
{
    m_player.setAudioOutput(&m_output);
    QObject::connect(&m_player, &QMediaPlayer::mediaStatusChanged, &m_context,
                     [this](QMediaPlayer::MediaStatus status) {
                         if (m_listener.statusChanged)
                             m_listener.statusChanged(statusOf(status));
                     });
    QObject::connect(&m_player, &QMediaPlayer::errorOccurred, &m_context, [this](QMediaPlayer::Error error) {
        // NoError is filtered out, so failed() only sees real errors, in line with error()'s rule
        // that 0 means none.
        if (error != QMediaPlayer::NoError && m_listener.failed)
            m_listener.failed(static_cast<int>(error));
    });
}

QtMediaPlayback::~QtMediaPlayback()
{
    // Disconnected before stop(), so the status change from stopping reaches no listener during
    // destruction.
    QObject::disconnect(&m_player, nullptr, &m_context, nullptr);
    m_player.stop();
}

MediaPlayback::Status QtMediaPlayback::status() const { return statusOf(m_player.mediaStatus()); }

} // namespace tindrel
