#pragma once

#include "HttpReply.h"
#include "HttpRequest.h"
#include "functions/FunctionCall.h"

#include <QList>

#include <functional>

namespace tindrel::localbackend {

class RecognitionQueue;
class SpeechRecognizer;

// `POST /v1/audio/transcriptions`, the OpenAI-compatible speech-to-text endpoint, answered by
// this server's own recogniser (pocketsphinx): multipart with a "file" part ("model",
// "response_format" and the rest are accepted and ignored); {"text"} on success, OpenAI's
// {"error": {"message", "type"}} otherwise (400 for audio that cannot be decoded, 503 when
// no model is installed or the workers stay busy). It lets the deployable backend's functions
// recognise speech here in the tests, with the texts the test controls queued taking
// precedence as they do for "transcribe".
class TranscriptionEndpoint {
public:
    using Respond = std::function<void(const HttpReply &)>;
    static inline const QString path = QStringLiteral("/v1/audio/transcriptions");

    TranscriptionEndpoint(const SpeechRecognizer &recognizer, RecognitionQueue &recognition,
                          QList<QueuedTranscript> &queuedTranscripts);

    void handle(const HttpRequest &request, const Respond &respond);

private:
    const SpeechRecognizer &m_recognizer;
    RecognitionQueue &m_recognition;
    QList<QueuedTranscript> &m_queued;
};

} // namespace tindrel::localbackend
