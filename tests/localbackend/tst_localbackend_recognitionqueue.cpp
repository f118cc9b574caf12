// The recognition queue's idle hook, which the server uses to return freed memory: it runs
// once after the queue drains, never while a recognition waits or runs, and again after the
// next busy spell.
#include "RecognitionQueue.h"
#include "SpeechRecognizer.h"

#include "support/TestSupport.h"

#include <QTimer>
#include <QtEndian>

#include <cmath>
#include <numbers>

using namespace tindrel::localbackend;

namespace {

// Bytes no demuxer reads: the recognition fails at once, without the model.
const QByteArray notAudio = QByteArrayLiteral("not an audio file");

// Seconds of a tone as a 16 kHz mono WAV file: decoded and recognised with the real model,
// which takes far longer than the idle delays used here.
QByteArray toneWav(int seconds)
{
    constexpr quint32 rate = 16000;
    const quint32 dataSize = rate * static_cast<quint32>(seconds) * 2;
    QByteArray wav;
    auto put32 = [&wav](quint32 value) {
        const quint32 le = qToLittleEndian(value);
        wav.append(reinterpret_cast<const char *>(&le), 4);
    };
    auto put16 = [&wav](quint16 value) {
        const quint16 le = qToLittleEndian(value);
        wav.append(reinterpret_cast<const char *>(&le), 2);
    };
    wav.append("RIFF");
    put32(36 + dataSize);
    wav.append("WAVEfmt ");
    put32(16);
    put16(1); // PCM
    put16(1); // mono
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    wav.append("data");
    put32(dataSize);
    for (quint32 i = 0; i < dataSize / 2; ++i)
        put16(static_cast<quint16>(static_cast<qint16>(
            8000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / static_cast<double>(rate)))));
    return wav;
}

} // namespace

class TestRecognitionQueue : public QObject {
    Q_OBJECT

private slots:
    // Several users' work in one spell is one idle call, after the last outcome; new work
    // after it earns another.
    void idleRunsOnceAfterTheQueueDrains()
    {
        const SpeechRecognizer recognizer(QStringLiteral("/nonexistent-model"));
        RecognitionQueue::Limits limits;
        limits.workers = 1;
        limits.idleDelayMs = 20;
        RecognitionQueue queue(recognizer, limits);
        int idles = 0;
        queue.setIdleHandler([&idles] { ++idles; });

        QList<int> idlesSeenByOutcomes;
        const auto listener = [&](const RecognitionQueue::Outcome &outcome) {
            QVERIFY(!outcome.result.ok);
            idlesSeenByOutcomes.append(idles);
        };
        for (const char *user : {"a", "b", "c"})
            QCOMPARE(queue.submit(QString::fromLatin1(user), QStringLiteral("key"), notAudio, listener),
                     RecognitionQueue::Admission::Queued);
        QTRY_COMPARE(idles, 1);
        QCOMPARE(idlesSeenByOutcomes, QList<int>({0, 0, 0}));
        QTest::qWait(100);
        QCOMPARE(idles, 1);

        QCOMPARE(queue.submit(QStringLiteral("a"), QStringLiteral("again"), notAudio, listener),
                 RecognitionQueue::Admission::Queued);
        QTRY_COMPARE(idles, 2);
        QCOMPARE(idlesSeenByOutcomes.size(), 4);
    }

    // A recognition submitted while the idle call is pending (and running longer than its
    // delay) holds it off until that recognition is done.
    void idleWaitsForWorkThatArrivesDuringTheDelay()
    {
        const SpeechRecognizer recognizer;
        if (!recognizer.isAvailable())
            QSKIP("the pocketsphinx model is needed (scripts/install-deps)");
        RecognitionQueue::Limits limits;
        limits.workers = 1;
        limits.idleDelayMs = 200;
        RecognitionQueue queue(recognizer, limits);
        int idles = 0;
        queue.setIdleHandler([&idles] { ++idles; });

        const QByteArray tone = toneWav(3);
        bool recognised = false;
        int idlesWhenRecognised = -1;
        queue.submit(QStringLiteral("a"), QStringLiteral("first"), notAudio, [&](const RecognitionQueue::Outcome &) {
            // Once this outcome is delivered the queue is empty and the idle call pending.
            QTimer::singleShot(0, &queue, [&] {
                queue.submit(QStringLiteral("b"), QStringLiteral("tone"), tone,
                             [&](const RecognitionQueue::Outcome &outcome) {
                                 recognised = outcome.result.ok;
                                 idlesWhenRecognised = idles;
                             });
            });
        });
        QTRY_VERIFY_WITH_TIMEOUT(idlesWhenRecognised >= 0, 60000);
        QVERIFY(recognised);
        QCOMPARE(idlesWhenRecognised, 0);
        QTRY_COMPARE(idles, 1);
    }
};

QTEST_GUILESS_MAIN(TestRecognitionQueue)
#include "tst_localbackend_recognitionqueue.moc"
