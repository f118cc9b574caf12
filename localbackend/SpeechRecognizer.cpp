#include "SpeechRecognizer.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMutex>

#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>
}

#include <cstring>
#include <memory>
#include <vector>

namespace tindrel::localbackend {
namespace {

constexpr int sampleRate = 16000;
// Longer input than this is refused rather than decoded into memory.
constexpr qint64 maxSamples = static_cast<qint64>(sampleRate) * 20 * 60;
// What a recording of speech can plausibly be; anything outside is refused before decoding,
// since an absurd rate makes a tiny frame resample into gigabytes.
constexpr int minInputRate = 4000;
constexpr int maxInputRate = 384000;
constexpr int maxInputChannels = 8;
// The codecs the app and its tests send; other decoders are never opened for an upload.
constexpr const char *codecWhitelist = "aac,mp3,mp3float,opus,libopus,vorbis,flac,pcm_s16le,pcm_s16be,pcm_s24le,"
                                       "pcm_s32le,pcm_f32le,pcm_u8";
constexpr int ioBufferSize = 32 * 1024;
// Decoding even the longest accepted recording takes a few seconds; past this it is hostile.
constexpr qint64 decodeTimeLimitMs = qint64{60} * 1000;

bool isAllowedCodec(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_OPUS:
    case AV_CODEC_ID_VORBIS:
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_U8:
        return true;
    default:
        return false;
    }
}

bool isSaneFormat(int rate, int channels)
{
    return rate >= minInputRate && rate <= maxInputRate && channels >= 1 && channels <= maxInputChannels;
}

struct MemorySource {
    const QByteArray *data = nullptr;
    qint64 position = 0;
};

// Ends a decode that runs too long or is no longer wanted; libav polls it between reads,
// the frame loop between frames.
struct Deadline {
    QDeadlineTimer timer;
    const std::atomic_bool *stop = nullptr;
    bool stopped() const { return stop && stop->load(std::memory_order_relaxed); }
    bool expired() const { return stopped() || timer.hasExpired(); }
};

int interruptWhenExpired(void *opaque) { return static_cast<const Deadline *>(opaque)->expired() ? 1 : 0; }

int readPacket(void *opaque, uint8_t *buffer, int size)
{
    auto *source = static_cast<MemorySource *>(opaque);
    const qint64 left = source->data->size() - source->position;
    if (left <= 0)
        return AVERROR_EOF;
    const int count = static_cast<int>(qMin<qint64>(left, size));
    std::memcpy(buffer, source->data->constData() + source->position, static_cast<size_t>(count));
    source->position += count;
    return count;
}

int64_t seekPacket(void *opaque, int64_t offset, int whence)
{
    auto *source = static_cast<MemorySource *>(opaque);
    const qint64 size = source->data->size();
    if (whence == AVSEEK_SIZE)
        return size;
    qint64 target = offset;
    if ((whence & 3) == SEEK_CUR)
        target = source->position + offset;
    else if ((whence & 3) == SEEK_END)
        target = size + offset;
    if (target < 0 || target > size)
        return -1;
    source->position = target;
    return target;
}

struct FormatCloser {
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
struct IoCloser {
    void operator()(AVIOContext *io) const
    {
        av_freep(static_cast<void *>(&io->buffer));
        avio_context_free(&io);
    }
};
struct CodecCloser {
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct ResamplerCloser {
    void operator()(SwrContext *context) const { swr_free(&context); }
};
struct FrameCloser {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct PacketCloser {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

// Appends converted samples; false when the recording is too long. The output bound is
// computed in 64 bits and checked against what is left of the budget before anything is
// allocated, so no frame can make the buffer grow past the limit.
bool convert(SwrContext *resampler, const AVFrame *frame, QByteArray *samples)
{
    const int inputCount = frame ? frame->nb_samples : 0;
    const qint64 inputRate = frame ? frame->sample_rate : 0;
    qint64 capacity = 0;
    if (frame) {
        const qint64 pending = swr_get_delay(resampler, inputRate) + inputCount;
        capacity = av_rescale_rnd(pending, sampleRate, inputRate, AV_ROUND_UP) + 32;
    } else {
        capacity = swr_get_out_samples(resampler, 0);
    }
    if (capacity <= 0)
        return true;
    const qint64 held = samples->size() / 2;
    if (capacity > maxSamples - held + 32)
        return false;
    const qsizetype offset = samples->size();
    samples->resize(offset + static_cast<qsizetype>(capacity) * 2);
    auto *out = reinterpret_cast<uint8_t *>(samples->data() + offset);
    const int produced = swr_convert(resampler, &out, static_cast<int>(capacity),
                                     frame ? const_cast<const uint8_t **>(frame->extended_data) : nullptr, inputCount);
    samples->resize(offset + static_cast<qsizetype>(qMax(0, produced)) * 2);
    return samples->size() / 2 <= maxSamples;
}

// The input format a resampler was built for.
struct ResamplerInput {
    AVChannelLayout layout{};
    int format = -1;
    int rate = 0;

    ResamplerInput() = default;
    ResamplerInput(const ResamplerInput &) = delete;
    ResamplerInput &operator=(const ResamplerInput &) = delete;
    ~ResamplerInput() { av_channel_layout_uninit(&layout); }

    bool matches(const AVFrame *frame) const
    {
        return frame->format == format && frame->sample_rate == rate
               && av_channel_layout_compare(&layout, &frame->ch_layout) == 0;
    }
    bool take(const AVFrame *frame)
    {
        format = frame->format;
        rate = frame->sample_rate;
        return av_channel_layout_copy(&layout, &frame->ch_layout) >= 0;
    }
};

// Recognition steps of half a second, so a stop request is seen within one step.
constexpr qsizetype recognitionStep = sampleRate / 2;

// pocketsphinx keeps its log target in a global that a decoder's "-logfn" replaces (closing
// the old file under any decoder still writing to it); logging is switched off once for the
// process instead, so decoders can run side by side. Loading a model stays one at a time.
QMutex g_modelLoadLock;

// Recognition runs in steps so it can be stopped, and a decoder fed in steps normalises its
// cepstra with a running mean that starts from the model's guess: the first seconds are then
// badly heard. The mean over the whole recording (what a single full pass would use) is
// computed first, with the decoder's own front end, and the running mean starts from it.
// False when stopped.
bool primeCepstralMean(ps_decoder_t *decoder, const int16 *data, qsizetype count, const std::atomic_bool *stop)
{
    fe_t *frontEnd = ps_get_fe(decoder);
    feat_t *features = ps_get_feat(decoder);
    if (!frontEnd || !features || !features->cmn_struct)
        return true;
    const int width = fe_get_output_size(frontEnd);
    constexpr int32 blockFrames = 256;
    std::vector<mfcc_t> storage(static_cast<size_t>(blockFrames) * static_cast<size_t>(width));
    std::vector<mfcc_t *> rows(blockFrames);
    for (int32 i = 0; i < blockFrames; ++i)
        rows[static_cast<size_t>(i)] = storage.data() + static_cast<ptrdiff_t>(i) * width;
    std::vector<double> sum(static_cast<size_t>(width), 0.0);
    qint64 frames = 0;
    auto add = [&](int32 produced) {
        for (int32 f = 0; f < produced; ++f) {
            for (int c = 0; c < width; ++c)
                sum[static_cast<size_t>(c)] += rows[static_cast<size_t>(f)][c];
        }
        frames += produced;
    };
    if (fe_start_utt(frontEnd) < 0)
        return true;
    const int16 *next = data;
    size_t left = static_cast<size_t>(count);
    while (left > 0) {
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
        int32 produced = blockFrames;
        if (fe_process_frames(frontEnd, &next, &left, rows.data(), &produced, nullptr) < 0)
            return true;
        add(produced);
        if (produced == 0 && left > 0)
            break;
    }
    int32 last = 0;
    fe_end_utt(frontEnd, rows[0], &last);
    add(last);
    if (frames > 0) {
        std::vector<mfcc_t> mean(static_cast<size_t>(width));
        for (int c = 0; c < width; ++c)
            mean[static_cast<size_t>(c)] =
                static_cast<mfcc_t>(sum[static_cast<size_t>(c)] / static_cast<double>(frames));
        cmn_live_set(features->cmn_struct, mean.data());
    }
    return true;
}

void silencePocketsphinx()
{
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

} // namespace

QString SpeechRecognizer::defaultModelDir() { return QStringLiteral("/usr/share/pocketsphinx/model/en-us"); }

SpeechRecognizer::SpeechRecognizer(const QString &modelDir) : m_modelDir(modelDir) {}

bool SpeechRecognizer::isAvailable() const
{
    return QFileInfo(m_modelDir + QStringLiteral("/en-us")).isDir()
           && QFileInfo(m_modelDir + QStringLiteral("/en-us.lm.bin")).isFile()
           && QFileInfo(m_modelDir + QStringLiteral("/cmudict-en-us.dict")).isFile();
}

bool SpeechRecognizer::decodeAudio(const QByteArray &audio, QByteArray *samples, QString *error,
                                   const std::atomic_bool *stop)
{
    samples->clear();
    const Deadline deadline{QDeadlineTimer(decodeTimeLimitMs), stop};
    MemorySource source{&audio, 0};
    auto *ioBuffer = static_cast<unsigned char *>(av_malloc(ioBufferSize));
    std::unique_ptr<AVIOContext, IoCloser> io(
        avio_alloc_context(ioBuffer, ioBufferSize, 0, &source, &readPacket, nullptr, &seekPacket));
    if (!io) {
        av_free(ioBuffer);
        *error = QStringLiteral("out of memory");
        return false;
    }
    AVFormatContext *rawFormat = avformat_alloc_context();
    rawFormat->pb = io.get();
    rawFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
    rawFormat->interrupt_callback = {&interruptWhenExpired, const_cast<Deadline *>(&deadline)};
    // Only the audio containers the app uploads: playlist and concat formats would make an
    // upload open other files or URLs on its behalf. The codec list also binds the decoders
    // the demuxer opens while probing.
    AVDictionary *openOptions = nullptr;
    av_dict_set(&openOptions, "format_whitelist", "mov,mp3,wav,ogg,matroska", 0);
    av_dict_set(&openOptions, "codec_whitelist", codecWhitelist, 0);
    int status = avformat_open_input(&rawFormat, nullptr, nullptr, &openOptions);
    av_dict_free(&openOptions);
    if (status < 0) {
        *error = QStringLiteral("The upload is not a readable audio file (%1)").arg(avError(status));
        return false; // avformat_open_input freed the context
    }
    std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
    status = avformat_find_stream_info(format.get(), nullptr);
    if (status < 0) {
        *error = QStringLiteral("The audio stream cannot be read (%1)").arg(avError(status));
        return false;
    }
    const AVCodec *codec = nullptr;
    const int streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (streamIndex < 0 || !codec) {
        *error = QStringLiteral("The file has no audio stream");
        return false;
    }
    const AVCodecParameters *parameters = format->streams[streamIndex]->codecpar;
    if (parameters->codec_type != AVMEDIA_TYPE_AUDIO || !isAllowedCodec(parameters->codec_id)) {
        *error = QStringLiteral("The audio codec is not supported");
        return false;
    }
    if (!isSaneFormat(parameters->sample_rate, parameters->ch_layout.nb_channels)) {
        *error = QStringLiteral("The audio format is not supported (%1 Hz, %2 channels)")
                     .arg(parameters->sample_rate)
                     .arg(parameters->ch_layout.nb_channels);
        return false;
    }
    std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(codec));
    AVDictionary *codecOptions = nullptr;
    av_dict_set(&codecOptions, "codec_whitelist", codecWhitelist, 0);
    const bool opened = decoder && avcodec_parameters_to_context(decoder.get(), parameters) >= 0
                        && avcodec_open2(decoder.get(), codec, &codecOptions) >= 0;
    if (!opened) {
        av_dict_free(&codecOptions);
        *error = QStringLiteral("The audio codec cannot be opened");
        return false;
    }
    av_dict_free(&codecOptions);
    AVChannelLayout mono{};
    av_channel_layout_default(&mono, 1);
    // Set up for the format of the frames at hand; decoders may change channel count, rate
    // or sample format between frames (an MP3 switching from stereo to mono), so the
    // resampler is rebuilt whenever the frames stop matching it.
    std::unique_ptr<SwrContext, ResamplerCloser> resampler;
    ResamplerInput input;
    auto follow = [&](const AVFrame *next) -> bool {
        if (resampler && input.matches(next))
            return true;
        if (resampler && !convert(resampler.get(), nullptr, samples)) { // what the old one still holds
            *error = QStringLiteral("The recording is too long");
            return false;
        }
        resampler.reset();
        SwrContext *rawResampler = nullptr;
        if (!input.take(next)
            || swr_alloc_set_opts2(&rawResampler, &mono, AV_SAMPLE_FMT_S16, sampleRate, &input.layout,
                                   static_cast<AVSampleFormat>(input.format), input.rate, 0, nullptr)
                   < 0
            || swr_init(rawResampler) < 0) {
            swr_free(&rawResampler);
            *error = QStringLiteral("The audio cannot be resampled");
            return false;
        }
        resampler.reset(rawResampler);
        return true;
    };
    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());

    // Every frame is checked before it is resampled: a decoder may report another rate or
    // layout mid-stream, and a frame must fit what is left of the sample budget.
    auto take = [&](const AVFrame *next) -> bool {
        if (deadline.expired()) {
            *error = QStringLiteral("The recording takes too long to decode");
            return false;
        }
        if (next->nb_samples <= 0)
            return true;
        if (!isSaneFormat(next->sample_rate, next->ch_layout.nb_channels)) {
            *error = QStringLiteral("The audio format is not supported (%1 Hz, %2 channels)")
                         .arg(next->sample_rate)
                         .arg(next->ch_layout.nb_channels);
            return false;
        }
        if (!follow(next))
            return false;
        if (!convert(resampler.get(), next, samples)) {
            *error = QStringLiteral("The recording is too long");
            return false;
        }
        return true;
    };
    auto drain = [&]() -> bool {
        while ((status = avcodec_receive_frame(decoder.get(), frame.get())) >= 0) {
            const bool taken = take(frame.get());
            av_frame_unref(frame.get());
            if (!taken)
                return false;
        }
        return true;
    };
    while ((status = av_read_frame(format.get(), packet.get())) >= 0) {
        if (packet->stream_index == streamIndex && avcodec_send_packet(decoder.get(), packet.get()) >= 0 && !drain()) {
            av_packet_unref(packet.get());
            return false;
        }
        av_packet_unref(packet.get());
    }
    if (deadline.stopped()) {
        *error = QStringLiteral("The server is stopping");
        return false;
    }
    if (status == AVERROR_EXIT || deadline.expired()) {
        *error = QStringLiteral("The recording takes too long to decode");
        return false;
    }
    avcodec_send_packet(decoder.get(), nullptr);
    if (!drain())
        return false;
    if (resampler && !convert(resampler.get(), nullptr, samples)) {
        *error = QStringLiteral("The recording is too long");
        return false;
    }
    return true;
}

SpeechRecognizer::Result SpeechRecognizer::recognize(const QByteArray &audio, const std::atomic_bool *stop) const
{
    Result result;
    QByteArray samples;
    if (!decodeAudio(audio, &samples, &result.error, stop))
        return result;
    result.durationSeconds = static_cast<double>(samples.size()) / 2.0 / sampleRate;
    if (samples.isEmpty()) {
        result.ok = true;
        return result;
    }
    const QByteArray hmm = (m_modelDir + QStringLiteral("/en-us")).toLocal8Bit();
    const QByteArray lm = (m_modelDir + QStringLiteral("/en-us.lm.bin")).toLocal8Bit();
    const QByteArray dict = (m_modelDir + QStringLiteral("/cmudict-en-us.dict")).toLocal8Bit();

    silencePocketsphinx();
    auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
    QMutexLocker loadLocker(&g_modelLoadLock);
    cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                                   dict.constData(), nullptr);
    if (!config) {
        result.error = QStringLiteral("The speech model cannot be configured");
        return result;
    }
    // A fresh decoder per recording: results must not depend on earlier ones.
    ps_decoder_t *decoder = ps_init(config);
    loadLocker.unlock();
    if (!decoder) {
        cmd_ln_free_r(config);
        result.error = QStringLiteral("The speech model cannot be loaded");
        return result;
    }
    const auto *data = reinterpret_cast<const int16 *>(samples.constData());
    const qsizetype count = samples.size() / 2;
    primeCepstralMean(decoder, data, count, stop);
    ps_start_utt(decoder);
    for (qsizetype offset = 0; offset < count && !stopped(); offset += recognitionStep) {
        ps_process_raw(decoder, data + offset, static_cast<size_t>(qMin(recognitionStep, count - offset)), FALSE,
                       FALSE);
    }
    ps_end_utt(decoder);
    if (stopped()) {
        ps_free(decoder);
        cmd_ln_free_r(config);
        result.error = QStringLiteral("The server is stopping");
        return result;
    }
    int32 score = 0;
    const char *hypothesis = ps_get_hyp(decoder, &score);
    result.text = hypothesis ? QString::fromUtf8(hypothesis).simplified() : QString();
    result.ok = true;
    ps_free(decoder);
    cmd_ln_free_r(config);
    return result;
}

} // namespace tindrel::localbackend
