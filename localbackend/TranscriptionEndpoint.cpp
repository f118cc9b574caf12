/*
 * Answers an OpenAI-style transcription request in steps: non-POST gets 405, a missing or empty
 * multipart "file" part gets 400, then the first queued test transcript is served if there is one,
 * and otherwise the audio goes to the recognition queue. `respond` may run later, from a timer or
 * the queue's callback, so it is copied into those lambdas rather than captured by reference.
 */
#include "TranscriptionEndpoint.h"

#include "MultipartForm.h"
#include "RecognitionQueue.h"
#include "SpeechRecognizer.h"

#include <QTimer>
#include <QUuid>

namespace tindrel::localbackend {
namespace {

HttpReply openAiError(int status, const QString &type, const QString &message)
{
    return HttpReply::json(status, QJsonObject{{"error", QJsonObject{{"message", message}, {"type", type}}}});
}

} // namespace

TranscriptionEndpoint::TranscriptionEndpoint(const SpeechRecognizer &recognizer, RecognitionQueue &recognition,
                                             QList<QueuedTranscript> &queuedTranscripts)
    : m_recognizer(recognizer), m_recognition(recognition), m_queued(queuedTranscripts)
{}

void TranscriptionEndpoint::handle(const HttpRequest &request, const Respond &respond)
{
    if (request.method != "POST") {
        respond(openAiError(405, QStringLiteral("invalid_request_error"), QStringLiteral("Use POST")));
        return;
    }
    // A body that does not parse as multipart gives no form and falls into the same 400 as a
    // missing or empty file part.
    const auto form = MultipartForm::parse(request.header("content-type"), request.body);
    const MultipartForm::Part *file = form ? form->part(QStringLiteral("file")) : nullptr;
    if (!file || file->data.isEmpty()) {
        respond(openAiError(400, QStringLiteral("invalid_request_error"),
                            QStringLiteral("A multipart body with a \"file\" part is required")));
        return;
    }
    // Queued texts take effect before the model check, so tests that seed them need no model, and
    // the audio is never decoded; each request consumes one, first in first out.
    if (!m_queued.isEmpty()) {
        const QueuedTranscript next = m_queued.takeFirst();
        const HttpReply reply = HttpReply::json(200, QJsonObject{{"text", next.text}});
        // The reply is built now and copied into the timer lambda; a delay of 0 or less answers at
        // once.
        if (next.delayMs > 0)
            QTimer::singleShot(next.delayMs, [respond, reply] { respond(reply); });
        else
            respond(reply);
        return;
    }
    if (!m_recognizer.isAvailable()) {
        respond(openAiError(503, QStringLiteral("server_error"),
                            QStringLiteral("The speech recognition model is not installed")));
        return;
    }
    // Each request is its own queue user: the callers (functions) keep their users' turns.
    const QString caller = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const auto admission =
        m_recognition.submit(caller, caller, file->data, [respond](const RecognitionQueue::Outcome &outcome) {
            // A timeout answers the same 503 "busy" as a refused admission; a failed recognition
            // becomes a 400 carrying the recogniser's own error text.
            if (outcome.kind == RecognitionQueue::Outcome::Kind::TimedOut) {
                respond(openAiError(503, QStringLiteral("server_error"), QStringLiteral("The recogniser is busy")));
                return;
            }
            if (!outcome.result.ok) {
                respond(openAiError(400, QStringLiteral("invalid_request_error"), outcome.result.error));
                return;
            }
            respond(HttpReply::json(200, QJsonObject{{"text", outcome.result.text}}));
        });
    // Any admission other than Queued answers 503 at once.
    if (admission != RecognitionQueue::Admission::Queued)
        respond(openAiError(503, QStringLiteral("server_error"), QStringLiteral("The recogniser is busy")));
}

} // namespace tindrel::localbackend
