#pragma once

#include "SpeechProvider.h"

namespace tindrel::localbackend {

class RecognitionQueue;
class SpeechRecognizer;

// This server's own recogniser (pocketsphinx) on the recognition queue's workers; the mode
// makes no difference to it.
class LocalSpeechProvider : public SpeechProvider {
public:
    LocalSpeechProvider(const SpeechRecognizer &recognizer, RecognitionQueue &queue)
        : m_recognizer(recognizer), m_queue(queue)
    {}

    bool isAvailable() const override;
    Admission submit(const QString &userId, const QString &key, const QString &mode, const QByteArray &audio,
                     Listener listener) override;

private:
    const SpeechRecognizer &m_recognizer;
    RecognitionQueue &m_queue;
};

} // namespace tindrel::localbackend
