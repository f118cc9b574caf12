/*
 * Builds and runs the local backend. start opens the database, object store and optional account
 * mirror, loads or creates the signing secret and keys, listens on localhost, then creates the
 * speech, auth, storage, functions, realtime, sweeper and optional test-control parts over one
 * shared context, and installs the server's handlers last. Each request goes through dispatch,
 * which may record it or inject a test fault, then route, which picks a part by path prefix and
 * checks the API key where one is needed. refuseBody applies per-route body-size limits from the
 * head alone.
 */
#include "LocalBackend.h"

#include "AuthApi.h"
#include "Billing.h"
#include "BillingWebhook.h"
#include "DataRemoval.h"
#include "FunctionsApi.h"
#include "FunctionsForwarder.h"
#include "HttpReply.h"
#include "Jwt.h"
#include "LocalSpeechProvider.h"
#include "ObjectStore.h"
#include "OpenAiSpeechProvider.h"
#include "PendingResponse.h"
#include "RealtimeHub.h"
#include "RecognitionQueue.h"
#include "Secrets.h"
#include "SpeechRecognizer.h"
#include "StorageApi.h"
#include "Sweeper.h"
#include "TestControls.h"
#include "TokenVerifier.h"
#include "TranscriptionEndpoint.h"
#include "UserMirror.h"
#include "db/Database.h"

#include "core/BundleInfo.h"
#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>
#include <QWebSocket>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tindrel::localbackend {
namespace {

const QString component = QStringLiteral("LocalBackend");

// Each recognition loads a whole speech model on a worker thread, tens of MiB in many
// small blocks. glibc keeps what those threads free in their own arenas, where one block still
// in use pins the rest, so after a busy spell the server would stay near its peak size with
// almost nothing allocated. Trimming returns the free pages of every arena at once.
void returnFreeMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// Fixed issue time, so the keys stay the same for as long as the secret does.
constexpr qint64 keyIssuedAt = 1767225600; // 2026-01-01
// Ten years of 365 days in seconds, leap days ignored: 10 × 365 × 86400 = 315,360,000.
constexpr qint64 keyLifetime = 10LL * 365 * 24 * 3600;

// Creates `path` afresh with owner-only access from the start (never a file or link that was
// already there), so the key is never readable by anyone else, not even for a moment.
bool writePrivateFile(const QString &path, const QByteArray &bytes, QString *error)
{
    // The path in the platform's file-name encoding, used by unlink and open alike.
    const QByteArray native = QFile::encodeName(path);
    ::unlink(native.constData());
    // Any earlier file or link at the path was just unlinked; O_EXCL with O_NOFOLLOW makes open
    // fail rather than write through anything that reappears there, and 0600 gives only the owner
    // read and write.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool written = fd >= 0;
    // Loops because write may take fewer bytes than asked; an interrupted call is retried without
    // counting anything.
    for (qsizetype done = 0; written && done < bytes.size();) {
        const ssize_t count = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (count < 0 && errno == EINTR)
            continue;
        // A zero or negative count ends the loop as a failure.
        written = count > 0;
        done += count;
    }
    // errno here comes from the failed open or write.
    if (!written)
        *error = QStringLiteral("Cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    // A failed close can also lose data, so it counts as failure, but the message is only replaced
    // when writing itself succeeded, keeping the more specific earlier one.
    if (fd >= 0 && ::close(fd) != 0 && written) {
        *error = QStringLiteral("Cannot write ") + path;
        written = false;
    }
    // A partly written key file is removed, so no half key stays behind.
    if (!written)
        ::unlink(native.constData());
    return written;
}

void sendGatewayError(const std::shared_ptr<PendingResponse> &response, const QString &message, const QString &hint)
{
    // The gateway's 401 shape: a message plus a hint field.
    response->send(HttpReply::json(401, QJsonObject{{"message", message}, {"hint", hint}}));
}

HttpReply testKeyRefusal()
{
    return HttpReply::json(401, QJsonObject{{"error", "unauthorized"},
                                            {"message", "Test controls need the key from the server's key file"}});
}

} // namespace

LocalBackend::LocalBackend(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    // An injected clock takes precedence; otherwise the system clock is used.
    m_context.clock = m_options.clock ? m_options.clock : systemClock();
    m_context.jwtExpirySeconds = m_options.jwtExpirySeconds;
    m_context.storageQuotaBytes = m_options.storageQuotaBytes;
}

LocalBackend::~LocalBackend()
{
    if (!m_testKeyFile.isEmpty())
        QFile::remove(m_testKeyFile);
}

bool LocalBackend::start(QString *error)
{
    QString dbPath;
    QString objectsDir;
    // In memory mode no folder is created and both dbPath and objectsDir stay empty.
    if (!m_options.memory) {
        if (!QDir().mkpath(m_options.dataDir)) {
            *error = QStringLiteral("Cannot create the data folder ") + m_options.dataDir;
            return false;
        }
        dbPath = QDir(m_options.dataDir).filePath(QStringLiteral("backend.sqlite3"));
        objectsDir = QDir(m_options.dataDir).filePath(QStringLiteral("objects"));
    }
    // On any failure below start returns before the context points at the parts.
    m_db = std::make_unique<Database>(dbPath);
    if (!m_db->isOpen()) {
        *error = QStringLiteral("Cannot open the database: ") + m_db->errorText();
        return false;
    }
    m_objects = std::make_unique<ObjectStore>(objectsDir);
    m_removal = std::make_unique<DataRemoval>(*m_db, *m_objects);
    // The mirror is attached to the users store only after it opened.
    if (!m_options.mirrorUsers.isEmpty()) {
        m_mirror = std::make_unique<UserMirror>(m_options.mirrorUsers);
        if (!m_mirror->isOpen()) {
            *error = QStringLiteral("Cannot open the accounts' mirror: ") + m_mirror->errorText();
            return false;
        }
        m_db->users().setMirror(m_mirror.get());
    }
    m_context.db = m_db.get();
    m_context.objects = m_objects.get();
    m_context.removal = m_removal.get();
    // The secret must exist before Billing is built and before any key or token is signed.
    if (!loadSecrets(error))
        return false;
    // billingWebhookSecret may read and write settings, so it needs the open database.
    m_billing = std::make_unique<Billing>(*m_db, m_options.billingDomain, billingWebhookSecret());
    m_context.billing = m_billing.get();
    m_billingWebhook = std::make_unique<BillingWebhook>(m_context);

    HttpServer::Limits limits;
    limits.requestTimeoutMs = m_options.httpRequestTimeoutMs;
    limits.idleTimeoutMs = m_options.httpIdleTimeoutMs;
    m_server.setLimits(limits);
    // Loopback only; with port 0 the system picks one and m_port holds the port actually used.
    m_port = m_server.listen(QHostAddress::LocalHost, m_options.port);
    if (m_port == 0) {
        *error = QStringLiteral("Cannot listen on 127.0.0.1:%1").arg(m_options.port);
        return false;
    }
    // baseUrl needs the real port, so it is set only after listening succeeded.
    m_context.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(m_port);

    m_recognizer = std::make_unique<SpeechRecognizer>(m_options.modelDir.isEmpty() ? SpeechRecognizer::defaultModelDir()
                                                                                   : m_options.modelDir);
    RecognitionQueue::Limits recognitionLimits;
    recognitionLimits.workers = m_options.recognitionWorkers;
    recognitionLimits.waitTimeoutMs = m_options.recognitionWaitTimeoutMs;
    m_recognition = std::make_unique<RecognitionQueue>(*m_recognizer, recognitionLimits);
    // The recognition queue calls returnFreeMemory when it goes idle.
    m_recognition->setIdleHandler(returnFreeMemory);
    m_auth = std::make_unique<AuthApi>(m_context);
    m_auth->setAutoApproveIdentity(m_options.autoApproveGoogleEmail);
    m_auth->setGoogleLinking(m_options.googleLinking);
    if (m_options.passwordIterations > 0)
        m_auth->setPasswordIterations(m_options.passwordIterations);
    m_storage = std::make_unique<StorageApi>(m_context);
    // A valid recognizer URL selects OpenAiSpeechProvider with that URL, key and optional model;
    // otherwise recognition runs on the local recognizer and queue.
    if (m_options.recognizerUrl.isValid()) {
        OpenAiSpeechProvider::Settings settings;
        settings.baseUrl = m_options.recognizerUrl;
        settings.apiKey = m_options.recognizerKey;
        if (!m_options.recognizerModel.isEmpty())
            settings.model = m_options.recognizerModel;
        m_speech = std::make_unique<OpenAiSpeechProvider>(settings);
    } else {
        m_speech = std::make_unique<LocalSpeechProvider>(*m_recognizer, *m_recognition);
    }
    // Parts created with `this` as parent are deleted with the backend; the others are owned by
    // unique_ptr members.
    m_functions = new FunctionsApi(m_context, *m_auth, *m_storage, *m_speech, this);
    m_transcriptionEndpoint =
        std::make_unique<TranscriptionEndpoint>(*m_recognizer, *m_recognition, m_functions->queuedTranscripts());
    if (m_options.functionsUrl.isValid())
        m_forwarder = new FunctionsForwarder(m_options.functionsUrl, this);
    m_realtime = new RealtimeHub(m_context, *m_auth, this);
    m_realtime->setIdleTimeout(m_options.realtimeIdleTimeoutMs);
    // Removing a user also disconnects that user's realtime sessions through this callback.
    m_removal->setRealtimeDisconnect([this](const QString &userId) { return m_realtime->disconnectUser(userId); });
    // Each change signal of the transcriptions store is passed to the realtime hub.
    connect(&m_db->transcriptions(), &TranscriptionStore::changed, m_realtime, &RealtimeHub::publishChange);
    m_sweeper = new Sweeper(m_context, this);
    m_sweeper->addStandardSweeps();
    m_sweeper->start();
    // The key is written before the controls exist, because hasTestKey reads it; in memory mode
    // its file name needs m_port, so this comes after listen.
    if (m_options.testControls) {
        if (!writeTestKey(error))
            return false;
        m_controls = std::make_unique<TestControls>(m_context, *m_auth, *m_functions, *m_billingWebhook);
        m_controls->setRealtimeDisconnect([this] { return m_realtime->disconnectAll(); });
        m_controls->setSweep([this] { return m_sweeper->sweepNow(); });
    }

    // The server's handlers are installed only after every part they reach exists.
    m_server.setWebSocketPath(QStringLiteral("/realtime/v1/websocket"),
                              [this](std::unique_ptr<QWebSocket> socket) { m_realtime->accept(std::move(socket)); });
    m_server.setBodyLimit([this](const HttpRequest &head, qint64 length) { return refuseBody(head, length); });
    m_server.setHandler([this](const HttpRequest &request, const std::shared_ptr<PendingResponse> &response) {
        dispatch(request, response);
    });
    return true;
}

bool LocalBackend::loadSecrets(QString *error)
{
    // Order of choice: a secret file, then a stored secret of at least 32 characters, else a fresh
    // 48-character token saved to the database so later runs reuse it.
    const auto stored = m_db->setting(QStringLiteral("jwt_secret"));
    if (!m_options.jwtSecretFile.isEmpty()) {
        // Shared with the functions that verify this server's tokens.
        QFile file(m_options.jwtSecretFile);
        // An unreadable file gives the empty secret, which then fails the length check.
        m_context.jwtSecret = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
        if (m_context.jwtSecret.size() < 32) {
            *error = QStringLiteral("The secret file %1 must hold at least 32 characters").arg(m_options.jwtSecretFile);
            return false;
        }
    } else if (stored && stored->size() >= 32) {
        m_context.jwtSecret = stored->toLatin1();
    } else {
        m_context.jwtSecret = randomToken(48);
        m_db->setSetting(QStringLiteral("jwt_secret"), QString::fromLatin1(m_context.jwtSecret));
    }
    // The claims never change between runs, so the same secret always signs the same anon and
    // service keys.
    auto key = [this](const char *role) {
        return Jwt::sign(QJsonObject{{"iss", "supabase"},
                                     {"ref", "tindrel-local"},
                                     {"role", role},
                                     {"iat", keyIssuedAt},
                                     {"exp", keyIssuedAt + keyLifetime}},
                         m_context.jwtSecret);
    };
    m_context.anonKey = key("anon");
    m_context.serviceKey = key("service_role");
    return true;
}

// The test controls change accounts, plans and the clock, so only whoever can read the key
// file (its owner) may use them, not any process that reaches the port. A fresh key per run:
// nothing of an earlier run opens this one.
bool LocalBackend::writeTestKey(QString *error)
{
    // With a data folder the key goes there under a fixed name, and writePrivateFile replaces any
    // earlier key file.
    QString folder = m_options.dataDir;
    QString name = QStringLiteral("test-control.key");
    if (m_options.memory) {
        // No data folder: the user's private runtime folder, one file per port.
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        name = QStringLiteral("tindrel-localbackend-%1.test-key").arg(m_port);
    }
    if (folder.isEmpty()) {
        *error = QStringLiteral("No private folder for the test control key");
        return false;
    }
    const QString path = QDir(folder).filePath(name);
    // 32 random bytes as hex, so a 64-character key.
    const QByteArray key = randomBytes(32).toHex();
    if (!writePrivateFile(path, key, error))
        return false;
    m_testKey = key;
    m_testKeyFile = path;
    return true;
}

bool LocalBackend::hasTestKey(const HttpRequest &request) const
{
    // With no key written no request passes; the constant-time compare keeps timing independent of
    // how many leading bytes match.
    return !m_testKey.isEmpty() && constantTimeEquals(request.header(testKeyHeader), m_testKey);
}

QByteArray LocalBackend::billingWebhookSecret()
{
    // Same order as the JWT secret: the option, then a stored value of at least 32 characters,
    // else a new token saved for later runs.
    if (!m_options.billingWebhookSecret.isEmpty())
        return m_options.billingWebhookSecret;
    const auto stored = m_db->setting(QStringLiteral("billing_webhook_secret"));
    if (stored && stored->size() >= 32)
        return stored->toLatin1();
    const QByteArray secret = randomToken(32);
    m_db->setSetting(QStringLiteral("billing_webhook_secret"), QString::fromLatin1(secret));
    return secret;
}

QJsonObject LocalBackend::bundleConfig() const
{
    // The app's own dictionary (identifier, version, URL scheme, redirect URI), pointed here.
    QJsonObject config = BundleInfo::compiledIn();
    // Overrides the compiled-in entries so the app talks to this server with its anon key.
    config.insert(QStringLiteral("SupabaseURL"), m_context.baseUrl);
    config.insert(QStringLiteral("SupabaseAnonKey"), QString::fromLatin1(m_context.anonKey));
    config.insert(QStringLiteral("BillingProviderDomain"), m_options.billingDomain);
    return config;
}

bool LocalBackend::checkApiKey(const HttpRequest &request, const std::shared_ptr<PendingResponse> &response) const
{
    // The header is tried first, then the "apikey" query parameter; either the anon or the service
    // key passes, and a missing key and a wrong key get different 401 messages.
    QByteArray key = request.header("apikey");
    if (key.isEmpty())
        key = request.query.queryItemValue(QStringLiteral("apikey"), QUrl::FullyDecoded).toUtf8();
    if (key.isEmpty()) {
        sendGatewayError(response, QStringLiteral("No API key found in request"),
                         QStringLiteral("No `apikey` request header or url param was found."));
        return false;
    }
    if (!constantTimeEquals(key, m_context.anonKey) && !constantTimeEquals(key, m_context.serviceKey)) {
        sendGatewayError(response, QStringLiteral("Invalid API key"),
                         QStringLiteral("Double check your Supabase `anon` or `service_role` API key."));
        return false;
    }
    return true;
}

std::optional<HttpReply> LocalBackend::refuseBody(const HttpRequest &head, qint64 length) const
{
    // 1 MiB, for every route without a limit of its own.
    constexpr qint64 defaultLimit = qint64{1024} * 1024;
    const QString &path = head.path;
    // Refused before any body is read.
    if (m_controls && path.startsWith(TestControls::prefix) && !hasTestKey(head))
        return testKeyRefusal();
    // Under storage, signed-upload URLs and POSTs under /object/ other than sign requests may
    // reach maxUploadBytes; everything else there is held to 1 MiB, so a POST to
    // "/storage/v1/object/sign/x" counts as no upload.
    if (path.startsWith(QLatin1String("/storage/v1/"))) {
        const bool upload = path.startsWith(QLatin1String("/storage/v1/object/upload/sign/"))
                            || (head.method == "POST" && path.startsWith(QLatin1String("/storage/v1/object/"))
                                && !path.startsWith(QLatin1String("/storage/v1/object/sign/")));
        if (length <= (upload ? StorageApi::maxUploadBytes : defaultLimit))
            return std::nullopt;
        return StorageApi::error(413, QStringLiteral("EntityTooLarge"), QStringLiteral("Payload too large"),
                                 QStringLiteral("The object exceeded the maximum allowed size"));
    }
    // A larger transcription body falls through to the general 1 MiB rule at the end.
    if (path == TranscriptionEndpoint::path && length <= StorageApi::maxUploadBytes)
        return std::nullopt;
    if (path == BillingWebhook::path) {
        if (length <= BillingWebhook::maxBodyBytes)
            return std::nullopt;
        return BillingWebhook::tooLarge();
    }
    // mid(14) strips "/functions/v1/", so "/functions/v1/transcribe" asks the functions about
    // "transcribe".
    if (path.startsWith(QLatin1String("/functions/v1/")))
        return m_functions->refuseBody(path.mid(14), head, length);
    if (length <= defaultLimit)
        return std::nullopt;
    return HttpReply::json(413, QJsonObject{{"message", "Payload too large"}});
}

// The Auth admin API's account deletion, for the service role: everything the account owns
// goes with it (and, mirrored, its rows in the deployable backend's database).
HttpReply LocalBackend::deleteUserAsAdmin(const QString &userId, const HttpRequest &request)
{
    // Only a valid token whose role claim is service_role may delete; route already checked the
    // API key.
    const TokenCheck check = TokenVerifier::verify(m_context, request.bearerToken());
    if (!check.ok() || !check.claims
        || check.claims->value(QStringLiteral("role")).toString() != QLatin1String("service_role"))
        return HttpReply::json(403,
                               QJsonObject{{"code", 403}, {"error_code", "not_admin"}, {"msg", "User not allowed"}});
    // An unknown id gets 404 before anything is removed.
    if (!m_db->users().byId(userId))
        return HttpReply::json(404,
                               QJsonObject{{"code", 404}, {"error_code", "user_not_found"}, {"msg", "User not found"}});
    if (!m_removal->removeUser(userId))
        return HttpReply::json(
            500,
            QJsonObject{{"code", 500}, {"error_code", "unexpected_failure"}, {"msg", "The user could not be deleted"}});
    return HttpReply::json(200, QJsonObject{});
}

void LocalBackend::dispatch(const HttpRequest &request, const std::shared_ptr<PendingResponse> &response)
{
    // Test-control requests themselves are never recorded or faulted.
    if (!m_controls || request.path.startsWith(TestControls::prefix)) {
        route(request, response);
        return;
    }
    m_controls->record(request);
    // takeFault returns a fault planned for this request, or none.
    const auto fault = m_controls->takeFault(request);
    if (!fault) {
        route(request, response);
        return;
    }
    // Copies of the request and the response pointer are captured, so a delayed fault still works
    // after dispatch returns. A drop wins over a fixed status, which is sent with the fault's body
    // and headers; a fault with neither only delays normal routing.
    auto apply = [this, request, response, fault = *fault] {
        if (fault.drop) {
            response->drop();
        } else if (fault.status) {
            HttpReply reply = HttpReply::empty(*fault.status);
            reply.body = fault.body;
            reply.headers = fault.headers;
            response->send(reply);
        } else {
            route(request, response);
        }
    };
    // With `this` as context the timer is cancelled if the backend is destroyed first.
    if (fault->delayMs > 0)
        QTimer::singleShot(fault->delayMs, this, apply);
    else
        apply();
}

void LocalBackend::route(const HttpRequest &request, const std::shared_ptr<PendingResponse> &response)
{
    const QString &path = request.path;
    // The lambda holds its own copy of the shared pointer, so parts answering later still reach
    // the response.
    auto respond = [response](const HttpReply &reply) { response->send(reply); };
    // Must precede the general /auth/v1/ branch; mid(21) strips "/auth/v1/admin/users/", leaving
    // the user id.
    if (path.startsWith(QLatin1String("/auth/v1/admin/users/")) && request.method == "DELETE") {
        if (checkApiKey(request, response))
            respond(deleteUserAsAdmin(path.mid(21), request));
        return;
    }
    if (path.startsWith(QLatin1String("/auth/v1/"))) {
        // mid(8) keeps the leading slash: "/auth/v1/token" becomes "/token".
        const QString sub = path.mid(8);
        // The browser opens these without headers.
        const bool open =
            sub == QLatin1String("/authorize") || sub == QLatin1String("/callback") || sub == QLatin1String("/verify");
        if (open || checkApiKey(request, response))
            m_auth->handle(sub, request, respond);
        return;
    }
    // The provider calls its webhook with neither key nor token; its signature is the check.
    if (path == BillingWebhook::path) {
        // With a forwarder the webhook goes to the functions URL; otherwise it is handled here.
        if (m_forwarder)
            m_forwarder->forward(request, respond);
        else
            respond(m_billingWebhook->handle(request));
        return;
    }
    if (path.startsWith(QLatin1String("/functions/v1/"))) {
        if (!checkApiKey(request, response))
            return;
        if (!m_forwarder) {
            m_functions->handle(path.mid(14), request, respond);
            return;
        }
        // Even when forwarding, the platform check may answer first.
        if (const auto refusal = m_functions->platformCheck(request))
            respond(*refusal);
        else
            m_forwarder->forward(request, respond);
        return;
    }
    // Routed with no API key check at this level.
    if (path == TranscriptionEndpoint::path) {
        m_transcriptionEndpoint->handle(request, respond);
        return;
    }
    if (path.startsWith(QLatin1String("/storage/v1/"))) {
        // mid(11) keeps the slash: "/storage/v1/object/x" becomes "/object/x".
        respond(m_storage->handle(path.mid(11), request));
        return;
    }
    if (m_controls && path.startsWith(TestControls::prefix)) {
        // Checked again here: refuseBody's check runs on the head only, this one covers every
        // request that reaches route.
        if (!hasTestKey(request)) {
            respond(testKeyRefusal());
            return;
        }
        respond(m_controls->handle(path.mid(TestControls::prefix.size()), request));
        return;
    }
    // A plain request to the WebSocket path, without an upgrade, ends here.
    if (path == QLatin1String("/realtime/v1/websocket")) {
        respond(HttpReply::json(400, QJsonObject{{"error", "WebSocket upgrade expected"}}));
        return;
    }
    if (path == QLatin1String("/") && request.method == "GET") {
        respond(HttpReply::text(200,
                                "<!doctype html><title>Tindrel local backend</title><p>Tindrel local backend is "
                                "running. You can close this page.</p>",
                                "text/html; charset=utf-8"));
        return;
    }
    // Everything else, other methods on "/" included, gets 404.
    respond(HttpReply::json(404, QJsonObject{{"message", "no Route matched with those values"}}));
}

} // namespace tindrel::localbackend
