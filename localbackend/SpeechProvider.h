#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace tindrel::localbackend {

// Where "transcribe" gets its text from: this server's own recogniser (LocalSpeechProvider)
// or any OpenAI-compatible service (OpenAiSpeechProvider), chosen by configuration.
class SpeechProvider {
public:
    struct Outcome {
        enum class Kind {
            Text,        // `text` holds the transcript (maybe empty: silence)
            Undecodable, // the audio itself was refused; `message` says why
            Busy,        // not started in time, or the service is overloaded: worth a retry
            Unavailable, // no model, or the service failed or cannot be reached
        };
        Kind kind = Kind::Text;
        QString text;
        QString message;
        double durationSeconds = 0; // of the audio, when the provider knows it
    };
    using Listener = std::function<void(const Outcome &)>;

    enum class Admission {
        Queued,   // the listener will be called (a request for a key already in work joins it)
        UserBusy, // this user has as much waiting as allowed
        Full,     // the provider takes no more now
    };

    virtual ~SpeechProvider() = default;

    virtual bool isAvailable() const = 0;
    // Recognises `audio` (stored under `key`, for `userId`, in processing `mode`). The listener
    // is called once, on the server's thread, unless admission fails.
    virtual Admission submit(const QString &userId, const QString &key, const QString &mode, const QByteArray &audio,
                             Listener listener) = 0;
};

} // namespace tindrel::localbackend
