#include "capture/AudioRecorder.h"

#include "capture/AudioInputStream.h"
#include "capture/MediaModule.h"
#include "capture/RecordingServiceError.h"
#include "core/Log.h"

#include <QTimer>

#include <utility>

namespace tindrel {

namespace {
// 20 ms of 16-bit mono audio per read keeps the first buffer and the meter prompt.
constexpr qsizetype bufferBytes = 1764;
} // namespace

AudioRecorder::AudioRecorder(QString filePath, std::chrono::milliseconds maximumDuration, QObject *parent)
    : QObject(parent), m_filePath(std::move(filePath)),
      m_limitSamples(maximumDuration.count() * AacFileWriter::sampleRate / 1000)
{}

AudioRecorder::~AudioRecorder()
{
    // Completes the file and stops the device (libpulse aborts on a source destroyed running).
    stop();
}

void AudioRecorder::start()
{
    using Code = RecordingServiceError::Code;
    const MediaModule::Loaded &media = MediaModule::load();
    if (!media.backend) {
        logLine(u"RecordingService", QStringLiteral("Cannot open the audio input: %1").arg(media.error));
        throw RecordingServiceError(Code::audioInputUnavailable, media.error);
    }
    std::unique_ptr<AudioInputStream> stream = media.backend->createAudioInput();
    AudioInputStream::Listener listener;
    listener.readyRead = [this] { readAvailable(); };
    listener.failed = [this](const QString &detail) {
        logLine(u"RecordingService", QStringLiteral("The audio input failed (%1)").arg(detail));
        // Not from inside the source's own signal.
        QTimer::singleShot(0, this, [this] {
            if (isRecording())
                endBySelf(false);
        });
    };
    if (const auto error = stream->start(AacFileWriter::sampleRate, bufferBytes, std::move(listener))) {
        logLine(u"RecordingService", QStringLiteral("Cannot open the audio input: %1").arg(*error));
        throw RecordingServiceError(Code::audioInputUnavailable, *error);
    }
    // The file after the device: the device's first audio takes 50-110 ms to come, which
    // covers the first capture's wait for the encoder module. Nothing is read before this
    // returns, so no audio is lost.
    try {
        m_writer.open(m_filePath);
    } catch (...) {
        stream->stop();
        throw;
    }
    m_stream = std::move(stream);
}

void AudioRecorder::readAvailable()
{
    if (m_stream)
        consume(m_stream->readAll());
}

void AudioRecorder::consume(const QByteArray &bytes)
{
    if (bytes.isEmpty() || m_reachedLimit)
        return;
    if (!m_firstBufferAt)
        m_firstBufferAt = std::chrono::steady_clock::now();
    QByteArray data = m_oddByte + bytes;
    m_oddByte.clear();
    if (data.size() % 2) {
        m_oddByte = data.right(1);
        data.chop(1);
    }
    qint64 count = data.size() / 2;
    const qint64 room = m_limitSamples - m_writer.samplesWritten();
    const bool limitReached = count >= room;
    count = std::min(count, room);
    const auto *samples = reinterpret_cast<const qint16 *>(data.constData());
    m_writer.write(samples, count);
    m_meter.process(samples, count);
    if (limitReached) {
        m_reachedLimit = true;
        // Not from inside the device's readyRead: stopping destroys the source, and Qt's
        // PulseAudio source still touches itself after that signal returns. Later buffers are
        // dropped by m_reachedLimit, so the file stays exactly the limit long.
        QTimer::singleShot(0, this, [this] {
            if (isRecording())
                endBySelf(true);
        });
    }
}

void AudioRecorder::endBySelf(bool successfully)
{
    stop();
    emit finished(successfully);
}

void AudioRecorder::stop()
{
    if (m_stream) {
        // Detached first, so a limit reached by the last buffer does not stop us twice, and
        // the stream's own events (stopping runs pending ones) find no capture to act on.
        std::unique_ptr<AudioInputStream> stream = std::move(m_stream);
        // The last buffer is still with the device; it belongs to the recording.
        consume(stream->readAll());
        stream->stop();
    }
    m_writer.finish();
}

double AudioRecorder::recordedDuration() const
{
    return static_cast<double>(m_writer.samplesWritten()) / AacFileWriter::sampleRate;
}

} // namespace tindrel
