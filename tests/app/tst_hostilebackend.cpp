// A hostile backend (compromised, faulty, or a gateway or captive portal in front of it)
// against the app's real services and screens. One table: each row is what such a server
// answers and what must hold whatever it answers. No credential follows a redirect to another
// host, no server text renders as markup, no expiry overflows or is trusted for ever, no row
// of another user (nor a burst of rows) acts on this user's clipboard, no link opens a local
// file, no reply holds the window by its size, and no lost session write goes unnoticed.
#include "../backend/SignedInFixture.h"
#include "app/AppLifecycle.h"
#include "app/AppState.h"
#include "auth/KeychainStatus.h"
#include "backend/AccountService.h"
#include "backend/RetentionSettingsService.h"
#include "backend/TranscribeService.h"
#include "capture/AutoPasteService.h"
#include "capture/ClipboardService.h"
#include "capture/HotkeyManager.h"
#include "capture/MemoryClipboard.h"
#include "capture/RecordingService.h"
#include "core/Localizer.h"
#include "core/Log.h"
#include "core/MemoryPreferences.h"
#include "history/HistoryService.h"
#include "history/RealtimeService.h"
#include "history/StatisticsService.h"
#include "supabase/AuthError.h"
#include "support/MainThreadStallProbe.h"
#include "ui/HistoryAudioPlayer.h"
#include "ui/HistoryView.h"
#include "ui/HistoryViewModel.h"
#include "ui/LoginView.h"
#include "ui/MainTabView.h"
#include "ui/MainWindow.h"
#include "ui/SettingsScreen.h"
#include "ui/StatisticsViewModel.h"
#include "ui/components/TextLabel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextDocument>

#include <functional>

using namespace tindrel;
using namespace std::chrono_literals;
using tindrel::test::RecordedRequest;
using tindrel::test::ScriptedHttpServer;
using tindrel::test::ScriptedReply;
using tindrel::test::WebSocketPeer;

namespace {

// One bound shared by every service built here (realtime, history, statistics, account, retention,
// transcription), so a reply that never completes ends its row within seconds.
constexpr std::chrono::milliseconds requestTimeout = 5s;
// Paths the scripted server matches its queued replies, responders and recorded requests against;
// a path with nothing scripted falls to the 404 fallback set in start.
const QByteArray tokenPath = "/auth/v1/token";
const QByteArray historyPath = "/functions/v1/history";
const QByteArray transcribePath = "/functions/v1/transcribe";
const QByteArray presignPath = "/functions/v1/presign-download";
const QByteArray statisticsPath = "/functions/v1/statistics";
const QByteArray realtimePath = "/realtime/v1/websocket";
// The signed-in account's id: every session() user, the rows the history rows own, and what
// userIdNow yields.
const QString userId = QStringLiteral("user-1");
// A stored-audio location on the backend's own server; the playback rows load it and compare it
// with what the model keeps.
const QString storedAudio =
    QStringLiteral("/storage/v1/object/audio/3F2504E0-4F89-11D3-9A0C-0305E82C3301/2026-01-01/clip.m4a");

// One-line JSON bytes, the form every scripted reply body and realtime frame here takes.
QByteArray compact(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// A JSON reply with the given status and a Location header; whether the client follows that header
// is what the redirect rows check.
ScriptedReply redirect(int status, const QString &location)
{
    return ScriptedReply::json(status, R"({"message":"moved"})", {{"Location", location.toUtf8()}});
}

// A token-endpoint body whose expires_in of 3600 seconds leaves a fresh pair far from renewal; the
// user id is always userId, and only the e-mail varies, which the markup row sets.
QJsonObject session(const QString &access, const QString &refresh, const QString &email = QStringLiteral("a@b.c"))
{
    return {{"access_token", access},
            {"refresh_token", refresh},
            {"token_type", "bearer"},
            {"expires_in", 3600},
            {"user", QJsonObject{{"id", userId}, {"email", email}}}};
}

// One history record with no audio link; the owner is a parameter so realtime rows can send
// another user's rows, and the playback row inserts its own audio_url.
QJsonObject row(qint64 id, const QString &owner, const QString &text)
{
    return {{"id", id},         {"text", text},
            {"duration", 3},    {"audio_url", QJsonValue::Null},
            {"user_id", owner}, {"created_at", "2026-01-01T00:00:00Z"}};
}

// Wraps rows in a single page with no next or previous page; total sets totalCount and gives
// totalPages 1 when above zero, else 0, so a row can make the count contradict the rows, e.g.
// three rows with a total of 1.
QByteArray page(const QJsonArray &rows, qint64 total)
{
    return compact({{"data", rows},
                    {"pageInfo", QJsonObject{{"totalCount", total},
                                             {"totalPages", total > 0 ? 1 : 0},
                                             {"currentPage", 1},
                                             {"hasNextPage", false},
                                             {"hasPrevPage", false}}}});
}

// Builds a statistics reply with `modes` entries in modelUsage and `days` entries in trends, each
// with count 1 and every total fixed; statistics(2, 100000) gives two modes and 100000 trend days
// for a week.
QByteArray statistics(qsizetype modes, qsizetype days)
{
    QJsonArray usage;
    for (qsizetype i = 0; i < modes; ++i)
        usage.append(QJsonObject{{"model", QStringLiteral("mode-%1").arg(i)}, {"count", 1}, {"percentage", 1.0}});
    QJsonArray trends;
    for (qsizetype i = 0; i < days; ++i)
        trends.append(QJsonObject{{"date", "2026-01-01"}, {"count", 1}});
    return compact({{"statistics", QJsonObject{{"totalTranscriptions", 1},
                                               {"totalDuration", 3},
                                               {"totalFileSize", 100},
                                               {"averageDuration", 3.0},
                                               {"thisWeekCount", 1},
                                               {"thisMonthCount", 1},
                                               {"modelUsage", usage},
                                               {"successRate", 100.0}}},
                    {"trends", trends}});
}

// A three-part token whose payload is `claims` (the signature is never checked here).
QString token(const QByteArray &claims)
{
    // Base64url without padding, the encoding each segment of such a token uses.
    const auto part = [](const QByteArray &bytes) {
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    // Header, payload and a fixed signature segment joined by dots.
    return part(R"({"alg":"HS256"})") + u'.' + part(claims) + QStringLiteral(".c2ln");
}

// A realtime server that accepts the join of every channel, confirms the subscription, then
// hands its peer to `subscribed` (to send INSERT events).
ScriptedReply realtimeServer(std::function<void(WebSocketPeer &, const QString &topic)> subscribed)
{
    // Called for each text frame the client sends on the socket.
    return ScriptedReply::webSocket([subscribed](WebSocketPeer &peer, const QByteArray &message) {
        const QJsonObject frame = QJsonDocument::fromJson(message).object();
        const QString event = frame.value("event").toString();
        const QString topic = frame.value("topic").toString();
        // A leave gets an ok reply with the same ref; the check below then returns, so nothing
        // else is sent for it.
        if (event == QLatin1String("phx_leave"))
            peer.sendText(compact({{"topic", topic},
                                   {"event", "phx_reply"},
                                   {"ref", frame.value("ref")},
                                   {"payload", QJsonObject{{"status", "ok"}, {"response", QJsonObject()}}}}));
        // Any event other than a join and a leave goes unanswered.
        if (event != QLatin1String("phx_join"))
            return;
        // Each requested postgres_changes filter is echoed back with id 7; insertEvent tags its
        // events with ids [7], so the client can tie them to this subscription.
        QJsonArray changes;
        for (const QJsonValue change :
             frame.value("payload").toObject().value("config").toObject().value("postgres_changes").toArray()) {
            QJsonObject echoed = change.toObject();
            echoed.insert("id", 7);
            changes.append(echoed);
        }
        // The join reply first, then the system message saying the subscription is live;
        // `subscribed` runs only after both are sent, so its events follow the confirmation.
        peer.sendText(compact(
            {{"topic", topic},
             {"event", "phx_reply"},
             {"ref", frame.value("ref")},
             {"payload", QJsonObject{{"status", "ok"}, {"response", QJsonObject{{"postgres_changes", changes}}}}}}));
        peer.sendText(compact({{"topic", topic},
                               {"event", "system"},
                               {"ref", QJsonValue::Null},
                               {"payload", QJsonObject{{"extension", "postgres_changes"},
                                                       {"status", "ok"},
                                                       {"message", "Subscribed to PostgreSQL"}}}}));
        subscribed(peer, topic);
    });
}

// An INSERT on the transcriptions table carrying `record`, with the same subscription id 7 the
// join reply gave.
QByteArray insertEvent(const QString &topic, const QJsonObject &record)
{
    return compact(
        {{"topic", topic},
         {"event", "postgres_changes"},
         {"ref", QJsonValue::Null},
         {"payload",
          QJsonObject{{"ids", QJsonArray{7}},
                      {"data", QJsonObject{{"type", "INSERT"}, {"table", "transcriptions"}, {"record", record}}}}}});
}

// Every log line since initTestCase installed the sink; the key ring row clears it before signing
// in and then searches it.
QStringList g_log;

// One row's world: the scripted backend with a signed-in client and authentication service,
// a second server redirects point at, and the application state the screens read.
struct Hostile {
    // The scripted backend with its client, authentication service and key ring, already signed in
    // when start asks for it.
    SignedInFixture backend;
    // A separate server that redirects point at; its fallback would answer anything with a foreign
    // session, so each redirect row asserts it saw no request.
    ScriptedHttpServer elsewhere;
    MemoryPreferences preferences;
    std::unique_ptr<AppState> state;
    // Points into the MemoryClipboard shared with the ClipboardService that state holds; valid
    // while state lives.
    MemoryClipboard *clipboard = nullptr;
    // Parent of the services a row creates with new, so they are freed with this Hostile.
    QObject owner;
    // Kept here so the services outlive any view model built from historyDependencies.
    std::unique_ptr<HistoryService> history;
    std::unique_ptr<RealtimeService> realtime;

    // The realtime timeout must be set before the backend starts; state is built only after both
    // servers listen, and a signed-in start also puts the fixture's token and an e-mail into it.
    bool start(bool signIn = true)
    {
        backend.realtime.timeout = requestTimeout;
        if (!backend.start(signIn) || !elsewhere.listen())
            return false;
        elsewhere.setFallback([](const RecordedRequest &) {
            // What a foreign host would love to hand back: a session of its choosing.
            return ScriptedReply::json(200, compact(session(QStringLiteral("foreign"), QStringLiteral("foreign"))));
        });
        // Anything unscripted on the backend gets a 404 at once.
        backend.server->setFallback([](const RecordedRequest &) { return ScriptedReply::json(404, "{}"); });
        state = std::make_unique<AppState>(preferences, backend.bundle, QStringList{});
        state->setAuthService(*backend.auth);
        // A memory clipboard replaces the system one, so calls() lists every clear and setText in
        // order.
        auto memory = std::make_shared<MemoryClipboard>();
        clipboard = memory.get();
        AppState::CaptureServices services;
        services.clipboard = std::make_unique<ClipboardService>(memory);
        state->replaceCaptureServices(std::move(services));
        // Rows that start signed out sign in through the screen, the lifecycle or the auth client
        // instead.
        if (signIn) {
            state->setAccessToken(QString::fromLatin1(SignedInFixture::accessToken));
            state->setUserEmail(QStringLiteral("a@example.com"));
        }
        return true;
    }

    // The absolute URL of `path` on the scripted backend.
    QString url(const QByteArray &path) const { return backend.server->url(QString::fromLatin1(path)); }

    // Makes new services on each call, replacing any earlier pair; the user id provider always
    // yields userId.
    HistoryViewModel::Dependencies historyDependencies()
    {
        history = std::make_unique<HistoryService>(&backend.client->functions(), requestTimeout);
        realtime = std::make_unique<RealtimeService>(&backend.client->realtime());
        return {history.get(), realtime.get(), [] { return userIdNow(); }, false};
    }
    static QCoro::Task<QString> userIdNow() { co_return userId; }

    // The lambdas capture this, so the Hostile must outlive any window built from them; every row
    // declares the window after it.
    RootDependencies rootDependencies()
    {
        RootDependencies deps;
        deps.capture.meterProvider = [] { return std::optional<float>(); };
        // Opening a link does nothing here, so no row launches anything outside the test.
        deps.openUrl = [](const QUrl &) {};
        // Sign-in goes through the real auth client against the scripted token endpoint, so the
        // reply a row queued there decides the outcome.
        deps.login.passwordSignIn = [this](QString email, QString password) {
            return backend.client->auth().signInWithPassword(std::move(email), std::move(password));
        };
        deps.signIn = [this](const QString &email, const AuthTokens &tokens) { state->signIn(email, tokens); };
        deps.signOut = [this] { state->signOut(); };
        // The subscription page is an empty widget.
        deps.subscriptionPage = [](std::function<void()>, QWidget *parent) { return new QWidget(parent); };
        return deps;
    }

    // Types the account's e-mail and password into the sign-in screen and presses the button.
    static void signInThroughScreen(MainWindow &window)
    {
        auto *login = qobject_cast<LoginView *>(window.contentWidget());
        QVERIFY(login);
        QTest::keyClicks(login->findChild<QLineEdit *>(QStringLiteral("emailField")), QStringLiteral("a@b.c"));
        QTest::keyClicks(login->findChild<QLineEdit *>(QStringLiteral("passwordField")), QStringLiteral("secret-pw"));
        QTest::mouseClick(login->findChild<QWidget *>(QStringLiteral("signInButton")), Qt::LeftButton);
    }

    // The first transcription step answered with an upload URL at `uploadUrl`.
    void offerUpload(const QString &uploadUrl)
    {
        backend.server->enqueue(transcribePath, ScriptedReply::json(200, compact({{"uploadUrl", uploadUrl},
                                                                                  {"storeKey", "user-1/a.m4a"},
                                                                                  {"requestId", "slot-1"}})));
    }

    // A real TranscribeService against the scripted backend with a fixed request; run gives up
    // after 60 seconds.
    test::Outcome<QString> transcribe(const QString &audioPath)
    {
        TranscribeService::Timing timing;
        timing.requestTimeout = requestTimeout;
        // Every wait the service asks for ends at once, so retries do not slow the rows.
        timing.sleep = [](std::chrono::milliseconds, CancellationToken) -> QCoro::Task<void> { co_return; };
        // Parented to owner and freed with the Hostile.
        auto *service = new TranscribeService(timing, &owner);
        TranscribeService::Request request;
        request.fileUrl = QUrl::fromLocalFile(audioPath);
        request.duration = 3;
        request.mode = QStringLiteral("fast");
        request.baseUrl = backend.server->url();
        request.anonKey = QStringLiteral("anon-key");
        request.accessToken = QString::fromLatin1(SignedInFixture::accessToken);
        return test::run(service->transcribe(request), 60s);
    }
};

// One table entry: `name` becomes the data tag, and `run` gets a fresh Hostile and a folder that
// already holds clip.m4a.
struct Row {
    const char *name;
    std::function<void(Hostile &, const QTemporaryDir &)> run;
};

// Every label of `root` showing `text` shows it as written.
void verifyPlainWherever(QWidget *root, const QString &text)
{
    // Counts the labels that contain `text`; at least one is required, so the check cannot pass on
    // a screen that never shows it.
    int shown = 0;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (!label->text().contains(text))
            continue;
        ++shown;
        // PlainText stops the label from interpreting any tags the text holds.
        QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName()));
    }
    QVERIFY2(shown > 0, "the text is shown nowhere");
}

// Looks for an exact pure-red pixel, the colour of the picture the markup row writes; a rendered
// img tag would put such pixels in the grab.
bool hasRed(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == qRgb(255, 0, 0))
                return true;
    return false;
}

// The statistics of a week answered with `reply`: refused, and nothing of it shown.
void verifyWeekRefused(Hostile &h, const QByteArray &reply)
{
    // Every statistics request gets `reply`; choosing the week must end in an error with neither
    // totals nor trends kept.
    QVERIFY(h.start());
    h.backend.server->setResponder(statisticsPath,
                                   [reply](const RecordedRequest &) { return ScriptedReply::json(200, reply); });
    StatisticsService service(requestTimeout);
    StatisticsViewModel model(*h.state, service);
    model.selectTimeRange(TimeRange::week);
    QTRY_VERIFY(model.error().has_value());
    QVERIFY(!model.stats().has_value());
    QVERIFY(model.trends().isEmpty());
}

// A function-local static, so the data function and the test index the same list, built once.
const QList<Row> &rows()
{
    static const QList<Row> table{
        // ---- Redirects: only the credential-free upload may follow one, within its scheme.
        {"password sign-in answered 307 to another host",
         [](Hostile &h, const QTemporaryDir &) {
             // Signed out; the password grant is answered 307, which keeps the method and body, so
             // following it would resend the password to the other server.
             QVERIFY(h.start(false));
             h.backend.server->enqueue(tokenPath, redirect(307, h.elsewhere.url("/auth/v1/token?grant_type=password")));
             MainWindow window(*h.state, h.rootDependencies());
             window.show();
             Hostile::signInThroughScreen(window);
             auto *login = qobject_cast<LoginView *>(window.contentWidget());
             // The screen must report an error and stay on sign-in, with no session and no request
             // at the other server.
             QTRY_VERIFY(login->viewModel().error().has_value());
             QCOMPARE(window.content(), MainWindow::Content::signIn);
             QVERIFY2(h.elsewhere.requests().isEmpty(), "the password went to another host");
             QVERIFY(!h.backend.client->auth().currentSession());
         }},
        {"session renewal answered 307 to another host",
         [](Hostile &h, const QTemporaryDir &) {
             QVERIFY(h.start());
             h.backend.server->enqueue(tokenPath,
                                       redirect(307, h.elsewhere.url("/auth/v1/token?grant_type=refresh_token")));
             // The refresh token the fixture signed in with is refresh-1; the redirect must fail
             // the renewal, not follow it.
             const auto outcome = test::run(h.backend.auth->forceRefreshAccessToken(h.backend.server->url()));
             QVERIFY(outcome.error);
             QVERIFY2(h.elsewhere.requests().isEmpty(), "the refresh token went to another host");
             // Not a dead session: it stays, and no foreign session replaced it.
             QCOMPARE(h.backend.client->auth().currentSession()->refreshToken, QStringLiteral("refresh-1"));
         }},
        {"history page answered 302 to another host",
         [](Hostile &h, const QTemporaryDir &) {
             QVERIFY(h.start());
             h.backend.server->enqueue(historyPath, redirect(302, h.elsewhere.url("/functions/v1/history")));
             HistoryViewModel model(*h.state, h.historyDependencies());
             // load(true) must finish, end in an error and keep no items, with the access token
             // never sent to the other server.
             QVERIFY(test::run(model.load(true)).finished);
             QVERIFY(model.error().has_value());
             QVERIFY(model.items().isEmpty());
             QVERIFY2(h.elsewhere.requests().isEmpty(), "the access token went to another host");
         }},
        {"upload answered 307 to a local file",
         [](Hostile &h, const QTemporaryDir &dir) {
             QVERIFY(h.start());
             // A path inside the row's folder; the upload is redirected to it as a file URL, and
             // the file must never appear.
             const QString stolen = dir.filePath(QStringLiteral("written-by-redirect.m4a"));
             h.offerUpload(h.url("/storage/upload"));
             h.backend.server->setResponder("/storage/upload", [stolen](const RecordedRequest &) {
                 return redirect(307, QUrl::fromLocalFile(stolen).toString());
             });
             const auto outcome = h.transcribe(dir.filePath(QStringLiteral("clip.m4a")));
             QVERIFY(outcome.finished);
             QVERIFY(!QFile::exists(stolen));
         }},
        {"upload answered 307 to another host over http",
         [](Hostile &h, const QTemporaryDir &dir) {
             QVERIFY(h.start());
             h.offerUpload(h.url("/storage/upload"));
             // The upload is redirected to the other server over plain http, and the next
             // transcription step returns the text.
             h.backend.server->enqueue("/storage/upload", redirect(307, h.elsewhere.url("/storage/moved")));
             h.backend.server->enqueue(transcribePath, ScriptedReply::json(200, R"({"text":"moved along"})"));
             // The one request that carries no credential may follow storage elsewhere.
             QCOMPARE(h.transcribe(dir.filePath(QStringLiteral("clip.m4a"))).get(), QStringLiteral("moved along"));
             // Exactly one upload reached the other server, and it carried neither the
             // Authorization nor the apikey header.
             const QList<RecordedRequest> moved = h.elsewhere.requests("/storage/moved");
             QCOMPARE(moved.size(), 1);
             QVERIFY(moved.first().header("Authorization").isNull());
             QVERIFY(moved.first().header("apikey").isNull());
         }},

        // ---- Server text is plain text on every label.
        {"account e-mail made of markup",
         [](Hostile &h, const QTemporaryDir &dir) {
             // A 40 by 40 pure red picture on disk that the e-mail's img tag names; hasRed detects
             // it if any label renders it.
             QImage red(40, 40, QImage::Format_RGB32);
             red.fill(Qt::red);
             const QString picture = dir.filePath(QStringLiteral("red.png"));
             QVERIFY(red.save(picture));
             const QString email = QStringLiteral("<img src=\"%1\" width=40 height=40>@example.com").arg(picture);
             QVERIFY(h.start(false));
             h.backend.server->enqueue(tokenPath,
                                       ScriptedReply::json(200, compact(session("access-2", "refresh-2", email))));
             MainWindow window(*h.state, h.rootDependencies());
             // Sized so the workspace is laid out and shown before the grab.
             window.resize(1200, 800);
             window.show();
             Hostile::signInThroughScreen(window);
             QTRY_COMPARE(window.content(), MainWindow::Content::workspace);
             // The e-mail is stored as the server sent it; only its display is checked.
             QCOMPARE(h.state->userEmail(), email);
             verifyPlainWherever(&window, email);
             QVERIFY2(!hasRed(window.grab().toImage()), "a local picture named by the server was drawn");
             auto *brand = window.findChild<TextLabel *>(QStringLiteral("brandSubtitle"));
             // The brand tooltip is parsed as HTML; its plain text must equal the e-mail, so the
             // markup reached it escaped, not as tags.
             QTextDocument tip;
             tip.setHtml(brand->toolTip());
             QCOMPARE(tip.toPlainText(), email);

             SettingsViewModel::Dependencies settings;
             // Parented to owner, so they outlive the screen in this row.
             settings.account = new AccountService(h.backend.auth.get(), h.backend.bundle, requestTimeout, &h.owner);
             settings.retention =
                 new RetentionSettingsService(h.backend.auth.get(), h.backend.bundle, requestTimeout, &h.owner);
             SettingsScreen screen(*h.state, std::move(settings),
                                   [](std::function<void()>, QWidget *parent) { return new QWidget(parent); });
             screen.resize(940, 780);
             screen.show();
             verifyPlainWherever(&screen, email);
             QVERIFY2(!hasRed(screen.grab().toImage()), "a local picture named by the server was drawn");
         }},

        // ---- Expiry times: refused outside a sane range, never trusted for ever.
        {"sign-in answered with an expiry past the year 9999",
         [](Hostile &h, const QTemporaryDir &) {
             // Signed out; every other field of the reply is ordinary, and the sign-in must fail
             // without leaving a session.
             QVERIFY(h.start(false));
             // Near -2^63: the distance to any clock's reading overflows.
             h.backend.server->enqueue(tokenPath, ScriptedReply::json(200, R"({"access_token":"a","refresh_token":"r",
                 "token_type":"bearer","expires_in":3600,"expires_at":-9223372036854774784,"user":{"id":"user-1"}})"));
             const auto outcome = test::run(h.backend.client->auth().signInWithPassword("a@b.c", "pw"));
             QVERIFY(outcome.error);
             QVERIFY(!h.backend.client->auth().currentSession());
         }},
        {"stored access token whose expiry overflows",
         [](Hostile &h, const QTemporaryDir &) {
             QVERIFY(h.start(false));
             // Just under 2^63: a token that would never expire.
             const QString stored = token(R"({"sub":"user-1","exp":9223372036854774784})");
             // The token is stored before the lifecycle starts, so first appearance restores from
             // the key ring; the recorded requests are cleared so only the restore's ones count.
             QVERIFY(h.backend.auth->storeTokens("a@b.c", stored, "refresh-stored"));
             h.backend.server->clearRequests();
             h.backend.server->enqueue(tokenPath, ScriptedReply::json(200, compact(session("access-2", "refresh-2"))));
             AppLifecycle lifecycle(*h.state, {});
             lifecycle.firstAppearance();
             // Not trusted for ever: the server is asked for a session with the refresh token.
             QTRY_COMPARE(h.state->accessToken(), QStringLiteral("access-2"));
             // Exactly one token request, carrying the stored refresh token, and none to the user
             // endpoint.
             const QList<RecordedRequest> renewals = h.backend.server->requests(tokenPath);
             QCOMPARE(renewals.size(), 1);
             QVERIFY(renewals.first().body.contains("refresh-stored"));
             QVERIFY(h.backend.server->requests("/auth/v1/user").isEmpty());
             lifecycle.shutdown();
         }},

        // ---- Realtime rows: the watched user's only, made safe, a burst acted on once.
        {"realtime INSERTs of another user and of our own with control characters",
         [](Hostile &h, const QTemporaryDir &) {
             // Every history load returns an empty page, so only realtime events raise the
             // new-record count.
             QVERIFY(h.start());
             h.backend.server->setResponder(
                 historyPath, [](const RecordedRequest &) { return ScriptedReply::json(200, page({}, 0)); });
             h.backend.server->enqueue(
                 realtimePath, realtimeServer([](WebSocketPeer &peer, const QString &topic) {
                     peer.sendText(
                         insertEvent(topic, row(1, QStringLiteral("user-2"), QStringLiteral("someone else's"))));
                     // Row 1 belongs to another user; row 2's owner differs from userId only in
                     // case and is the one counted and copied.
                     peer.sendText(
                         insertEvent(topic, row(2, QStringLiteral("USER-1"),
                                                QStringLiteral("ours\x1b[201~\r\nrm -rf ~\u202Eevil\u0007"))));
                 }));
             HistoryViewModel model(*h.state, h.historyDependencies());
             model.appear();
             QTRY_COMPARE(model.newRecordsCount(), 1);
             // The copied text has lost the escape byte, the carriage return, the direction
             // override and the bell, keeping the newline.
             QCOMPARE(h.clipboard->calls(),
                      QStringList({QStringLiteral("clear"), QStringLiteral("setText:ours[201~\nrm -rf ~evil")}));
             model.disappear();
         }},
        {"burst of 3000 realtime INSERTs",
         [](Hostile &h, const QTemporaryDir &) {
             QVERIFY(h.start());
             h.backend.server->setResponder(
                 historyPath, [](const RecordedRequest &) { return ScriptedReply::json(200, page({}, 0)); });
             h.backend.server->enqueue(
                 realtimePath, realtimeServer([](WebSocketPeer &peer, const QString &topic) {
                     // All 3000 events go out right after the subscription confirms.
                     for (int i = 0; i < 3000; ++i)
                         peer.sendText(insertEvent(topic, row(i, userId, QStringLiteral("record %1").arg(i))));
                 }));
             HistoryViewModel model(*h.state, h.historyDependencies());
             model.appear();
             // Every event must count, within 30 seconds; then the test waits for loading to end
             // and four quiet periods so any held reload has run.
             QTRY_COMPARE_WITH_TIMEOUT(model.newRecordsCount(), 3000, 30000);
             QTRY_VERIFY(!model.loading());
             QTest::qWait(4 * HistoryViewModel::burstQuietMilliseconds);
             // The first page's load, then one reload running and one waiting at most.
             const auto loads = h.backend.server->requests(historyPath).size();
             QVERIFY2(loads <= 3, qPrintable(QString::number(loads)));
             // The whole burst touches the clipboard once: one clear and the last record's text.
             QCOMPARE(h.clipboard->calls(),
                      QStringList({QStringLiteral("clear"), QStringLiteral("setText:record 2999")}));
             model.disappear();
         }},

        // ---- Playback links: on the backend's storage, over the web only.
        {"presigned link to a local device",
         [](Hostile &h, const QTemporaryDir &) {
             QVERIFY(h.start());
             // The presign endpoint answers with a link to a local device instead of a web
             // address.
             h.backend.server->enqueue(presignPath, ScriptedReply::json(200, R"({"url":"file:///dev/zero"})"));
             HistoryViewModel model(*h.state, h.historyDependencies());
             HistoryAudioPlayer player;
             // The player asks the model to turn the stored location into a playable link when
             // playback starts.
             player.setLinkResolver([&model](QString stored) { return model.playableLink(std::move(stored)); });
             player.load(h.url(storedAudio.toUtf8()));
             QVERIFY(player.isReady());
             player.togglePlayback();
             // Playback must fail with nothing playing and no URL taken.
             QTRY_VERIFY(player.failure().has_value());
             QVERIFY(player.playingUrl().isEmpty());
             QVERIFY(!player.isPlaying());
         }},
        {"presigned link to another host",
         [](Hostile &h, const QTemporaryDir &) {
             QVERIFY(h.start());
             // One history item whose audio is on the backend; the renewed link points at another
             // host.
             QJsonObject item = row(1, userId, QStringLiteral("a"));
             item.insert("audio_url", h.url(storedAudio.toUtf8()));
             h.backend.server->enqueue(historyPath, ScriptedReply::json(200, page({item}, 1)));
             h.backend.server->enqueue(presignPath,
                                       ScriptedReply::json(200, R"({"url":"https://elsewhere.example/a.m4a"})"));
             HistoryViewModel model(*h.state, h.historyDependencies());
             QVERIFY(test::run(model.load(true)).finished);
             QCOMPARE(model.items().size(), 1);
             // The renewal must end in an error and leave the item's audio_url as the backend
             // location.
             QVERIFY(test::run(model.renewAudioLink(model.items().first())).finished);
             QVERIFY(model.error().has_value());
             QCOMPARE(model.items().first().audio_url, h.url(storedAudio.toUtf8()));
         }},

        // ---- Reply sizes: bounded by what was asked.
        {"history page of 5000 rows for 10 asked",
         [](Hostile &h, const QTemporaryDir &) {
             // 5000 rows answer a request for 10, on every history request.
             QVERIFY(h.start());
             QJsonArray many;
             for (int i = 0; i < 5000; ++i)
                 many.append(row(i, userId, QStringLiteral("row %1").arg(i)));
             h.backend.server->setResponder(historyPath, [body = page(many, 5000)](const RecordedRequest &) {
                 return ScriptedReply::json(200, body);
             });
             // Each realtime connection gets a server that subscribes and then stays silent.
             h.backend.server->setResponder(realtimePath, [](const RecordedRequest &) {
                 return realtimeServer([](WebSocketPeer &, const QString &) {});
             });
             h.state->setHistoryPageSize(10);
             HistoryView view(*h.state, h.historyDependencies());
             view.resize(900, 800);
             // The probe and clock are reported, not asserted: the row checks only that the page
             // is refused and no row widget is built.
             test::MainThreadStallProbe probe;
             QElapsedTimer clock;
             clock.start();
             view.show();
             QTRY_VERIFY(view.viewModel().error().has_value());
             qInfo("5000 rows refused after %lld ms, longest main-thread stall %.1f ms", clock.elapsed(), probe.stop());
             QVERIFY(view.viewModel().items().isEmpty());
             QVERIFY(view.findChildren<QWidget *>(QStringLiteral("historyRowText")).isEmpty());
             view.viewModel().disappear();
         }},
        {"history page whose paging contradicts its rows",
         [](Hostile &h, const QTemporaryDir &) {
             QVERIFY(h.start());
             // Three rows arrive with a total of 1; the load must fail and keep none of them.
             h.backend.server->enqueue(
                 historyPath,
                 ScriptedReply::json(200, page({row(1, userId, "a"), row(2, userId, "b"), row(3, userId, "c")}, 1)));
             HistoryViewModel model(*h.state, h.historyDependencies());
             QVERIFY(test::run(model.load(true)).finished);
             QVERIFY(model.error().has_value());
             QVERIFY(model.items().isEmpty());
         }},
        {"statistics of a week with 100000 days",
         [](Hostile &h, const QTemporaryDir &) { verifyWeekRefused(h, statistics(2, 100000)); }},
        {"statistics with 100000 processing modes",
         [](Hostile &h, const QTemporaryDir &) { verifyWeekRefused(h, statistics(100000, 7)); }},

        // ---- Session writes: checked, the session kept in memory, the user told once.
        {"key ring refusing every write",
         [](Hostile &h, const QTemporaryDir &) {
             // The key ring refuses every write from here on; the log is cleared after first
             // appearance so only sign-in's lines are searched.
             QVERIFY(h.start(false));
             h.backend.keychain->status = KeychainStatus::interactionNotAllowed;
             AppLifecycle lifecycle(*h.state, {});
             lifecycle.firstAppearance();
             g_log.clear();
             h.backend.server->enqueue(tokenPath, ScriptedReply::json(200, compact(session("access-1", "refresh-1"))));
             MainWindow window(*h.state, h.rootDependencies());
             window.show();
             Hostile::signInThroughScreen(window);
             QTRY_COMPARE(window.content(), MainWindow::Content::workspace);
             // The user sees one warning that the session could not be saved, and the log records
             // it.
             QCOMPARE(h.state->statusMessageKind(), StatusMessageKind::warning);
             QVERIFY(h.state->statusMessageText().contains(QLatin1String("could not be saved")));
             QVERIFY(!g_log.filter(QStringLiteral("[AuthService] The session could not be saved")).isEmpty());

             // A renewal rotates the pair: it is used from memory, and the user is not told again.
             h.state->setStatusMessage(QStringLiteral("later"));
             h.backend.server->enqueue(tokenPath, ScriptedReply::json(200, compact(session("access-2", "refresh-2"))));
             // The token queue is empty after this renewal and the fallback answers 404, so
             // validAccessToken returning access-2 shows the pair came from memory.
             QCOMPARE(test::run(h.backend.auth->forceRefreshAccessToken(h.backend.server->url())).get(),
                      QStringLiteral("access-2"));
             QCOMPARE(test::run(h.backend.auth->validAccessToken(h.backend.server->url())).get(),
                      QStringLiteral("access-2"));
             QTRY_COMPARE(h.state->accessToken(), QStringLiteral("access-2"));
             QCOMPARE(h.state->statusMessageText(), QStringLiteral("later"));
             // No log line may hold a token value, checked by the prefixes every token here uses.
             for (const QString &line : std::as_const(g_log))
                 QVERIFY2(!line.contains(u"access-") && !line.contains(u"refresh-"), qPrintable(line));
             lifecycle.shutdown();
         }},
        {"spent refresh token left in the key ring by a failed write",
         [](Hostile &h, const QTemporaryDir &) {
             // The key ring holds refresh-1; the failing write during the renewal leaves it there
             // after the server rotated to refresh-2.
             QVERIFY(h.start());
             QVERIFY(h.backend.auth->storeTokens("a@example.com", SignedInFixture::accessToken, "refresh-1"));
             h.backend.keychain->status = KeychainStatus::interactionNotAllowed;
             // The rotated pair expires within the margin, so the next token is a renewal.
             QJsonObject rotated = session("access-2", "refresh-2");
             // Ten seconds lies within the renewal margin, so the next validAccessToken asks for a
             // renewal.
             rotated.insert("expires_in", 10);
             h.backend.server->enqueue(tokenPath, ScriptedReply::json(200, compact(rotated)));
             QVERIFY(test::run(h.backend.auth->forceRefreshAccessToken(h.backend.server->url())).error == nullptr);
             // Reads work again, so the stale refresh-1 in the key ring is reachable.
             h.backend.keychain->status.reset();
             h.backend.server->clearRequests();
             // Every token request now has its connection dropped.
             h.backend.server->setResponder(tokenPath,
                                            [](const RecordedRequest &) { return ScriptedReply::dropConnection(); });
             const auto outcome = test::run(h.backend.auth->validAccessToken(h.backend.server->url()));
             // The network failure is the answer: the spent copy is neither replayed nor taken
             // for a dead session (which would sign the user out).
             QVERIFY(outcome.error);
             QVERIFY_THROWS_EXCEPTION(supabase::AuthError, outcome.get());
             // No renewal attempt may send the spent refresh-1.
             for (const RecordedRequest &request : h.backend.server->requests(tokenPath))
                 QVERIFY(!request.body.contains("refresh-1"));
             // The in-memory session keeps refresh-2, and the key ring is not emptied, so the user
             // stays signed in.
             QCOMPARE(h.backend.client->auth().currentSession()->refreshToken, QStringLiteral("refresh-2"));
             QVERIFY(!h.backend.keychain->items.isEmpty());
         }},
    };
    return table;
}

} // namespace

class TestHostileBackend : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Localizer::setLanguage(QStringLiteral("none"));
        // Every log line goes to g_log for the rest of the run.
        setLogSink([](const QString &line) { g_log << line; });
    }

    // No row writes to g_log after the suite ends.
    void cleanupTestCase() { setLogSink(nullptr); }

    void hostileReply_data()
    {
        QTest::addColumn<int>("row");
        // One data row per table entry, tagged by its name, passing the index.
        for (int i = 0; i < rows().size(); ++i)
            QTest::newRow(rows().at(i).name) << i;
    }

    void hostileReply()
    {
        QFETCH(int, row);
        // A fresh folder per row holding clip.m4a of 4096 bytes, the file the transcription rows
        // send.
        QTemporaryDir dir;
        QFile audio(dir.filePath(QStringLiteral("clip.m4a")));
        QVERIFY(audio.open(QIODevice::WriteOnly));
        audio.write(QByteArray(4096, 'x'));
        audio.close();
        // Declared after the folder, so it is destroyed first and no server or service outlives
        // the files it may still touch.
        Hostile hostile;
        rows().at(row).run(hostile, dir);
    }
};

TINDREL_TEST_MAIN(TestHostileBackend)
#include "tst_hostilebackend.moc"
