// The AAC encoder module (libtindrel_aac.so): libavcodec's native AAC encoder writing an
// MPEG-4 audio file. Loaded by AacFileWriter on first use; see AacEncoding.h.
#include "capture/AacEncoding.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <QFile>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tindrel {

namespace {

// Returns libav's message text for a status code, for the error strings and log lines below.
QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// AAC-LC, mono, in an "ipod" (.m4a) container with faststart, so players and HTTP range
// readers find the index first.
class LibavAacEncoder final : public AacEncoding {
public:
    explicit LibavAacEncoder(LogSink log) : m_log(log) {}
    ~LibavAacEncoder() override { finish(); }

    std::optional<QString> open(const QString &path, int sampleRate, int bitRate) override;
    void write(const qint16 *samples, qsizetype count) override;
    void finish() override;
    bool isOpen() const override { return m_format != nullptr; }

private:
    void encodePending(bool flushPartialFrame);
    bool sendFrame(const float *samples, int count);
    bool drainPackets();
    void release();
    void log(const QString &message) const
    {
        if (m_log)
            m_log(message);
    }

    LogSink m_log;
    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_codec = nullptr;
    AVStream *m_stream = nullptr;
    AVFrame *m_frame = nullptr;
    AVPacket *m_packet = nullptr;
    // Samples converted to float but not yet sent. After encodePending(false) this is less than
    // one frame, unless encoding has failed.
    std::vector<float> m_pending;
    // Counts every sample handed to write(), even after a failure, so finish() knows whether any
    // input arrived at all.
    qint64 m_samplesWritten = 0;
    // Presentation time of the next frame, in samples, matching the 1/sampleRate time base.
    qint64 m_nextPts = 0;
    int m_sampleRate = 0;
    // Set by the first failed send or write; later input is dropped, but finish() still writes the
    // trailer.
    bool m_failed = false;
    // Whether the encoder accepts a final frame shorter than frame_size; otherwise the tail is
    // zero-padded.
    bool m_smallLastFrame = false;
};

std::optional<QString> LibavAacEncoder::open(const QString &path, int sampleRate, int bitRate)
{
    // Closes any file still open first, so one encoder object can record several files in turn.
    finish();
    m_failed = false;
    m_samplesWritten = 0;
    m_nextPts = 0;
    m_sampleRate = sampleRate;
    m_pending.clear();

    // libav's progress notes ("second pass", "Qavg") would end up in the app's output.
    if (av_log_get_level() > AV_LOG_WARNING)
        av_log_set_level(AV_LOG_WARNING);
    const QByteArray nativePath = QFile::encodeName(path);
    int status = avformat_alloc_output_context2(&m_format, nullptr, "ipod", nativePath.constData());
    if (status < 0 || !m_format)
        return QStringLiteral("no MPEG-4 audio muxer (%1)").arg(avError(status));

    const AVCodec *encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    m_stream = avformat_new_stream(m_format, nullptr);
    m_codec = encoder ? avcodec_alloc_context3(encoder) : nullptr;
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    // One check for all allocations; release() frees whatever did succeed.
    if (!encoder || !m_stream || !m_codec || !m_frame || !m_packet) {
        release();
        return QStringLiteral("no AAC encoder");
    }
    m_smallLastFrame = (encoder->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;

    // Planar float with one channel, so data[0] holds every sample, as sendFrame copies them.
    m_codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m_codec->sample_rate = sampleRate;
    m_codec->bit_rate = bitRate;
    // One tick per sample: at 48000 Hz, pts 1024 is 1024/48000 s.
    m_codec->time_base = AVRational{1, sampleRate};
    av_channel_layout_default(&m_codec->ch_layout, 1);
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
        m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    if ((status = avcodec_open2(m_codec, encoder, nullptr)) < 0
        || (status = avcodec_parameters_from_context(m_stream->codecpar, m_codec)) < 0) {
        release();
        return QStringLiteral("AAC encoder: %1").arg(avError(status));
    }
    // write_header may still change the stream's time base, so drainPackets rescales each packet
    // from the codec's.
    m_stream->time_base = m_codec->time_base;

    if ((status = avio_open(&m_format->pb, nativePath.constData(), AVIO_FLAG_WRITE)) < 0) {
        release();
        return QStringLiteral("%1: %2").arg(path, avError(status));
    }
    AVDictionary *options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    status = avformat_write_header(m_format, &options);
    av_dict_free(&options);
    if (status < 0) {
        release();
        // avio_open already created the file, so a failed header removes it rather than leaving an
        // empty one behind.
        QFile::remove(path);
        return QStringLiteral("%1: %2").arg(path, avError(status));
    }

    m_frame->format = AV_SAMPLE_FMT_FLTP;
    m_frame->sample_rate = sampleRate;
    av_channel_layout_default(&m_frame->ch_layout, 1);
    return std::nullopt;
}

void LibavAacEncoder::write(const qint16 *samples, qsizetype count)
{
    if (!m_format || count <= 0)
        return;
    // Counted even after a failure, so a recording that did get input does not receive the silent
    // frame in finish().
    m_samplesWritten += count;
    if (m_failed)
        return;
    const size_t start = m_pending.size();
    m_pending.resize(start + static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i)
        m_pending[start + static_cast<size_t>(i)] = static_cast<float>(samples[i]) / 32768.0f;
    encodePending(false);
}

void LibavAacEncoder::encodePending(bool flushPartialFrame)
{
    // frame_size comes from avcodec_open2. With 1024 and 2500 pending samples, two frames are sent
    // and 452 samples stay.
    const size_t frameSize = static_cast<size_t>(m_codec->frame_size);
    size_t offset = 0;
    while (!m_failed && m_pending.size() - offset >= frameSize) {
        sendFrame(m_pending.data() + offset, static_cast<int>(frameSize));
        offset += frameSize;
    }
    // Only finish() flushes the remainder: as a short frame when the encoder allows it, otherwise
    // zero-padded to a full frame.
    if (flushPartialFrame && !m_failed && offset < m_pending.size()) {
        const int rest = static_cast<int>(m_pending.size() - offset);
        if (m_smallLastFrame) {
            sendFrame(m_pending.data() + offset, rest);
        } else {
            std::vector<float> padded(frameSize, 0.0f);
            std::copy_n(m_pending.data() + offset, rest, padded.data());
            sendFrame(padded.data(), static_cast<int>(frameSize));
        }
        offset = m_pending.size();
    }
    // Drops everything sent in one erase rather than after each frame.
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(offset));
}

bool LibavAacEncoder::sendFrame(const float *samples, int count)
{
    // av_frame_unref also clears the format fields, hence they are set again before
    // av_frame_get_buffer allocates nb_samples floats.
    av_frame_unref(m_frame);
    m_frame->format = AV_SAMPLE_FMT_FLTP;
    m_frame->sample_rate = m_sampleRate;
    av_channel_layout_default(&m_frame->ch_layout, 1);
    m_frame->nb_samples = count;
    int status = av_frame_get_buffer(m_frame, 0);
    if (status >= 0) {
        std::memcpy(m_frame->data[0], samples, sizeof(float) * static_cast<size_t>(count));
        m_frame->pts = m_nextPts;
        m_nextPts += count;
        status = avcodec_send_frame(m_codec, m_frame);
    }
    if (status < 0) {
        m_failed = true;
        log(QStringLiteral("Audio encoding failed: %1").arg(avError(status)));
        return false;
    }
    // Each sent frame is followed by draining, so packets do not pile up inside the encoder.
    return drainPackets();
}

bool LibavAacEncoder::drainPackets()
{
    for (;;) {
        int status = avcodec_receive_packet(m_codec, m_packet);
        // EAGAIN means the encoder wants more input; EOF follows the null frame sent by finish().
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return true;
        if (status >= 0) {
            // Packet times are in 1/sampleRate ticks and must be converted to the stream's time
            // base, which the muxer may have changed.
            av_packet_rescale_ts(m_packet, m_codec->time_base, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            status = av_interleaved_write_frame(m_format, m_packet);
        }
        if (status < 0) {
            m_failed = true;
            log(QStringLiteral("Writing the recording failed: %1").arg(avError(status)));
            return false;
        }
    }
}

void LibavAacEncoder::finish()
{
    if (!m_format)
        return;
    // A stop before the first buffer would leave a file without an audio track, which
    // players and the upload reject; one frame of silence keeps it a valid recording.
    if (m_samplesWritten == 0 && m_pending.empty())
        m_pending.assign(static_cast<size_t>(m_codec->frame_size), 0.0f);
    // The remainder goes first, then a null frame flushes the packets the encoder still holds
    // back.
    encodePending(true);
    if (!m_failed && avcodec_send_frame(m_codec, nullptr) >= 0)
        drainPackets();
    // The index is written even after an encoder failure, so what was encoded stays playable.
    const int status = av_write_trailer(m_format);
    if (status < 0)
        log(QStringLiteral("Finishing the recording failed: %1").arg(avError(status)));
    release();
}

void LibavAacEncoder::release()
{
    // pb is closed before the context is freed. The free calls accept null, so release() also
    // works on a partly opened state.
    if (m_format && m_format->pb)
        avio_closep(&m_format->pb);
    avformat_free_context(m_format);
    m_format = nullptr;
    m_stream = nullptr;
    avcodec_free_context(&m_codec);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    m_pending.clear();
}

} // namespace

} // namespace tindrel

// A new encoder per call, or null for a module of another build.
extern "C" Q_DECL_EXPORT tindrel::AacEncoding *tindrel_create_aac_encoding(int version,
                                                                           tindrel::AacEncoding::LogSink log)
{
    if (version != tindrel::aacEncodingVersion)
        return nullptr;
    return new tindrel::LibavAacEncoder(log);
}
