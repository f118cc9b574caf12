// One dictation end to end with nothing replaced: speech played into the test desktop's
// virtual microphone, the real recorder, the local backend's recognition, the X clipboard
// read by another program, and auto-paste into another X client that has the focus.
#include "CaptureFixture.h"

#include "capture/ConsentMicrophonePermissionAuthorizer.h"
#include "capture/RecordingService.h"
#include "core/AsyncSupport.h"
#include "core/Localizer.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>

using namespace tindrel;
using namespace tindrel::test;
using namespace std::chrono_literals;

namespace {

const QString sentence =
    QStringLiteral("The quick brown fox jumps over the lazy dog. Please transcribe this recording.");
// Recognition is not exact (one run heard "fox" as "heart"): most of these words must come back,
// which an empty, stale or foreign transcript never does.
const QStringList robustWords{QStringLiteral("quick"), QStringLiteral("brown"), QStringLiteral("fox"),
                              QStringLiteral("transcribe"), QStringLiteral("recording")};
constexpr int wordsRequired = 3;

// Reads the X clipboard the way another application would. Our event loop keeps running
// meanwhile: we own the selection and must answer xclip's request.
QString readClipboardFromOutside()
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    QDeadlineTimer deadline(10s);
    while (xclip.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(20);
    if (xclip.state() != QProcess::NotRunning) {
        xclip.kill();
        xclip.waitForFinished(1000);
        return QStringLiteral("<xclip did not finish>");
    }
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

// The user takes a moment before allowing the microphone.
class SlowConsent final : public MicrophoneConsentPrompting {
public:
    int asked = 0;
    QCoro::Task<std::optional<bool>> askForMicrophoneConsent() override
    {
        ++asked;
        co_await sleepFor(300ms);
        co_return true;
    }
};

} // namespace

class TestAppStateCaptureEndToEnd : public QObject {
    Q_OBJECT

    tindrel::test::BackendProcess m_backend;
    QTemporaryDir m_dir;
    QString m_speech;
    std::unique_ptr<CaptureFixture> m_fixture;
    int m_accounts = 0;

    // Records while the speech plays, the way a user dictates: start, talk, (stop).
    bool speak()
    {
        QProcess player;
        player.start(QStringLiteral("paplay"),
                     {QStringLiteral("-d"), QStringLiteral("micfeed"), QStringLiteral("--latency-msec=20"), m_speech});
        QDeadlineTimer deadline(30s);
        while (player.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(20);
        return player.exitStatus() == QProcess::NormalExit && player.exitCode() == 0;
    }

    void verifyTranscript(const QString &text)
    {
        const auto heard = std::count_if(robustWords.begin(), robustWords.end(),
                                         [&](const QString &word) { return text.toLower().contains(word); });
        QVERIFY2(heard >= wordsRequired,
                 qPrintable(QStringLiteral("only %1 of \"%2\" in: %3").arg(heard).arg(robustWords.join(' '), text)));
    }

private slots:
    void initTestCase()
    {
        Localizer::setLanguage(QStringLiteral("en"));
        QVERIFY(m_dir.isValid());
        // The recordings land here, not in the checkout or the shared temporary folder.
        qputenv("TMPDIR", m_dir.path().toLocal8Bit());
        for (const char *tool : {"flite", "paplay", "parec", "xclip"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
        QVERIFY2(m_backend.start({QStringLiteral("--memory"), QStringLiteral("--test-controls"),
                                  QStringLiteral("--password-iterations"), QStringLiteral("1000")}),
                 qPrintable(m_backend.error()));
        m_speech = m_dir.filePath(QStringLiteral("speech.wav"));
        QCOMPARE(QProcess::execute(QStringLiteral("flite"),
                                   {QStringLiteral("-t"), sentence, QStringLiteral("-o"), m_speech}),
                 0);
        // A fresh null sink hands out its first block late; wait for a running microphone.
        QCOMPARE(
            QProcess::execute(QStringLiteral("sh"),
                              {QStringLiteral("-c"),
                               QStringLiteral("parec -d virtmic --latency-msec=20 --raw | head -c 1764 >/dev/null")}),
            0);
    }

    void init()
    {
        m_fixture =
            std::make_unique<CaptureFixture>(m_backend, QStringLiteral("dictation%1@example.com").arg(++m_accounts));
        QVERIFY(m_fixture->signIn());
    }

    void cleanup() { m_fixture.reset(); }

    void dictationReachesTheClipboardAndTheFocusedWindow()
    {
        // Another X client with the keyboard focus, as the application in front would be.
        QProcess target;
        target.start(QStringLiteral(TINDREL_PASTE_TARGET), {});
        QVERIFY(target.waitForStarted());
        QString targetOutput;
        QTRY_VERIFY_WITH_TIMEOUT((targetOutput += QString::fromUtf8(target.readAllStandardOutput())).contains(u"ready"),
                                 15000);

        AppState &state = *m_fixture->state;
        QVERIFY(state.autoPasteEnabled());
        state.startRecording();
        QTRY_VERIFY_WITH_TIMEOUT(state.isRecording(), 10000);
        QVERIFY(!state.isStartingRecording());
        QVERIFY(speak());
        QTest::qWait(300);
        state.stopRecording();
        QVERIFY(!state.isRecording());
        QTRY_VERIFY_WITH_TIMEOUT(!state.isTranscribing(), 90000);

        const QFileInfo file(state.lastRecordingURL()->toLocalFile());
        QCOMPARE(file.absolutePath(), QFileInfo(m_dir.path()).absoluteFilePath());
        QCOMPARE(state.lastRecordingFileSize(), file.size());
        QVERIFY(state.lastRecordingDuration() > 3);
        const QString finished = QStringLiteral("Recording finished: %1 s, %2 bytes.")
                                     .arg(static_cast<qint64>(state.lastRecordingDuration()))
                                     .arg(file.size());
        QCOMPARE(m_fixture->statusLines, (QStringList{QStringLiteral("Recording…"), finished,
                                                      QStringLiteral("Transcribed and copied to the clipboard.")}));
        QCOMPARE(state.statusMessageKind(), StatusMessageKind::success);
        verifyTranscript(state.transcriptionText());
        QCOMPARE(readClipboardFromOutside(), state.transcriptionText());

        QTRY_VERIFY_WITH_TIMEOUT((targetOutput += QString::fromUtf8(target.readAllStandardOutput()))
                                     .contains(QStringLiteral("text:") + state.transcriptionText() + u'\n'),
                                 10000);
        target.kill();
        target.waitForFinished(2000);
        // The recording stays where it was made.
        QVERIFY(file.exists());
    }

    // The limit ends the capture: a warning naming it, then success still as a warning.
    void reachingTheLimitWarnsThenSucceeds()
    {
        AppState &state = *m_fixture->state;
        state.setAutoPasteEnabled(false);
        state.recorder().setRecordingLimit(3s);
        state.startRecording();
        QTRY_VERIFY_WITH_TIMEOUT(state.isRecording(), 10000);
        QVERIFY(speak());
        QTRY_VERIFY_WITH_TIMEOUT(!state.isRecording(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!state.isTranscribing(), 90000);

        const QString limitLine = QStringLiteral("Recording stopped at the 2m limit.");
        QCOMPARE(m_fixture->statusLines,
                 (QStringList{QStringLiteral("Recording…"), limitLine,
                              limitLine + QStringLiteral(" Transcribed and copied to the clipboard.")}));
        QCOMPARE(state.statusMessageKind(), StatusMessageKind::warning);
        QVERIFY2(std::abs(state.lastRecordingDuration() - 3.0) < 0.5,
                 qPrintable(QString::number(state.lastRecordingDuration())));
        QVERIFY(!state.transcriptionText().isEmpty());
        // The stop after the limit has nothing left to stop.
        state.stopRecording();
        QCOMPARE(state.statusMessageKind(), StatusMessageKind::warning);
    }

    // A second press while the first start waits for the user's consent does nothing: no
    // "request in progress" error, and one capture once the user agrees.
    void doublePressStartsOneCapture()
    {
        AppState &state = *m_fixture->state;
        state.setAutoPasteEnabled(false);
        m_fixture->preferences.remove(QStringLiteral("microphoneConsent"));
        auto prompt = std::make_shared<SlowConsent>();
        state.microphoneConsent().setPrompt(prompt);

        state.startRecording();
        QVERIFY(state.isStartingRecording());
        state.startRecording();
        QTRY_VERIFY_WITH_TIMEOUT(state.isRecording(), 10000);
        QVERIFY(!state.isStartingRecording());
        state.startRecording();
        QCOMPARE(prompt->asked, 1);
        QCOMPARE(m_fixture->statusLines, QStringList{QStringLiteral("Recording…")});

        m_fixture->queueTranscripts({QStringLiteral("short")});
        state.stopRecording();
        QTRY_VERIFY_WITH_TIMEOUT(!state.isTranscribing(), 60000);
        QCOMPARE(state.transcriptionText(), QStringLiteral("short"));
    }

    void stopWithoutACaptureDoesNothing()
    {
        AppState &state = *m_fixture->state;
        state.stopRecording();
        QVERIFY(m_fixture->statusLines.isEmpty());
        QVERIFY(!state.isTranscribing());
    }
};

TINDREL_TEST_MAIN(TestAppStateCaptureEndToEnd)
#include "tst_appstate_capture_e2e.moc"
