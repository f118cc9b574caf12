#pragma once

#include "SpeechProvider.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

namespace tindrel::localbackend {

// Any OpenAI-compatible speech-to-text service: POST <base>/audio/transcriptions, multipart
// with "file", "model" and "response_format" = "json", answered {"text"}. A refusal of the
// audio (400, 415, 422) is undecodable, 429 and 503 are busy, anything else (or no answer
// within the time-out) is unavailable. Keys travel only in the Authorization header.
class OpenAiSpeechProvider : public QObject, public SpeechProvider {
public:
    struct Settings {
        QUrl baseUrl; // up to and including "/v1"
        QByteArray apiKey;
        QString model = QStringLiteral("whisper-1");
        int timeoutMs = 120000;
    };

    explicit OpenAiSpeechProvider(Settings settings, QObject *parent = nullptr);

    bool isAvailable() const override { return m_settings.baseUrl.isValid(); }
    Admission submit(const QString &userId, const QString &key, const QString &mode, const QByteArray &audio,
                     Listener listener) override;

private:
    Settings m_settings;
    QNetworkAccessManager m_network;
};

} // namespace tindrel::localbackend
