// The history record player on the test desktop's sound server: a stored recording played
// through a presigned link (real audio decoded, the position advancing), an expired link
// renewed before playback, failures shown on the row, and the player's states.
#include "capture/AacFileWriter.h"
#include "core/Localizer.h"
#include "history/HistoryService.h"
#include "history/RealtimeService.h"
#include "ui/HistoryAudioPlayer.h"
#include "ui/HistoryAudioPlayerView.h"
#include "ui/HistoryView.h"

#include "../app/CaptureFixture.h"
#include "SupabaseTestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <numbers>
#include <vector>

using namespace tindrel;
using namespace std::chrono_literals;
using tindrel::test::CaptureFixture;

namespace {

// Writes seconds × AacFileWriter::sampleRate samples of a 440 Hz sine through the AAC writer into
// path, then returns the encoded file's bytes. A 3.0-second tone is 3 × sampleRate samples.
QByteArray tone(const QString &path, double seconds)
{
    std::vector<qint16> samples(static_cast<size_t>(seconds * AacFileWriter::sampleRate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<qint16>(8000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / 44100));
    AacFileWriter writer;
    writer.open(path);
    writer.write(samples.data(), static_cast<qsizetype>(samples.size()));
    writer.finish();
    // The bytes are read back from disk after finish(), so the recording is the complete encoded
    // file.
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Stores bytes as a recording through the transcribe function, as the app does. It asks for an
// upload slot, PUTs the bytes to the slot's uploadUrl, then asks for the stored key to be
// transcribed, which creates the history record. screenWith queues the text that record gets.
QCoro::Task<void> storeRecording(supabase::SupabaseClient *client, QByteArray bytes)
{
    supabase::FunctionInvokeOptions slotRequest;
    slotRequest.json = QJsonDocument(QJsonObject{{"action", "get_upload_url"},
                                                 {"filename", "clip.m4a"},
                                                 {"file_size", bytes.size()},
                                                 {"content_type", "audio/m4a"}});
    const QJsonObject slot =
        (co_await client->functions().invoke(QStringLiteral("transcribe"), slotRequest)).json().object();
    QNetworkRequest upload(QUrl(slot.value("uploadUrl").toString()));
    upload.setRawHeader("Content-Type", "audio/m4a");
    // The PUT goes through the client's own network access manager with a 10-second limit. A
    // failed upload throws, and test::run reports that as an error.
    const auto put =
        co_await supabase::HttpExchange::send(client->findChild<QNetworkAccessManager *>(), upload, "PUT", bytes, 10s);
    if (!put.succeeded())
        throw std::runtime_error("upload failed");
    supabase::FunctionInvokeOptions transcribe;
    transcribe.json = QJsonDocument(QJsonObject{{"action", "transcribe_stored"},
                                                {"file_key", slot.value("storeKey").toString()},
                                                {"duration", 3},
                                                {"mode", "fast"}});
    // The answer of this last call is not read. screenWith instead waits for the record to show in
    // the list.
    co_await client->functions().invoke(QStringLiteral("transcribe"), transcribe);
}

// Resolves the signed-in user's id from the client's current session. The history view model is
// given this as a callable.
QCoro::Task<QString> userIdOf(supabase::SupabaseClient *client)
{
    const supabase::Session session = co_await client->auth().fetchCurrentSession();
    co_return session.user.id;
}

} // namespace

class TestHistoryAudioPlayer : public QObject {
    Q_OBJECT

    tindrel::test::BackendProcess m_backend;
    // Set in initTestCase from the backend's start result.
    bool m_serverUp = false;
    // Counts screens, so each gets its own account e-mail and no two tests share a user's history.
    int m_accounts = 0;
    // Holds the tone files written by the tests. It is removed with the test object.
    QTemporaryDir m_dir;

    // Members are destroyed in reverse order: view, realtime, history, base. The view takes
    // pointers into the other three, so it must go first, and the destructor makes sure of that.
    struct Screen {
        std::unique_ptr<CaptureFixture> base;
        std::unique_ptr<HistoryService> history;
        std::unique_ptr<RealtimeService> realtime;
        std::unique_ptr<HistoryView> view;

        // The live watch ends before the watcher goes.
        ~Screen()
        {
            // A screen that failed before its view was made has no live watch to end.
            if (!view)
                return;
            // disappear ends the live subscription. The wait of up to 10 s for the channel to
            // close has its result discarded, since a destructor cannot fail a test.
            view->viewModel().disappear();
            (void)QTest::qWaitFor([&] { return realtime->channel() == nullptr; }, 10000);
            // The view goes before the realtime and history services it uses. The short wait lets
            // queued events from the closed channel run while those services still exist.
            view.reset();
            QTest::qWait(50);
        }
    };

    // A signed-in history screen with one stored recording of `bytes`.
    std::unique_ptr<Screen> screenWith(const QByteArray &bytes)
    {
        // Each screen signs in a new account. A sign-in failure returns null, which the caller's
        // QVERIFY(screen) reports.
        auto screen = std::make_unique<Screen>();
        screen->base =
            std::make_unique<CaptureFixture>(m_backend, QStringLiteral("player%1@example.com").arg(++m_accounts));
        if (!screen->base->signIn())
            return nullptr;
        // Queues the text the backend gives the next transcription, so the stored recording's
        // record reads "a stored tone".
        m_backend.control("POST", QStringLiteral("/transcripts"), {{"texts", QJsonArray{"a stored tone"}}});
        if (test::run(storeRecording(screen->base->client.get(), bytes)).error)
            return nullptr;
        screen->history = std::make_unique<HistoryService>(&screen->base->client->functions(), 20s);
        screen->realtime = std::make_unique<RealtimeService>(&screen->base->client->realtime());
        supabase::SupabaseClient *client = screen->base->client.get();
        // The final false keeps the uiTesting flag off, so the view loads from the server.
        screen->view = std::make_unique<HistoryView>(
            *screen->base->state, HistoryViewModel::Dependencies{screen->history.get(), screen->realtime.get(),
                                                                 [client] { return userIdOf(client); }, false});
        // Showing the view starts its load. The wait of up to 20 s for exactly one item is the
        // stored recording arriving.
        screen->view->resize(900, 900);
        screen->view->show();
        if (!QTest::qWaitFor([&] { return screen->view->viewModel().items().size() == 1; }, 20000))
            return nullptr;
        return screen;
    }

private slots:
    void initTestCase()
    {
        // English, so the failure texts compared below match.
        Localizer::setLanguage(QStringLiteral("en"));
        setLogSink(test::captureLogLine);
        // An in-memory backend with test controls, which the /transcripts, /clock and fault calls
        // need. The 86400-second token lifetime keeps sessions valid when a test moves the clock
        // forward 7200 s.
        m_serverUp = m_backend.start({QStringLiteral("--memory"), QStringLiteral("--test-controls"),
                                      QStringLiteral("--password-iterations"), QStringLiteral("1000"),
                                      // Sessions outlive the hour of an audio link.
                                      QStringLiteral("--jwt-expiry"), QStringLiteral("86400")});
    }

    void statesWithoutMedia()
    {
        // A view over a string that is not a URL. The player is not ready, its button does
        // nothing, the time reads zero over zero, and the slider spans 0 to 1000.
        HistoryAudioPlayerView view(QStringLiteral("not a url"));
        HistoryAudioPlayer &player = view.model();
        QVERIFY(!player.isReady());
        player.togglePlayback(); // an empty player ignores the button
        QVERIFY(!player.isPlaying());
        auto *slider = view.findChild<QSlider *>(QStringLiteral("historyPositionSlider"));
        auto *time = view.findChild<QLabel *>(QStringLiteral("historyPlaybackTime"));
        QCOMPARE(time->text(), "00:00 / 00:00");
        QCOMPARE(slider->maximum(), 1000); // 0 … 1 s before a duration is known
        // Only remote links load. A file URL and a bare path both leave the player not ready.
        for (const QString &refused : {QStringLiteral("file:///etc/passwd"), QStringLiteral("/relative/path.m4a")}) {
            player.load(refused);
            QVERIFY(!player.isReady());
        }
        // An https link makes the player ready without starting playback.
        view.setUrlString(QStringLiteral("https://storage.example/a.m4a"));
        QVERIFY(player.isReady());
        QVERIFY(!player.isPlaying());
    }

    void playsAStoredRecordingThroughAPresignedLink()
    {
        REQUIRE_SERVER();
        // A real 3-second AAC tone, so decoding and the position can be observed.
        auto screen = screenWith(tone(m_dir.filePath("tone.m4a"), 3.0));
        QVERIFY(screen);
        const HistoryItem item = screen->view->viewModel().items().first();
        HistoryAudioPlayerView *playerView = screen->view->playerFor(item.id);
        QVERIFY(playerView);
        HistoryAudioPlayer &player = playerView->model();
        // Playing must decode real audio: the position passing 0.4 s within 20 s shows it
        // advances.
        player.togglePlayback();
        QVERIFY(player.isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(player.currentTime() > 0.4, 20000);
        QVERIFY2(!player.failure(), qPrintable(player.failure().value_or(QString())));
        // The decoded duration may differ from 3.0 s by up to 0.3 s, allowing for the encoder's
        // padding.
        QVERIFY(std::abs(player.duration() - 3.0) < 0.3);
        // The player plays a freshly presigned link, not the record's stored audio_url.
        QVERIFY(player.playingUrl() != QUrl(item.audio_url.value())); // a fresh link, not the stored one
        auto *time = playerView->findChild<QLabel *>(QStringLiteral("historyPlaybackTime"));
        // The total in the label is the duration rounded to whole seconds, so anything from 2.7 to
        // 3.3 s reads "00:03".
        QVERIFY(time->text().endsWith("/ 00:03"));

        // Pause holds the position; a seek below the start goes to 0.
        player.togglePlayback();
        // While paused, the position moves less than 0.25 s over a 600 ms wait.
        QVERIFY(!player.isPlaying());
        const double paused = player.currentTime();
        QTest::qWait(600);
        QVERIFY(std::abs(player.currentTime() - paused) < 0.25);
        // A seek below the start is clamped to 0.
        player.seek(-5);
        QTRY_VERIFY_WITH_TIMEOUT(player.currentTime() < 0.1, 5000);

        // To the end: playing stops by itself.
        player.seek(2.5);
        player.togglePlayback();
        QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), 20000);

        // A renewed link while playing: stopped, back to the start, not playing.
        player.seek(0);
        player.togglePlayback();
        QTRY_VERIFY_WITH_TIMEOUT(player.currentTime() > 0.2, 20000);
        // Renewing the link while playing shows the toast. It stops the player, resets the
        // position to exactly 0, and points the player at the new audio_url now stored in the
        // list.
        QVERIFY(test::run(screen->view->viewModel().renewAudioLink(item)).finished);
        QCOMPARE(screen->view->viewModel().toast(), "Audio link refreshed");
        QVERIFY(!player.isPlaying());
        QCOMPARE(player.currentTime(), 0.0);
        QCOMPARE(player.url().toString(), screen->view->viewModel().items().first().audio_url.value());
    }

    void anExpiredLinkIsRenewedBeforePlay()
    {
        REQUIRE_SERVER();
        // The stored link is presigned now. The backend clock is then moved 2 hours forward, past
        // the link's lifetime.
        auto screen = screenWith(tone(m_dir.filePath("tone2.m4a"), 2.0));
        QVERIFY(screen);
        const HistoryItem item = screen->view->viewModel().items().first();
        const QString expired = test::run(screen->history->presignedAudioURL(item.audio_url.value())).get();
        m_backend.control("POST", QStringLiteral("/clock"), {{"advance_seconds", 7200}});
        HistoryAudioPlayerView *playerView = screen->view->playerFor(item.id);
        // Playing the expired link must still succeed: the player renews it first, so playingUrl
        // differs from the expired one and no failure is set.
        playerView->setUrlString(expired);
        playerView->model().togglePlayback();
        QTRY_VERIFY_WITH_TIMEOUT(playerView->model().currentTime() > 0.3, 20000);
        QVERIFY(!playerView->model().failure());
        QVERIFY(playerView->model().playingUrl().toString() != expired);
        // Moves the backend clock back, so later tests see it at its normal time.
        m_backend.control("POST", QStringLiteral("/clock"), {{"advance_seconds", -7200}});
    }

    void failuresShowOnTheRow()
    {
        REQUIRE_SERVER();
        // Not audio at all: the decoder refuses it.
        auto screen = screenWith(QByteArray(4096, 'x'));
        QVERIFY(screen);
        const HistoryItem item = screen->view->viewModel().items().first();
        HistoryAudioPlayerView *playerView = screen->view->playerFor(item.id);
        playerView->model().togglePlayback();
        // The decoder's refusal becomes failure(), playback stops, and the row's failure label
        // shows the playback message.
        QTRY_VERIFY_WITH_TIMEOUT(playerView->model().failure().has_value(), 20000);
        QVERIFY(!playerView->model().isPlaying());
        auto *failure = playerView->findChild<QLabel *>(QStringLiteral("historyPlaybackFailure"));
        QCOMPARE(failure->text(), "This recording could not be played.");

        // The link service refuses: the renewal's own message.
        screen->base->fault(
            {{"path", "/functions/v1/presign-download"}, {"status", 403}, {"body", "<html>forbidden</html>"}});
        // The "?again" suffix makes the URL string differ from the stored link. Playing it then
        // needs a renewal that fails, and the row shows the renewal message instead of the
        // playback one.
        playerView->setUrlString(item.audio_url.value() + QStringLiteral("?again"));
        playerView->model().togglePlayback();
        QTRY_COMPARE_WITH_TIMEOUT(playerView->model().failure().value_or(QString()),
                                  "The audio link could not be renewed.", 20000);

        // A link answering 403 with a page, without renewal: the playback message.
        HistoryAudioPlayer plain;
        plain.load(m_backend.baseUrl() + QStringLiteral("/storage/v1/object/sign/nothing.m4a?token=bad"));
        plain.togglePlayback();
        QTRY_VERIFY_WITH_TIMEOUT(plain.failure().has_value(), 20000);
        QVERIFY(!plain.isPlaying());

        // A fresh link whose answer is a web page (a portal or proxy in the way): the same
        // one message, and the player stays usable.
        const QString link = test::run(screen->history->presignedAudioURL(item.audio_url.value())).get();
        // Storage now answers 200 with an HTML page.
        screen->base->fault({{"path", "/storage/v1/object/sign/*"},
                             {"status", 200},
                             {"headers", QJsonObject{{"Content-Type", "text/html"}}},
                             {"body", "<!DOCTYPE html><html><body>Sign in to the network</body></html>"}});
        HistoryAudioPlayer page;
        page.load(link);
        page.togglePlayback();
        // The HTML page gives the same playback message as undecodable bytes. isReady stays true,
        // so the row can try again.
        QTRY_COMPARE_WITH_TIMEOUT(page.failure().value_or(QString()), "This recording could not be played.", 20000);
        QVERIFY(!page.isPlaying());
        QVERIFY(page.isReady());
    }
};

QTEST_MAIN(TestHistoryAudioPlayer)
#include "tst_historyaudioplayer.moc"
