#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tindrel {

// The AAC encoder as the recorder sees it. Its implementation lives in a module of its own
// (libtindrel_aac.so) that AacFileWriter loads on first use: the codec library drags in a
// hundred shared libraries that would otherwise be resolved at every launch of the app.
// The module reports failures as values, never by throwing across the library boundary.
class AacEncoding {
public:
    // Receives the encoder's failure notes (for the log).
    using LogSink = void (*)(const QString &message);

    AacEncoding() = default;
    virtual ~AacEncoding() = default;
    AacEncoding(const AacEncoding &) = delete;
    AacEncoding &operator=(const AacEncoding &) = delete;

    // Creates the file and writes its header; returns what went wrong when the file or the
    // encoder cannot be set up (then nothing is left open).
    virtual std::optional<QString> open(const QString &path, int sampleRate, int bitRate) = 0;
    // Appends samples; after an encoder failure (logged once) the rest is dropped.
    virtual void write(const qint16 *samples, qsizetype count) = 0;
    // Flushes the encoder and writes the index. Idempotent.
    virtual void finish() = 0;
    virtual bool isOpen() const = 0;
};

// The module's one exported function; `version` guards against a module of another build.
using CreateAacEncoding = AacEncoding *(*)(int version, AacEncoding::LogSink log);
inline constexpr char createAacEncodingSymbol[] = "tindrel_create_aac_encoding";
inline constexpr int aacEncodingVersion = 1;

} // namespace tindrel
