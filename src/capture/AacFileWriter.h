#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

namespace tindrel {

class AacEncoding;

// Encodes 16-bit mono PCM into AAC-LC inside an MPEG-4 audio file (.m4a, "ipod" muxer with
// faststart, so players and HTTP range readers find the index first). The file is complete
// and playable once finish() has run; the destructor finishes an open file.
// The encoder itself is a module loaded on the first open() (or by preload()), so that
// launching the app does not resolve the codec library and its dependencies.
class AacFileWriter {
public:
    static constexpr int sampleRate = 44100;
    // Mono speech at the encoder's "high" quality.
    static constexpr int bitRate = 96000;

    AacFileWriter();
    ~AacFileWriter();
    AacFileWriter(const AacFileWriter &) = delete;
    AacFileWriter &operator=(const AacFileWriter &) = delete;

    // Creates the file and writes its header; throws RecordingServiceError
    // (recordingFileUnwritable) when the file or the encoder cannot be set up.
    void open(const QString &path);
    // Appends samples; encoder failures are logged once and the rest is dropped, so a
    // capture never ends in a crash or a half-written index.
    void write(const qint16 *samples, qsizetype count);
    // Flushes the encoder and writes the index. Idempotent.
    void finish();

    bool isOpen() const;
    qint64 samplesWritten() const { return m_samplesWritten; }

    // Loads the encoder module on a worker thread, so the first capture does not wait for it.
    // Safe to call any number of times, from the main thread.
    static void preload();

private:
    std::unique_ptr<AacEncoding> m_encoder;
    qint64 m_samplesWritten = 0;
};

} // namespace tindrel
