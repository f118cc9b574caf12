// Without the audio module (this test's loader points at a module that is not there, and none
// lies beside the test): capture fails with audioInputUnavailable and leaves no file, playback
// fails with a PlaybackError, the history player shows its failure, and the log says why once.
#include "capture/MediaModule.h"
#include "capture/MicrophonePermissionAuthorizing.h"
#include "capture/PlaybackService.h"
#include "capture/RecordingService.h"
#include "capture/RecordingServiceError.h"
#include "core/Localizer.h"
#include "core/Log.h"
#include "support/TestSupport.h"
#include "ui/HistoryAudioPlayer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace tindrel;

namespace {

// Always reports permission as granted and grants any request, so the only cause left for capture
// to fail is the absent audio module.
class GrantingAuthorizer final : public MicrophonePermissionAuthorizing {
public:
    MicrophoneAuthorizationStatus authorizationStatus() const override
    {
        return MicrophoneAuthorizationStatus::authorized;
    }
    QCoro::Task<bool> requestAccess() override { co_return true; }
};

// Holds every line the log sink receives for the whole run; it is a function-local static because
// keepLogLine is a plain function handed to setLogSink and cannot reach the test object.
QStringList &logLines()
{
    static QStringList lines;
    return lines;
}

void keepLogLine(const QString &line) { logLines() << line; }

} // namespace

class TestWithoutMediaModule : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_recordings;
    QByteArray m_savedTmpDir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_recordings.isValid());
        m_savedTmpDir = qgetenv("TMPDIR");
        // Temporary files go to m_recordings while the tests run, so
        // captureReportsNoAudioInputAndLeavesNoFile can list that one directory for leftovers;
        // cleanupTestCase puts the saved value back.
        qputenv("TMPDIR", m_recordings.path().toLocal8Bit());
        Localizer::setLanguage(QStringLiteral("en"));
        // The sink is installed before preload so the load failure's reason is among the kept
        // lines that theLogSaysWhyOnce counts.
        setLogSink(keepLogLine);
        // As the app does after its first frame: the failed load is remembered, not retried.
        MediaModule::preload();
    }

    void cleanupTestCase()
    {
        setLogSink(nullptr);
        qputenv("TMPDIR", m_savedTmpDir);
    }

    void captureReportsNoAudioInputAndLeavesNoFile()
    {
        RecordingService service(std::make_shared<GrantingAuthorizer>());
        // Two attempts: the second runs against the remembered failure and must report the same
        // code and leave the service just as empty.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto outcome = test::run(service.startCapture());
            QVERIFY(outcome.error);
            try {
                std::rethrow_exception(outcome.error);
            } catch (const RecordingServiceError &error) {
                QCOMPARE(error.code(), RecordingServiceError::Code::audioInputUnavailable);
            }
            QVERIFY(!service.recorder());
            QVERIFY(!service.stopCapture());
            QVERIFY(!service.averagePower());
        }
        QCOMPARE(QDir(m_recordings.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
    }

    void playbackFailsAsAPlaybackError()
    {
        const QString path = QDir(m_recordings.path()).filePath(QStringLiteral("clip.m4a"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1024, '\0'));
        file.close();
        PlaybackService player;
        const auto outcome = test::run(player.load(QUrl::fromLocalFile(path)));
        // Removed before the checks, since a failing QVERIFY returns at once and would otherwise
        // leave the file behind.
        QFile::remove(path);
        QVERIFY(outcome.error);
        try {
            std::rethrow_exception(outcome.error);
        } catch (const PlaybackError &error) {
            QVERIFY2(error.description().contains(QStringLiteral("libtindrel_media.so")),
                     qPrintable(error.description()));
        }
        QVERIFY(!player.isLoaded());
        player.play();
        QVERIFY(!player.isPlaying());
    }

    void historyPlayerShowsItsFailure()
    {
        HistoryAudioPlayer player;
        player.load(QStringLiteral("https://storage.example/a.m4a"));
        player.togglePlayback();
        // Polls, because the failure may be set only after togglePlayback has returned.
        QTRY_VERIFY(player.failure().has_value());
        QCOMPARE(*player.failure(), QStringLiteral("This recording could not be played."));
        QVERIFY(!player.isPlaying());
        QVERIFY(!player.isPreparing());
        // After the failure the player is not stuck preparing: it reports ready and not playing.
        QVERIFY(player.isReady());
    }

    void theLogSaysWhyOnce()
    {
        const QStringList reasons = logLines().filter(QStringLiteral("Cannot load the audio module"));
        // Test slots run in declaration order, so this runs after capture was tried twice and both
        // players tried to load, yet exactly one line may give the reason.
        QCOMPARE(reasons.size(), 1);
        QVERIFY2(reasons.first().contains(QStringLiteral("libtindrel_media.so is not installed")),
                 qPrintable(reasons.first()));
    }
};

TINDREL_TEST_MAIN(TestWithoutMediaModule)
#include "tst_withoutmediamodule.moc"
