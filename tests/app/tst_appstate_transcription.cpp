// AppState's transcription runs against the local backend: the one session refresh after an
// expired authorisation, the retry offer after each kind of failure, the signed-out cases,
// re-entrancy, and recordings that cannot be sent. Faults come from the backend's test
// controls; the authentication service and the pipeline are the real ones.
#include "CaptureFixture.h"

#include "auth/AuthServiceError.h"
#include "core/AsyncSupport.h"
#include "core/Localizer.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

using namespace tindrel;
using namespace tindrel::test;
using namespace std::chrono_literals;

namespace {

const QString failedPrefix = QStringLiteral("Couldn’t transcribe the recording: ");
const QString successLine = QStringLiteral("Transcribed and copied to the clipboard.");
const QString refreshLogLine =
    QStringLiteral("[SorvelMacApp] Transcription authorization expired; refreshing the session.");

int countLines(const QString &line) { return static_cast<int>(capturedLogLines().count(line)); }

} // namespace

class TestAppStateTranscription : public QObject {
    Q_OBJECT

    tindrel::test::BackendProcess m_backend;
    QTemporaryDir m_dir;
    QString m_recording;
    std::unique_ptr<CaptureFixture> m_fixture;
    int m_accounts = 0;

    // A small file the backend accepts as audio; transcripts are queued, never recognised.
    QString audioFile(const QString &name, qint64 size = 4096)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        QByteArray bytes(size, '\0');
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 131) & 0xff);
        file.write(bytes);
        return path;
    }

    CaptureFixture &fixture() { return *m_fixture; }

    // The failed run's end state: an error line that begins with the expected description (a
    // request id the backend sent may follow), nothing running, the offer as the table says.
    void verifyFailedRun(const QString &file, bool offered, const QString &description)
    {
        AppState &state = *fixture().state;
        QVERIFY(!state.isTranscribing());
        QCOMPARE(state.statusMessageKind(), StatusMessageKind::error);
        QVERIFY2(state.statusMessageText().startsWith(failedPrefix + description),
                 qPrintable(state.statusMessageText()));
        QCOMPARE(state.canRetryLastTranscription(), offered);
        QCOMPARE(state.pendingTranscriptionRetry().has_value(), offered);
        if (offered)
            QCOMPARE(state.pendingTranscriptionRetry()->fileURL, QUrl::fromLocalFile(file));
    }

private slots:
    void initTestCase()
    {
        Localizer::setLanguage(QStringLiteral("en"));
        setLogSink(&captureLogLine);
        QVERIFY(m_dir.isValid());
        // Files the code under test writes go to this folder, not the checkout.
        qputenv("TMPDIR", m_dir.path().toLocal8Bit());
        QVERIFY2(m_backend.start({QStringLiteral("--memory"), QStringLiteral("--test-controls"),
                                  QStringLiteral("--password-iterations"), QStringLiteral("1000")}),
                 qPrintable(m_backend.error()));
        m_recording = audioFile(QStringLiteral("recording-TEST.m4a"));
        QVERIFY(!m_recording.isEmpty());
    }

    void init()
    {
        m_backend.control("DELETE", QStringLiteral("/faults"));
        m_fixture =
            std::make_unique<CaptureFixture>(m_backend, QStringLiteral("speaker%1@example.com").arg(++m_accounts));
        QVERIFY(fixture().signIn());
        fixture().state->setAutoPasteEnabled(false);
        fixture().forgetRequests();
        capturedLogLines().clear();
    }

    void cleanup() { m_fixture.reset(); }

    void successCopiesTheTranscript_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<bool>("limitReached");
        QTest::addColumn<QString>("line");
        QTest::addColumn<StatusMessageKind>("kind");
        QTest::newRow("plain") << "hello from the test" << false << successLine << StatusMessageKind::success;
        QTest::newRow("after the limit") << "hello again" << true
                                         << QStringLiteral("Recording stopped at the 2m limit. ") + successLine
                                         << StatusMessageKind::warning;
        // An empty transcript is a result too: shown, and the clipboard emptied.
        QTest::newRow("empty transcript") << "" << false << successLine << StatusMessageKind::success;
    }

    void successCopiesTheTranscript()
    {
        QFETCH(QString, transcript);
        QFETCH(bool, limitReached);
        QFETCH(QString, line);
        QFETCH(StatusMessageKind, kind);
        QGuiApplication::clipboard()->setText(QStringLiteral("something older"));
        fixture().state->setTranscriptionText(QStringLiteral("previous transcript"));
        fixture().queueTranscripts({transcript});

        fixture().transcribe(m_recording, limitReached, 4.2);

        AppState &state = *fixture().state;
        QCOMPARE(state.transcriptionText(), transcript);
        QCOMPARE(state.statusMessageText(), line);
        QCOMPARE(state.statusMessageKind(), kind);
        QCOMPARE(QGuiApplication::clipboard()->text(), transcript);
        QVERIFY(!state.canRetryLastTranscription());
        QVERIFY(!state.pendingTranscriptionRetry());
        // The duration and the mode travel with the request.
        for (const QJsonValue &entry : fixture().requests()) {
            const QJsonObject body = entry.toObject().value("json").toObject();
            if (body.value("action") == QLatin1String("transcribe_stored")) {
                QCOMPARE(body.value("duration").toDouble(), 4.2);
                QCOMPARE(body.value("mode").toString(), QStringLiteral("fast"));
            }
        }
    }

    // A refused token is answered by one forced refresh and one repeat, never more.
    void expiredAuthorizationIsRefreshedOnce_data()
    {
        QTest::addColumn<int>("refusals");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("401 then success") << 1 << true;
        QTest::newRow("401 twice") << 2 << false;
    }

    void expiredAuthorizationIsRefreshedOnce()
    {
        QFETCH(int, refusals);
        QFETCH(bool, succeeds);
        fixture().fault({{"path", "/functions/v1/transcribe"},
                         {"count", refusals},
                         {"status", 401},
                         {"body", QJsonObject{{"message", "Invalid JWT"}}}});
        if (succeeds)
            fixture().queueTranscripts({QStringLiteral("after the refresh")});

        fixture().transcribe(m_recording);

        QCOMPARE(countLines(refreshLogLine), 1);
        QCOMPARE(fixture().refreshGrants(), 1);
        // The first call and exactly one repeat asked for an upload URL.
        QCOMPARE(fixture().transcribeCalls(QStringLiteral("get_upload_url")), 2);
        AppState &state = *fixture().state;
        // The renewed token is the state's from now on; the user stays signed in.
        QVERIFY(!state.accessToken().isEmpty());
        QCOMPARE(state.accessToken(), run(fixture().client->auth().fetchCurrentSession()).get().accessToken);
        if (succeeds) {
            QCOMPARE(state.transcriptionText(), QStringLiteral("after the refresh"));
            QCOMPARE(state.statusMessageKind(), StatusMessageKind::success);
        } else {
            verifyFailedRun(m_recording, false, localized("error.transcribe.failed"));
        }
    }

    // Which failures keep the request for the retry control, and what the line says.
    void failuresKeepTheOfferByTheTable_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QJsonObject>("flags");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("descriptionKey");

        const QJsonObject none;
        const QString transcribe = QStringLiteral("/functions/v1/transcribe");
        const QJsonObject html{{"Content-Type", "text/html"}};
        QTest::newRow("500") << QJsonObject{{"path", transcribe}, {"status", 500}} << none << 0 << false
                             << "error.transcribe.failed";
        QTest::newRow("503") << QJsonObject{{"path", transcribe}, {"status", 503}} << none << 0 << true
                             << "error.transcribe.gateway_unavailable";
        QTest::newRow("HTML gateway page")
            << QJsonObject{{"path", transcribe},
                           {"status", 502},
                           {"headers", html},
                           {"body", "<!DOCTYPE html><html><title>502 Bad Gateway</title></html>"}}
            << none << 0 << true << "error.transcribe.gateway_unavailable";
        // Step 1 answered with a page instead of JSON: the pipeline's own failure, status 0.
        QTest::newRow("HTML with success status")
            << QJsonObject{{"path", transcribe}, {"status", 200}, {"headers", html}, {"body", "<html>hi</html>"}}
            << none << 0 << true << "error.transcribe.failed";
        QTest::newRow("dropped connection") << QJsonObject{{"path", transcribe}, {"count", 2}, {"drop", true}} << none
                                            << 0 << true << "error.network.connection_lost";
        QTest::newRow("never answers") << QJsonObject{{"path", transcribe}, {"delay_ms", 8000}} << none << 1500 << true
                                       << "error.network.timed_out";
        QTest::newRow("entitlement inactive") << QJsonObject{} << QJsonObject{{"entitlement", "inactive"}} << 0 << true
                                              << "error.transcribe.entitlement_inactive";
        QTest::newRow("quota exceeded") << QJsonObject{} << QJsonObject{{"quota_exceeded", true}} << 0 << false
                                        << "error.transcribe.quota_exceeded";
    }

    void failuresKeepTheOfferByTheTable()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(QJsonObject, flags);
        QFETCH(int, timeoutMs);
        QFETCH(bool, offered);
        QFETCH(QString, descriptionKey);
        if (!fault.isEmpty())
            fixture().fault(fault);
        if (!flags.isEmpty())
            fixture().setFlags(flags);
        if (timeoutMs > 0)
            fixture().useTranscriberTimeout(std::chrono::milliseconds(timeoutMs));

        fixture().transcribe(m_recording);

        verifyFailedRun(m_recording, offered, Localizer::lookup(descriptionKey));
        QVERIFY(QFileInfo::exists(m_recording));
        // The user is still signed in: these are not authentication failures.
        QVERIFY(!fixture().state->accessToken().isEmpty());
    }

    // The refusal of the chosen mode falls back to the default one, so the retry can pass.
    void entitlementRequiredFallsBackToFastMode()
    {
        AppState &state = *fixture().state;
        state.setProcessingMode(QStringLiteral("high_accuracy"));
        fixture().setFlags({{"entitlement", "required"}});

        fixture().transcribe(m_recording);

        QCOMPARE(state.processingMode(), QStringLiteral("fast"));
        QCOMPARE(fixture().preferences.string("processingMode"), std::optional<QString>(QStringLiteral("fast")));
        verifyFailedRun(m_recording, true, localized("error.transcribe.entitlement_required"));
    }

    // 503 keeps the offer; the retry sends the same file again and succeeds.
    void retryRunsTheSameRequestAgain()
    {
        AppState &state = *fixture().state;
        fixture().fault({{"path", "/functions/v1/transcribe"}, {"status", 503}});
        fixture().transcribe(m_recording, false, 3.5);
        QVERIFY(state.canRetryLastTranscription());
        const PendingTranscriptionRetry pending = *state.pendingTranscriptionRetry();
        QCOMPARE(pending, (PendingTranscriptionRetry{QUrl::fromLocalFile(m_recording), 3.5, false}));

        fixture().queueTranscripts({QStringLiteral("second time lucky")});
        fixture().forgetRequests();
        fixture().statusLines.clear();
        state.retryLastTranscription();
        QVERIFY(state.isTranscribing());
        QCOMPARE(state.statusMessageText(), QStringLiteral("Transcribing again…"));
        // A second press during the run does nothing.
        state.retryLastTranscription();
        QTRY_VERIFY_WITH_TIMEOUT(!state.isTranscribing(), 60000);

        QCOMPARE(state.transcriptionText(), QStringLiteral("second time lucky"));
        QCOMPARE(fixture().statusLines, (QStringList{QStringLiteral("Transcribing again…"), successLine}));
        QCOMPARE(fixture().transcribeCalls(QStringLiteral("get_upload_url")), 1);
        for (const QJsonValue &entry : fixture().requests()) {
            const QJsonObject body = entry.toObject().value("json").toObject();
            if (body.value("action") == QLatin1String("get_upload_url"))
                QCOMPARE(body.value("filename").toString(), QFileInfo(m_recording).fileName());
        }
        QVERIFY(!state.canRetryLastTranscription());
        QVERIFY(!state.pendingTranscriptionRetry());
        // Nothing pending any more: the retry control does nothing.
        state.retryLastTranscription();
        QVERIFY(!state.isTranscribing());
    }

    // A second transcription while one runs is dropped: one run, one set of requests.
    void secondRunDuringARunIsDropped()
    {
        AppState &state = *fixture().state;
        fixture().fault({{"path", "/functions/v1/transcribe"}, {"delay_ms", 800}});
        fixture().queueTranscripts({QStringLiteral("only one")});
        detachTask(u"test", state.transcribeRecording(QUrl::fromLocalFile(m_recording), false, 1));
        QVERIFY(state.isTranscribing());
        const QString other = audioFile(QStringLiteral("recording-OTHER.m4a"));
        QVERIFY(run(state.transcribeRecording(QUrl::fromLocalFile(other), false, 1)).finished);
        QVERIFY(state.isTranscribing());
        QTRY_VERIFY_WITH_TIMEOUT(!state.isTranscribing(), 60000);
        QCOMPARE(state.transcriptionText(), QStringLiteral("only one"));
        QCOMPARE(fixture().transcribeCalls(QStringLiteral("get_upload_url")), 1);
    }

    // The proxy upload refuses a file over its limit after the direct upload failed: status 0,
    // offered again (the storage may take it next time).
    void proxySizeLimitKeepsTheOffer()
    {
        const QString big = audioFile(QStringLiteral("recording-BIG.m4a"), TranscribeService::proxyUploadLimit + 1);
        fixture().fault({{"path", "/storage/v1/*"}, {"method", "PUT"}, {"count", 3}, {"status", 500}});
        fixture().useTranscriberTimeout(30s);

        fixture().transcribe(big);

        verifyFailedRun(big, true, localized("error.transcribe.failed"));
        QCOMPARE(fixture().transcribeCalls(QStringLiteral("transcribe_stored")), 0);
        QVERIFY(QFileInfo::exists(big));
    }

    // Recordings that cannot be read end the run before anything is sent, with no offer.
    void unreadableRecordingsEndTheRunAtOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("removed before the upload") << "removed";
        QTest::newRow("unreadable") << "unreadable";
    }

    void unreadableRecordingsEndTheRunAtOnce()
    {
        QFETCH(QString, kind);
        QString path = m_dir.filePath(QStringLiteral("recording-%1.m4a").arg(kind.toUpper()));
        // A folder in the recording's place cannot be read, whoever runs the test.
        if (kind == u"unreadable")
            QVERIFY(QDir().mkpath(path));

        fixture().transcribe(path);

        verifyFailedRun(path, false, localizedFormat("error.file.read_failed", {}, {}, {QFileInfo(path).fileName()}));
        QCOMPARE(fixture().transcribeCalls(), 0);
        QCOMPARE(QFileInfo::exists(path), kind == u"unreadable");
    }

    // An empty file is sent (the backend decides) and the run ends with its refusal.
    void zeroByteRecordingEndsWithTheBackendsRefusal()
    {
        const QString empty = audioFile(QStringLiteral("recording-EMPTY.m4a"), 0);
        fixture().transcribe(empty);
        AppState &state = *fixture().state;
        QCOMPARE(state.statusMessageKind(), StatusMessageKind::error);
        QVERIFY2(state.statusMessageText().startsWith(failedPrefix), qPrintable(state.statusMessageText()));
        QVERIFY(!state.isTranscribing());
        QVERIFY(!state.canRetryLastTranscription());
        QVERIFY(QFileInfo::exists(empty));
    }

    // Signed out: the run fails with the authentication error, nothing reaches the
    // transcription function, the sign-in fields and the stored session are cleared.
    void signedOutEndsTheRunWithoutTranscribing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("empty token") << "empty";
        QTest::newRow("session ended elsewhere") << "revoked";
    }

    void signedOutEndsTheRunWithoutTranscribing()
    {
        QFETCH(QString, how);
        AppState &state = *fixture().state;
        if (how == u"empty") {
            state.setAccessToken(QString());
        } else {
            // Another device signed out everywhere; our token has since run out.
            const supabase::Session session = run(fixture().client->auth().fetchCurrentSession()).get();
            supabase::SupabaseClientOptions options;
            options.auth.storage = std::make_shared<MemorySessionStorage>();
            options.auth.autoRefreshToken = false;
            supabase::SupabaseClient other(m_backend.baseUrl(), m_backend.anonKey(), options);
            QVERIFY(!run(other.auth().installSession(session.accessToken, session.refreshToken)).error);
            QVERIFY(!run(other.auth().signOut(supabase::SignOutScope::Global)).error);
            clockShift() = 7200;
            m_backend.control("POST", QStringLiteral("/clock"), {{"advance_seconds", 7200}});
        }
        QVERIFY(fixture().keychain->size() > 0);
        fixture().forgetRequests();

        fixture().transcribe(m_recording);

        const AuthServiceError expected =
            how == u"empty" ? AuthServiceError::notAuthenticated() : AuthServiceError::sessionExpired();
        verifyFailedRun(m_recording, false, expected.description());
        QCOMPARE(fixture().transcribeCalls(), 0);
        if (how == u"empty")
            QCOMPARE(fixture().refreshGrants(), 0);
        QVERIFY(state.accessToken().isEmpty());
        QCOMPARE(state.userEmail(), std::nullopt);
        QTRY_COMPARE(fixture().keychain->size(), 0);
    }
};

TINDREL_TEST_MAIN(TestAppStateTranscription)
#include "tst_appstate_transcription.moc"
