/*
 * Adapts the recognition queue to the speech-provider interface: submit passes the audio to the
 * queue, turns the queue's outcome into a provider outcome for the listener, and maps the queue's
 * admission answer one-to-one.
 */
#include "LocalSpeechProvider.h"

#include "RecognitionQueue.h"
#include "SpeechRecognizer.h"

namespace tindrel::localbackend {

bool LocalSpeechProvider::isAvailable() const { return m_recognizer.isAvailable(); }

SpeechProvider::Admission LocalSpeechProvider::submit(const QString &userId, const QString &key, const QString &,
                                                      const QByteArray &audio, Listener listener)
{
    const auto admission = m_queue.submit(userId, key, audio, [listener](const RecognitionQueue::Outcome &outcome) {
        Outcome result;
        // A wait time-out means no worker took the job in time, so it is reported as busy rather
        // than as audio that failed to decode.
        if (outcome.kind == RecognitionQueue::Outcome::Kind::TimedOut) {
            result.kind = Outcome::Kind::Busy;
        } else if (!outcome.result.ok) {
            result.kind = Outcome::Kind::Undecodable;
            result.message = outcome.result.error;
        } else {
            result.text = outcome.result.text;
            result.durationSeconds = outcome.result.durationSeconds;
        }
        listener(result);
    });
    switch (admission) {
    case RecognitionQueue::Admission::Queued:
        return Admission::Queued;
    case RecognitionQueue::Admission::UserBusy:
        return Admission::UserBusy;
    case RecognitionQueue::Admission::Full:
        break;
    }
    return Admission::Full;
}

} // namespace tindrel::localbackend
