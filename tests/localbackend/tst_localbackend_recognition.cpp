// Sharing the recogniser between users: one user's long recording must not hold up another
// user's short clip, one user cannot queue without bound, a recognition that cannot start in
// time is answered with a status the client retries, a retried request joins the pending one
// instead of adding a row, and stopping the server does not wait for a running recognition.
// The latency figures are printed, not asserted; the assertions are about order and status.
#include "support/BackendProcess.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

using namespace tindrel::test;

class TestLocalBackendRecognition : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QByteArray m_long;  // a long recording: its recognition takes a while
    QByteArray m_short; // two seconds of tone
    QNetworkAccessManager m_network;

    QByteArray ffmpeg(const QStringList &arguments, const QString &name)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        if (program.isEmpty())
            return {};
        const QString path = m_dir.filePath(name);
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, QStringList{QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")}
                                   + arguments + QStringList{path});
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            qWarning().noquote() << process.readAll();
            return {};
        }
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Uploads `audio` through an upload URL; the store key, or empty on failure.
    static QString upload(const BackendProcess &backend, const TestAccount &account, const QByteArray &audio)
    {
        const HttpResult slot = backend.function(
            QStringLiteral("transcribe"), account.token,
            QJsonObject{{"action", "get_upload_url"}, {"filename", "take.m4a"}, {"file_size", audio.size()}});
        if (slot.status != 200)
            return {};
        if (backend.send("PUT", slot.json().value("uploadUrl").toString(), audio, {{"apikey", {}}}).status != 200)
            return {};
        return slot.json().value("storeKey").toString();
    }

    // Asks for the transcription of `key` without waiting for it.
    std::unique_ptr<QNetworkReply> startTranscription(const BackendProcess &backend, const TestAccount &account,
                                                      const QString &key)
    {
        QNetworkRequest request(QUrl(backend.baseUrl() + QStringLiteral("/functions/v1/transcribe")));
        request.setRawHeader("apikey", backend.anonKey());
        request.setRawHeader("Authorization", "Bearer " + account.token);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        request.setTransferTimeout(300000);
        return std::unique_ptr<QNetworkReply>(m_network.post(
            request, QJsonDocument(QJsonObject{{"action", "transcribe_stored"}, {"file_key", key}, {"mode", "fast"}})
                         .toJson(QJsonDocument::Compact)));
    }

    static int statusOf(QNetworkReply *reply)
    {
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    // Waits until the server has answered `reply` (or `timeoutMs` passed).
    static bool waitFor(QNetworkReply *reply, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!reply->isFinished() && timer.elapsed() < timeoutMs)
            QTest::qWait(20);
        return reply->isFinished();
    }

    static int historyCount(const BackendProcess &backend, const TestAccount &account)
    {
        return backend.function(QStringLiteral("history"), account.token, QJsonObject{{"limit", 50}})
            .json()
            .value("pageInfo")
            .toObject()
            .value("totalCount")
            .toInt();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // About fifty seconds of speech: what takes the recogniser long is speech, not noise.
        const QString flite = QStandardPaths::findExecutable(QStringLiteral("flite"));
        QVERIFY2(!flite.isEmpty(), "flite is needed (scripts/install-deps)");
        const QString speech = m_dir.filePath(QStringLiteral("speech.wav"));
        QProcess say;
        say.start(flite, {QStringLiteral("-t"),
                          QStringLiteral("The quick brown fox jumps over the lazy dog. Please transcribe this "
                                         "recording today, and tell me what the weather will be like tomorrow."),
                          QStringLiteral("-o"), speech});
        QVERIFY(say.waitForFinished(60000) && say.exitCode() == 0);
        m_long = ffmpeg({QStringLiteral("-stream_loop"), QStringLiteral("5"), QStringLiteral("-i"), speech,
                         QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                         QStringLiteral("-b:a"), QStringLiteral("32k"), QStringLiteral("-f"), QStringLiteral("mp4")},
                        QStringLiteral("long.m4a"));
        m_short = ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("sine=frequency=440:duration=2"), QStringLiteral("-ac"), QStringLiteral("1"),
                          QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-f"), QStringLiteral("mp4")},
                         QStringLiteral("short.m4a"));
        QVERIFY2(!m_long.isEmpty() && !m_short.isEmpty(), "ffmpeg is needed (scripts/install-deps)");
    }

    // One user's long recording runs; another user's short clip is answered long before it,
    // and the first user's further recordings are limited: two may wait, a third is refused.
    void oneUserCannotStarveAnother()
    {
        BackendProcess backend;
        QString error;
        QVERIFY2(backend.start(&error), qPrintable(error));
        const TestAccount heavy = backend.newAccount(QStringLiteral("heavy"));
        const TestAccount light = backend.newAccount(QStringLiteral("light"));

        // The short clip alone, for comparison.
        const QString warmKey = upload(backend, light, m_short);
        QVERIFY(!warmKey.isEmpty());
        QElapsedTimer alone;
        alone.start();
        const std::unique_ptr<QNetworkReply> warm = startTranscription(backend, light, warmKey);
        QVERIFY(waitFor(warm.get(), 120000));
        QCOMPARE(statusOf(warm.get()), 200);
        const qint64 aloneMs = alone.elapsed();

        QList<QString> heavyKeys;
        for (int i = 0; i < 4; ++i) {
            heavyKeys.append(upload(backend, heavy, m_long));
            QVERIFY(!heavyKeys.last().isEmpty());
        }
        const QString lightKey = upload(backend, light, m_short);
        QVERIFY(!lightKey.isEmpty());

        QElapsedTimer running;
        running.start();
        const std::unique_ptr<QNetworkReply> first = startTranscription(backend, heavy, heavyKeys.at(0));
        QTest::qWait(500); // its recognition has started
        // The same request again (a client retrying after its own time-out) joins it.
        const std::unique_ptr<QNetworkReply> again = startTranscription(backend, heavy, heavyKeys.at(0));
        std::vector<std::unique_ptr<QNetworkReply>> backlog;
        for (int i = 1; i < 4; ++i)
            backlog.push_back(startTranscription(backend, heavy, heavyKeys.at(i)));
        QVERIFY(waitFor(backlog.back().get(), 10000));
        QCOMPARE(statusOf(backlog.back().get()), 429);
        QCOMPARE(QJsonDocument::fromJson(backlog.back()->readAll()).object().value("error").toString(),
                 QStringLiteral("too_many_transcriptions"));

        QElapsedTimer shared;
        shared.start();
        const std::unique_ptr<QNetworkReply> clip = startTranscription(backend, light, lightKey);
        QVERIFY(waitFor(clip.get(), 240000));
        const qint64 sharedMs = shared.elapsed();
        const bool longStillRunning = !first->isFinished();
        QVERIFY(waitFor(first.get(), 240000));
        QVERIFY(waitFor(again.get(), 10000));
        qInfo("short clip alone: %lld ms; while another user's long recording is recognised: %lld ms; "
              "that recording took %lld ms",
              static_cast<long long>(aloneMs), static_cast<long long>(sharedMs),
              static_cast<long long>(running.elapsed()));
        QCOMPARE(statusOf(clip.get()), 200);
        QVERIFY2(longStillRunning, "the short clip waited for the other user's long recording");
        QCOMPARE(statusOf(first.get()), 200);
        QCOMPARE(statusOf(again.get()), 200);
        const QJsonObject one = QJsonDocument::fromJson(first->readAll()).object();
        const QJsonObject two = QJsonDocument::fromJson(again->readAll()).object();
        QCOMPARE(two.value("transcription_id"), one.value("transcription_id"));
        QCOMPARE(historyCount(backend, heavy), 1);
        // The two that waited are still queued or running; stopping must not wait for them.
        QElapsedTimer stopping;
        stopping.start();
        QCOMPARE(backend.stop(), 0);
        qInfo("stopped with two long recognitions pending in %lld ms", static_cast<long long>(stopping.elapsed()));
    }

    // With every worker busy, a clip that cannot start within the wait limit is answered
    // with 503 (which the client retries), not left to hang until the client gives up.
    void waitingTooLongIsAnsweredAsBusy()
    {
        BackendProcess backend({QStringLiteral("--recognition-workers"), QStringLiteral("1"),
                                QStringLiteral("--recognition-wait"), QStringLiteral("2")});
        QString error;
        QVERIFY2(backend.start(&error), qPrintable(error));
        const TestAccount heavy = backend.newAccount(QStringLiteral("heavy"));
        const TestAccount light = backend.newAccount(QStringLiteral("light"));
        const QString longKey = upload(backend, heavy, m_long);
        const QString shortKey = upload(backend, light, m_short);
        QVERIFY(!longKey.isEmpty() && !shortKey.isEmpty());

        const std::unique_ptr<QNetworkReply> first = startTranscription(backend, heavy, longKey);
        QTest::qWait(500);
        QElapsedTimer waited;
        waited.start();
        const std::unique_ptr<QNetworkReply> clip = startTranscription(backend, light, shortKey);
        QVERIFY(waitFor(clip.get(), 120000));
        qInfo("answered after %lld ms", static_cast<long long>(waited.elapsed()));
        QVERIFY2(!first->isFinished(), "the long recording finished first: the test proves nothing");
        QCOMPARE(statusOf(clip.get()), 503);
        QCOMPARE(QJsonDocument::fromJson(clip->readAll()).object().value("error").toString(),
                 QStringLiteral("recognizer_busy"));
        // The upload is kept, so the client's retry can still transcribe it.
        QCOMPARE(backend.stop(), 0);
    }

    // SIGTERM during a long recognition ends the server at once and cleanly.
    void stoppingDoesNotWaitForRecognition()
    {
        BackendProcess backend;
        QString error;
        QVERIFY2(backend.start(&error), qPrintable(error));
        const TestAccount heavy = backend.newAccount(QStringLiteral("heavy"));
        const QString key = upload(backend, heavy, m_long);
        QVERIFY(!key.isEmpty());
        const std::unique_ptr<QNetworkReply> running = startTranscription(backend, heavy, key);
        QTest::qWait(1500);
        QVERIFY(!running->isFinished());
        QElapsedTimer stopping;
        stopping.start();
        // Clean exit (0), not killed after the fixture's grace period (-1).
        QCOMPARE(backend.stop(), 0);
        qInfo("stopped during a recognition in %lld ms", static_cast<long long>(stopping.elapsed()));
    }

    // Configured with an OpenAI-compatible service (here another local backend's
    // /v1/audio/transcriptions), "transcribe" takes its text from there; the service's refusal
    // of the audio and its absence are told apart as the client needs.
    void anOpenAiCompatibleServiceRecognises()
    {
        BackendProcess service;
        QString error;
        QVERIFY2(service.start(&error), qPrintable(error));
        BackendProcess backend({QStringLiteral("--recognizer-url"), service.baseUrl() + QStringLiteral("/v1")});
        QVERIFY2(backend.start(&error), qPrintable(error));
        const TestAccount account = backend.newAccount(QStringLiteral("provider"));
        const auto transcribe = [&](const QByteArray &audio) {
            const QString key = upload(backend, account, audio);
            return backend.function(QStringLiteral("transcribe"), account.token,
                                    QJsonObject{{"action", "transcribe_stored"}, {"file_key", key}, {"mode", "fast"}});
        };

        service.control(QStringLiteral("/transcripts"), QJsonObject{{"texts", QJsonArray{"from the service"}}});
        const HttpResult done = transcribe(m_short);
        QCOMPARE(done.status, 200);
        QCOMPARE(done.json().value("text").toString(), QStringLiteral("from the service"));
        const QJsonArray sent = service.control("GET", QStringLiteral("/requests")).value("requests").toArray();
        QCOMPARE(sent.last().toObject().value("path").toString(), QStringLiteral("/v1/audio/transcriptions"));

        const HttpResult undecodable = transcribe(QByteArray(3000, 'x'));
        QCOMPARE(undecodable.status, 422);
        QCOMPARE(undecodable.json().value("error").toString(), QStringLiteral("audio_decode_failed"));

        QCOMPARE(service.stop(), 0);
        const HttpResult unreachable = transcribe(m_short);
        QCOMPARE(unreachable.status, 503);
        QCOMPARE(unreachable.json().value("error").toString(), QStringLiteral("recognizer_unavailable"));
        QCOMPARE(historyCount(backend, account), 1);
    }
};

TINDREL_TEST_GUILESS_MAIN(TestLocalBackendRecognition)
#include "tst_localbackend_recognition.moc"
