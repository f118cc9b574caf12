// Hostile uploads against the recogniser: files of a few kilobytes that claim absurd sample
// rates, hours of audio or codecs the app never sends. Each must be refused with the error
// the client reports as a failed transcription, cheaply, and without stalling other users.
// The figures (peak memory, CPU, another user's latency) are printed, not asserted.
#include "support/BackendProcess.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

#include <memory>

using namespace tindrel::test;

namespace {

// Copies the value's bytes as they lie in memory, four or two of them, into the header.
QByteArray le32(quint32 value) { return QByteArray(reinterpret_cast<const char *>(&value), 4); }
QByteArray le16(quint16 value) { return QByteArray(reinterpret_cast<const char *>(&value), 2); }

// A PCM WAV file with whatever header fields a hostile client likes.
QByteArray wav(quint32 rate, quint16 channels, quint16 bits, quint16 blockAlign, const QByteArray &data)
{
    // A 44-byte header: the RIFF size is 36 plus the data size, and the byte rate is rate times
    // blockAlign. Every field is written as given, so the 1 Hz row with blockAlign 65535 claims
    // 65,535 bytes per second and a single frame.
    return "RIFF" + le32(36 + data.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(channels) + le32(rate)
           + le32(rate * blockAlign) + le16(blockAlign) + le16(bits) + "data" + le32(data.size()) + data;
}

// The server process's peak resident memory (reset before each upload) and CPU time.
struct ProcessFigures {
    qint64 pid = 0;

    // Writing "5" to clear_refs resets the VmHWM high-water mark that peakKiB reads; if the file
    // cannot be opened, the peak stays as it was.
    void resetPeak() const
    {
        QFile refs(QStringLiteral("/proc/%1/clear_refs").arg(pid));
        if (refs.open(QIODevice::WriteOnly))
            refs.write("5");
    }
    // Parses a line such as "VmHWM:   12345 kB" to 12345; returns -1 when the file or the line is
    // missing.
    qint64 peakKiB() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
        return -1;
    }
    double cpuSeconds() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray text = stat.readAll();
        // Fields after the command name, which may hold spaces: utime and stime are 14 and 15.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // After the split the list starts at field 3, so field n is at index n - 3: utime (14) is
        // index 11 and stime (15) is index 12. The tick sum becomes seconds through the clock tick
        // rate.
        return static_cast<double>(fields.value(11).toLongLong() + fields.value(12).toLongLong())
               / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
};

} // namespace

class TestLocalBackendAudio : public QObject {
    Q_OBJECT

private:
    BackendProcess m_backend;
    QTemporaryDir m_dir;
    TestAccount m_attacker;
    // Sends the history requests that are timed while each upload is being processed.
    TestAccount m_bystander;

    // Runs ffmpeg to write `name` into the temporary directory and returns the file's bytes. It
    // returns an empty array when ffmpeg is not installed, fails, or runs past 60 seconds, and the
    // test turns empty data into a failure naming the tool. Merged channels let the warning show
    // ffmpeg's error text, and -y overwrites a file left by an earlier row.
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

    // Uploads `audio` for the attacker and asks for its transcription without waiting; the
    // reply is finished when the server has answered.
    std::unique_ptr<QNetworkReply> startTranscription(QNetworkAccessManager &network, const QByteArray &audio,
                                                      const QString &filename)
    {
        // Two blocking steps come first: asking for an upload slot and storing the bytes there.
        // Either failure gives a null pointer, which the caller's QVERIFY catches. Only the final
        // POST is asynchronous.
        const HttpResult slot = m_backend.function(
            QStringLiteral("transcribe"), m_attacker.token,
            QJsonObject{{"action", "get_upload_url"}, {"filename", filename}, {"file_size", audio.size()}});
        if (slot.status != 200)
            return {};
        if (m_backend.send("PUT", slot.json().value("uploadUrl").toString(), audio, {{"apikey", {}}}).status != 200)
            return {};
        QNetworkRequest request(QUrl(m_backend.baseUrl() + QStringLiteral("/functions/v1/transcribe")));
        request.setRawHeader("apikey", m_backend.anonKey());
        request.setRawHeader("Authorization", "Bearer " + m_attacker.token);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        // Matches the 120-second bound of the caller's loop.
        request.setTransferTimeout(120000);
        return std::unique_ptr<QNetworkReply>(
            network.post(request, QJsonDocument(QJsonObject{{"action", "transcribe_stored"},
                                                            {"file_key", slot.json().value("storeKey").toString()},
                                                            {"mode", "fast"}})
                                      .toJson(QJsonDocument::Compact)));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QString error;
        QVERIFY2(m_backend.start(&error), qPrintable(error));
        m_attacker = m_backend.newAccount(QStringLiteral("attacker"));
        m_bystander = m_backend.newAccount(QStringLiteral("bystander"));
        QVERIFY(!m_attacker.token.isEmpty() && !m_bystander.token.isEmpty());
    }

    void hostileAudioIsRefusedCheaply_data()
    {
        QTest::addColumn<QByteArray>("audio");
        QTest::addColumn<QString>("filename");
        // Text that must appear inside the refusal's message.
        QTest::addColumn<QString>("message");

        // One frame of 65,535 samples at 1 Hz resamples to a billion samples.
        QTest::newRow("1 Hz, one huge frame") << wav(1, 1, 8, 65535, QByteArray(65535, '\x80')) << "huge.wav"
                                              << "format is not supported";
        // Many ordinary frames at 1 Hz: each one would be half a minute of 16 kHz audio.
        QTest::newRow("1 Hz, many frames") << wav(1, 1, 16, 2, QByteArray(qsizetype{64} * 1024, '\0')) << "slow.wav"
                                           << "format is not supported";
        // 8192 bytes of 16-bit mono are 4096 samples, about one millisecond at the claimed 4 MHz.
        QTest::newRow("rate far too high") << wav(4000000, 1, 16, 2, QByteArray(8192, '\0')) << "fast.wav"
                                           << "format is not supported";
        // 64 channels of 16-bit samples give blockAlign 64 × 2 = 128, and the data holds 64 such
        // frames.
        QTest::newRow("too many channels")
            << wav(16000, 64, 16, 128, QByteArray(qsizetype{128} * 64, '\0')) << "wide.wav"
            << "format is not supported";

        // Silent mono at 4 kHz for 3600 s, coded as FLAC with 65,535-sample frames, so an hour
        // fits in a small file that must be refused for its length.
        const QByteArray hour =
            ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("anullsrc=r=4000:cl=mono"), QStringLiteral("-t"), QStringLiteral("3600"),
                    QStringLiteral("-c:a"), QStringLiteral("flac"), QStringLiteral("-frame_size"),
                    QStringLiteral("65535"), QStringLiteral("-f"), QStringLiteral("matroska")},
                   QStringLiteral("hour.mka"));
        QTest::newRow("an hour of silence in a few kilobytes") << hour << "hour.mka" << "too long";
        // One second of tone in a codec outside the app's set; the refusal must mention the codec.
        const QByteArray exotic = ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                          QStringLiteral("sine=frequency=440:duration=1"), QStringLiteral("-c:a"),
                                          QStringLiteral("adpcm_ms"), QStringLiteral("-f"), QStringLiteral("matroska")},
                                         QStringLiteral("exotic.mka"));
        QTest::newRow("a codec the app never sends") << exotic << "exotic.mka" << "codec";
    }

    void hostileAudioIsRefusedCheaply()
    {
        QFETCH(QByteArray, audio);
        QFETCH(QString, filename);
        QFETCH(QString, message);
        QVERIFY2(!audio.isEmpty(), "ffmpeg is needed (scripts/install-deps)");

        const ProcessFigures figures{m_backend.processId()};
        // Read before the reset, so it reports the high-water mark of everything the server did
        // earlier; after the reset, peakKiB covers only this upload.
        const qint64 peakBefore = figures.peakKiB();
        figures.resetPeak();
        const double cpuBefore = figures.cpuSeconds();
        QElapsedTimer wall;
        wall.start();

        // Declared before the reply, so the reply is destroyed first.
        QNetworkAccessManager network;
        const std::unique_ptr<QNetworkReply> reply = startTranscription(network, audio, filename);
        QVERIFY(reply);
        // Another user keeps using the server meanwhile.
        qint64 slowest = 0;
        int answered = 0;
        // Each history call blocks for its own round trip, and the slowest one is the figure for
        // how much the upload delays another user. The loop ends when the reply finishes or after
        // 120 s.
        while (!reply->isFinished() && wall.elapsed() < 120000) {
            QElapsedTimer one;
            one.start();
            const HttpResult history =
                m_backend.function(QStringLiteral("history"), m_bystander.token, QJsonObject{{"limit", 5}});
            slowest = qMax(slowest, one.elapsed());
            QCOMPARE(history.status, 200);
            ++answered;
        }
        // Gives the event loop up to 5 s more so the reply's finished state is delivered.
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 5000);

        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
        // Printed before the checks, so the figures appear even when a check fails; the "answered"
        // field shows the HTTP status.
        qInfo("%s: %lld bytes; answered %d in %lld ms; server peak memory %lld MiB (before: %lld MiB), CPU %.2f s; "
              "another user's slowest request %lld ms (%d requests)",
              QTest::currentDataTag(), static_cast<long long>(audio.size()), status,
              static_cast<long long>(wall.elapsed()), figures.peakKiB() / 1024, peakBefore / 1024,
              figures.cpuSeconds() - cpuBefore, static_cast<long long>(slowest), answered);
        QCOMPARE(status, 422);
        QCOMPARE(body.value("error").toString(), QStringLiteral("audio_decode_failed"));
        QVERIFY2(body.value("message").toString().contains(message), qPrintable(body.value("message").toString()));
    }

    // Real audio still goes through, and the server survived all of the above.
    void ordinaryAudioStillWorks()
    {
        // Two seconds of a 440 Hz tone as mono AAC in MP4.
        const QByteArray tone =
            ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("sine=frequency=440:duration=2"), QStringLiteral("-ac"), QStringLiteral("1"),
                    QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-f"), QStringLiteral("mp4")},
                   QStringLiteral("tone.m4a"));
        QVERIFY2(!tone.isEmpty(), "ffmpeg is needed (scripts/install-deps)");
        QCOMPARE(m_backend.transcribe(m_attacker.token, tone, QString()).status, 200);
        // Stops the shared server, so this must stay the last slot; QtTest runs slots in
        // declaration order. Exit code 0 shows the server outlived the hostile rows.
        QCOMPARE(m_backend.stop(), 0);
    }
};

TINDREL_TEST_GUILESS_MAIN(TestLocalBackendAudio)
#include "tst_localbackend_audio.moc"
