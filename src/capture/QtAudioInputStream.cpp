/*
 * Captures mono 16-bit audio from the default input device through a QAudioSource in pull mode.
 * start() opens the device and forwards readyRead, and a stop caused by an error, to the listener.
 * readAll() hands over whatever has arrived, and stop() disconnects, stops and defers the source's
 * deletion. Every connection goes through m_context, so stop() cuts them with one call per sender.
 */
#include "capture/QtAudioInputStream.h"

#include "capture/DefaultAudioInput.h"

#include <QAudioSource>

#include <utility>

namespace tindrel {

QtAudioInputStream::QtAudioInputStream() = default;

QtAudioInputStream::~QtAudioInputStream()
{
    // A running QAudioSource destroyed without stop() aborts inside libpulse.
    stop();
}

std::optional<QString> QtAudioInputStream::start(int sampleRate, qsizetype bufferBytes, Listener listener)
{
    // Restarting stops the previous source first, so one stream never holds two.
    stop();
    const QAudioDevice device = DefaultAudioInput::device();
    if (device.isNull())
        return QStringLiteral("no audio input device");
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    auto source = std::make_unique<QAudioSource>(device, format);
    source->setBufferSize(bufferBytes);
    QIODevice *input = source->start();
    // Either a missing device or a reported error fails the start. The source is stopped and
    // dropped, and the device name with the error number becomes the failure text.
    if (!input || source->error() != QAudio::NoError) {
        const QString detail =
            QStringLiteral("%1 (error %2)").arg(device.description()).arg(static_cast<int>(source->error()));
        source->stop();
        return detail;
    }
    m_source = std::move(source);
    m_input = input;
    m_listener = std::move(listener);
    QObject::connect(m_input, &QIODevice::readyRead, &m_context, [this] {
        if (m_listener.readyRead)
            m_listener.readyRead();
    });
    QObject::connect(m_source.get(), &QAudioSource::stateChanged, &m_context, [this](QAudio::State state) {
        // Only a stop with an error is reported; stop() disconnects before stopping, so its own
        // stop never reaches this.
        if (state == QAudio::StoppedState && m_source && m_source->error() != QAudio::NoError && m_listener.failed)
            m_listener.failed(QStringLiteral("error %1").arg(static_cast<int>(m_source->error())));
    });
    return std::nullopt;
}

QByteArray QtAudioInputStream::readAll() { return m_input ? m_input->readAll() : QByteArray(); }

void QtAudioInputStream::stop()
{
    if (!m_source)
        return;
    QObject::disconnect(m_source.get(), nullptr, &m_context, nullptr);
    if (m_input)
        QObject::disconnect(m_input, nullptr, &m_context, nullptr);
    m_input = nullptr;
    m_listener = {};
    // Moved out first, so m_source is already null if the stop's events reenter this object.
    std::unique_ptr<QAudioSource> source = std::move(m_source);
    source->stop();
    // Destroying Qt's PulseAudio source runs pending events, which may stop, replace or
    // destroy the capture that owns this stream while it is still stopping; the stopped
    // source goes later.
    source.release()->deleteLater();
}

} // namespace tindrel
